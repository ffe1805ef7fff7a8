import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { installFakeShell } from "@app/shell/fake/FakeShell";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { useEditorStateStore } from "@app/stores";
import { initTranslations } from "@app/start/i18n";
import { toast } from "@app/start/toast";
import type { NodeObj } from "@app/library/types";
import type { Zentrove } from "@engine/Zentrove";
import { InsertDialog } from "./InsertDialog";
import { chainText } from "@engine/testing/chain";

describe("InsertDialog", () => {
  let target: NodeObj;
  beforeEach(async () => {
    installFakeShell();
    useUserSettingsStore.setState({ language: "en" });
    await initTranslations();
    target = { id: "t", topic: "T" };
    const zt = { nodeData: target, currentNodes: [{ nodeObj: target }], arrows: [], summaries: [], refresh: vi.fn() };
    useEditorStateStore.setState({ zti: zt as unknown as Zentrove, isUnsaved: false });
  });
  afterEach(cleanup);

  it("inserts, marks the map unsaved, closes and clears; a failure keeps it open with the text", () => {
    const setOpen = vi.fn();
    const error = vi.spyOn(toast, "error").mockImplementation(() => 0);
    const success = vi.spyOn(toast, "success").mockImplementation(() => 0);
    render(<InsertDialog open setOpen={setOpen} />);
    const box = document.getElementById("insert-content") as HTMLTextAreaElement;
    fireEvent.change(box, { target: { value: "{broken" } });
    expect(screen.getByText(/it will replace the current node/)).toBeTruthy();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    fireEvent.click(screen.getByRole("button", { name: "Insert" }));
    expect(error).toHaveBeenCalledWith("Invalid JSON format");
    expect(setOpen).not.toHaveBeenCalled();
    expect(box.value).toBe("{broken");

    fireEvent.change(box, { target: { value: "- A\n  - B" } });
    expect(screen.getByText(/One node per line/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Insert" }));
    expect(success).toHaveBeenCalledWith("Plaintext inserted successfully");
    expect(target.topic).toBe("A");
    expect(useEditorStateStore.getState().isUnsaved).toBe(true);
    expect(setOpen).toHaveBeenCalledWith(false);
    expect(box.value).toBe("");
  });

  it("refuses topics that would make the map too deep with the reason, keeping the dialog and the map", () => {
    const setOpen = vi.fn();
    const error = vi.spyOn(toast, "error").mockImplementation(() => 0);
    render(<InsertDialog open setOpen={setOpen} />);
    const box = document.getElementById("insert-content") as HTMLTextAreaElement;
    fireEvent.change(box, { target: { value: `[${chainText(10_000)}]` } });
    fireEvent.click(screen.getByRole("button", { name: "Insert" }));
    expect(error).toHaveBeenCalledWith("An error occurred", { description: "The map would be 10001 levels deep; at most 100 levels are supported." });
    expect(target).toEqual({ id: "t", topic: "T" });
    expect(useEditorStateStore.getState().isUnsaved).toBe(false);
    expect(setOpen).not.toHaveBeenCalled();
  });
});
