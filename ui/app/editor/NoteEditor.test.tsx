import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { installFakeShell } from "@app/shell/fake/FakeShell";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { useEditorStateStore } from "@app/stores";
import { initTranslations } from "@app/start/i18n";
import type { NodeObj } from "@app/library/types";
import type { Zentrove } from "@engine/Zentrove";
import { NoteEditor, NOTE_DEBOUNCE_MS } from "./NoteEditor";

// A note for a node the map does not draw is the engine's change of its records.
const engine = { changeRecords: (_nodes: NodeObj[], change: () => void) => change() } as unknown as Zentrove;

describe("NoteEditor", () => {
  beforeEach(async () => {
    installFakeShell();
    useUserSettingsStore.setState({ language: "en" });
    await initTranslations();
    useEditorStateStore.setState({ zti: engine, currentNode: null, isUnsaved: false });
    vi.useFakeTimers();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  const box = () => screen.getByLabelText("Note") as HTMLTextAreaElement;

  it("writes the note into the node it belongs to after a pause and marks the map unsaved", () => {
    const a: NodeObj = { id: "a", topic: "A", note: "old" };
    const b: NodeObj = { id: "b", topic: "B" };
    act(() => useEditorStateStore.setState({ currentNode: a }));
    render(<NoteEditor />);
    expect(box().value).toBe("old");
    fireEvent.change(box(), { target: { value: "new **x**" } });
    act(() => vi.advanceTimersByTime(NOTE_DEBOUNCE_MS - 1));
    expect(a.note).toBe("old");
    // Selecting another node before the pause ends still writes to the node typed in.
    act(() => useEditorStateStore.setState({ currentNode: b }));
    act(() => vi.advanceTimersByTime(1));
    expect(a.note).toBe("new **x**");
    expect(b.note).toBeUndefined();
    expect(box().value).toBe("");
    expect(useEditorStateStore.getState().isUnsaved).toBe(true);
  });

  it("stores nothing without a node, and previews the rendered text", () => {
    render(<NoteEditor />);
    fireEvent.change(box(), { target: { value: "typed" } });
    act(() => vi.advanceTimersByTime(NOTE_DEBOUNCE_MS * 2));
    expect(useEditorStateStore.getState().isUnsaved).toBe(false);

    const n: NodeObj = { id: "n", topic: "N", note: "**%:red:hot** <script>x()</script>" };
    act(() => useEditorStateStore.setState({ currentNode: n }));
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    const preview = document.querySelector(".note-preview")!;
    expect(preview.classList.contains("map-container")).toBe(true);
    expect(preview.querySelector("strong.asterisk")!.textContent).toBe("hot");
    expect(preview.querySelector("script")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    expect(box().value).toBe(n.note);
  });

  it("full screen covers the window until Escape", () => {
    const { container } = render(<NoteEditor />);
    fireEvent.click(screen.getByRole("button", { name: "Fullscreen" }));
    expect(container.firstElementChild!.className).toContain("fixed");
    fireEvent.keyDown(box(), { key: "Escape" });
    expect(container.firstElementChild!.className).not.toContain("fixed");
  });
});
