import { afterEach, beforeAll, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { installFakeShell, type FakeShell } from "@app/shell/fake/FakeShell";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { initTranslations } from "@app/start/i18n";
import { setNavigator } from "@app/start/navigation";
import { toast } from "@app/start/toast";
import { getAction, run } from "@app/actions/registry";
import { registerFeature } from "@app/start/registry";
import { getEditorSlot } from "@app/editor/slots";
import type { Zentrove } from "@engine/Zentrove";
import type { NodeObj } from "@engine/types";

const expand = vi.hoisted(() => vi.fn((..._args: unknown[]) => Promise.resolve()));
vi.mock("./expandNodeWithAi", () => ({ expandNodeWithAi: expand }));

import { AiCreateDialog } from "./AiCreateDialog";
import { DocToMapDialog, DocToMapOverlay } from "./DocToMapDialog";
import { useDocToMap } from "./docToMapState";
import { feature } from "./register";
import { generateFromDocument } from "./generateFromDocument";

beforeAll(async () => {
  installFakeShell();
  useUserSettingsStore.setState({ language: "en" });
  await initTranslations();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  expand.mockClear();
});

describe("AiCreateDialog", () => {
  const node: NodeObj = { id: "n1", topic: "Packing" };
  const zti = {} as Zentrove;
  const field = () => screen.getByTestId("ai-prompt") as HTMLTextAreaElement;
  const send = () => screen.getByTestId("ai-send") as HTMLButtonElement;

  it("opens empty on one level, focuses the field, and sends trimmed text with the level, then closes", () => {
    vi.useFakeTimers();
    const onOpenChange = vi.fn();
    render(<AiCreateDialog open onOpenChange={onOpenChange} currentNode={node} zti={zti} />);
    act(() => void vi.advanceTimersByTime(50));
    expect(document.activeElement).toBe(field());
    expect(screen.getByTestId("ai-level-1").getAttribute("aria-pressed")).toBe("true");
    fireEvent.change(field(), { target: { value: "  just three  " } });
    fireEvent.click(screen.getByTestId("ai-level-2"));
    fireEvent.keyDown(field(), { key: "Enter", shiftKey: true });
    expect(expand).not.toHaveBeenCalled();
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(expand).toHaveBeenCalledTimes(1);
    const [target, engine, instructions, signal, level] = expand.mock.calls[0];
    expect([target, engine, instructions, level]).toEqual([node, zti, "just three", 2]);
    expect((signal as AbortSignal).aborted).toBe(false);
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it("sends no instructions for blank text; a second send cancels the first run; leaving the page cancels the last", () => {
    const { rerender, unmount } = render(<AiCreateDialog open onOpenChange={vi.fn()} currentNode={node} zti={zti} />);
    fireEvent.click(send());
    const first = expand.mock.calls[0][3] as AbortSignal;
    expect(expand.mock.calls[0][2]).toBeUndefined();
    expect(expand.mock.calls[0][4]).toBe(1);
    rerender(<AiCreateDialog open={false} onOpenChange={vi.fn()} currentNode={node} zti={zti} />);
    rerender(<AiCreateDialog open onOpenChange={vi.fn()} currentNode={node} zti={zti} />);
    fireEvent.click(send());
    const second = expand.mock.calls[1][3] as AbortSignal;
    expect([first.aborted, second.aborted]).toEqual([true, false]);
    unmount();
    expect(second.aborted).toBe(true);
  });

  it("without a selected topic: the note, a disabled send, Enter does nothing, Escape closes", () => {
    const onOpenChange = vi.fn();
    render(<AiCreateDialog open onOpenChange={onOpenChange} currentNode={null} zti={zti} />);
    expect(screen.getByText("Please select a node.")).toBeTruthy();
    expect(send().disabled).toBe(true);
    expect(send().title).toBe("Please select a node.");
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(expand).not.toHaveBeenCalled();
    fireEvent.keyDown(field(), { key: "Escape" });
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  // A caret left where the bar was made the browser search the whole map for its place after
  // every layout of the run; a selection elsewhere in the page is not the bar's to clear.
  it.each([
    { where: "in the bar", key: "Enter", kept: false },
    { where: "in the bar", key: "Escape", kept: false },
    { where: "outside the bar", key: "Escape", kept: true },
  ])("closing by $key with a text selection $where: kept $kept", ({ where, key, kept }) => {
    const onOpenChange = vi.fn();
    render(<AiCreateDialog open onOpenChange={onOpenChange} currentNode={node} zti={zti} />);
    const outside = document.body.appendChild(document.createElement("p"));
    outside.textContent = "Elsewhere";
    onTestFinished(() => outside.remove());
    const text = where === "in the bar" ? screen.getByTestId("ai-level-1").firstChild! : outside.firstChild!;
    const selection = document.getSelection()!;
    selection.removeAllRanges();
    const range = document.createRange();
    range.setStart(text, 1);
    selection.addRange(range);
    fireEvent.keyDown(field(), { key });
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(selection.rangeCount).toBe(kept ? 1 : 0);
    if (kept) expect(selection.anchorNode).toBe(outside.firstChild);
  });

  it("draws nothing while closed", () => {
    render(<AiCreateDialog open={false} onOpenChange={vi.fn()} currentNode={node} zti={zti} />);
    expect(screen.queryByTestId("ai-create-dialog")).toBeNull();
  });
});

describe("DocToMapDialog", () => {
  let shell: FakeShell;
  let navigated: string[];
  beforeEach(() => {
    shell = installFakeShell();
    navigated = [];
    setNavigator((to) => navigated.push(to));
    useDocToMap.setState({ open: true, status: "idle", filePath: null, url: "" });
    sessionStorage.clear();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });
  afterEach(() => setNavigator(null));

  function Harness() {
    const open = useDocToMap((s) => s.open);
    return <DocToMapDialog open={open} setOpen={(next) => useDocToMap.setState({ open: next })} />;
  }
  const generate = () => screen.getByTestId("doc-generate") as HTMLButtonElement;
  const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
  const parked = () => Object.keys(sessionStorage).filter((k) => k.startsWith("docAiMarkdown:"));

  it("picks a document (showing its name only), converts the typed address instead, parks the Markdown and opens the editor", async () => {
    shell.scriptDialog("open", "C:\\Users\\ann\\Reports\\Quarterly report.docx");
    shell.register("convert_url_to_markdown", () => ({ markdown: "# Page\n", sparse: false }));
    shell.register("convert_doc_to_markdown", () => "# Doc\n");
    render(<Harness />);
    expect(generate().disabled).toBe(true);
    fireEvent.click(screen.getByTestId("doc-file-button"));
    await settle();
    expect(screen.getByTestId("doc-file-name").textContent).toBe("Quarterly report.docx");
    expect(shell.dialogs[0].args).toMatchObject({ multiple: false, filters: [{ name: "AI from Doc", extensions: ["docx", "pptx", "html", "htm"] }] });
    act(() => useDocToMap.setState({ url: "  https://example.org/page  " }));
    fireEvent.click(generate());
    await settle();
    expect(shell.calls.filter((c) => c.command.startsWith("convert_"))).toEqual([{ command: "convert_url_to_markdown", args: { url: "https://example.org/page" } }]);
    expect(parked()).toHaveLength(1);
    const id = parked()[0].slice("docAiMarkdown:".length);
    expect(id).toMatch(/^\d{13}-[0-9a-f]{8}$/);
    expect(sessionStorage.getItem(parked()[0])).toBe("# Page\n");
    expect(navigated).toEqual([`/edit?id=${id}`]);
    expect(useDocToMap.getState()).toMatchObject({ open: false, status: "idle", filePath: null, url: "" });
  });

  it("converts a chosen file by its path and warns for ten seconds about a script-built page", async () => {
    const warning = vi.spyOn(toast, "warning");
    shell.register("convert_doc_to_markdown", (a) => `# ${a.filePath}\n`);
    shell.register("convert_url_to_markdown", () => ({ markdown: "Little text", sparse: true }));
    useDocToMap.setState({ filePath: "/home/ann/notes.html" });
    render(<Harness />);
    fireEvent.click(generate());
    await settle();
    expect(sessionStorage.getItem(parked()[0])).toBe("# /home/ann/notes.html\n");
    expect(warning).not.toHaveBeenCalled();
    act(() => useDocToMap.setState({ open: true, url: "https://example.org/app" }));
    fireEvent.click(generate());
    await settle();
    expect(warning).toHaveBeenCalledWith("This page seems to rely on JavaScript rendering, so the imported content may be incomplete", { duration: 10_000 });
    expect(navigated).toHaveLength(2);
  });

  it.each([
    ["an empty document", () => "  \n ", "Document appears to be empty"],
    ["a failed conversion, with the core's reason", () => Promise.reject("unreadable document: /tmp/x.docx"), "Failed to convert document: unreadable document: /tmp/x.docx"],
    [
      "a document refused for its size, with the limit it met",
      () => Promise.reject("document too large: one of its parts unpacks to 1792 MB, more than the 64 MB a part may take"),
      "Failed to convert document: document too large: one of its parts unpacks to 1792 MB, more than the 64 MB a part may take",
    ],
  ])("%s: the toast, no navigation, the inputs kept", async (_name, answer, text) => {
    const error = vi.spyOn(toast, "error");
    shell.register("convert_doc_to_markdown", answer);
    useDocToMap.setState({ filePath: "/tmp/x.docx" });
    render(<Harness />);
    fireEvent.click(generate());
    await settle();
    expect(error).toHaveBeenCalledWith(text);
    expect(navigated).toEqual([]);
    expect(parked()).toEqual([]);
    expect(useDocToMap.getState()).toMatchObject({ open: true, status: "idle", filePath: "/tmp/x.docx" });
  });

  it("Markdown larger than session storage admits is reported like a failed conversion and opens nothing", async () => {
    const error = vi.spyOn(toast, "error");
    shell.register("convert_doc_to_markdown", () => "# Huge\n");
    const full = vi.spyOn(window.sessionStorage, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    onTestFinished(() => full.mockRestore());
    useDocToMap.setState({ filePath: "/tmp/huge.docx" });
    render(<Harness />);
    fireEvent.click(generate());
    await settle();
    expect(error).toHaveBeenCalledWith("Failed to convert document: The quota has been exceeded.");
    expect(navigated).toEqual([]);
    expect(useDocToMap.getState()).toMatchObject({ open: true, status: "idle", filePath: "/tmp/huge.docx" });
  });

  it.each([
    ["a successful run from an address", async () => {
      fireEvent.click(generate());
      await settle();
      expect(navigated).toHaveLength(1);
    }],
    ["Cancel", async () => fireEvent.click(screen.getByTestId("doc-cancel"))],
    ["Escape", async () => fireEvent.keyDown(screen.getByTestId("doc-to-map-dialog"), { key: "Escape" })],
  ])("opens on its first tab after an opening on the address tab ended by %s", async (_name, end) => {
    shell.register("convert_url_to_markdown", () => ({ markdown: "# Page\n", sparse: false }));
    render(<Harness />);
    const tab = (id: string) => screen.getByTestId(id).getAttribute("data-state");
    fireEvent.mouseDown(screen.getByTestId("doc-tab-url"), { button: 0 });
    expect(tab("doc-tab-url")).toBe("active");
    fireEvent.change(screen.getByTestId("doc-url"), { target: { value: "https://example.org/page" } });
    await end();
    expect(useDocToMap.getState().open).toBe(false);
    await settle();
    act(() => useDocToMap.setState({ open: true }));
    expect(tab("doc-tab-file")).toBe("active");
    expect(tab("doc-tab-url")).toBe("inactive");
  });

  it("disables everything while converting; Cancel keeps the inputs, Escape clears them, and neither stops the conversion", async () => {
    let finish!: (md: string) => void;
    shell.register("convert_doc_to_markdown", () => new Promise<string>((r) => (finish = r)));
    useDocToMap.setState({ filePath: "/tmp/a.pptx", url: "" });
    render(<Harness />);
    fireEvent.click(screen.getByTestId("doc-cancel"));
    expect(useDocToMap.getState()).toMatchObject({ open: false, filePath: "/tmp/a.pptx" });
    act(() => useDocToMap.setState({ open: true }));
    expect(screen.getByTestId("doc-file-name").textContent).toBe("a.pptx");
    fireEvent.click(generate());
    await settle();
    expect(screen.getByTestId("doc-converting").textContent).toContain("Converting document...");
    for (const id of ["doc-generate", "doc-cancel", "doc-file-button", "doc-tab-url"]) expect((screen.getByTestId(id) as HTMLButtonElement).disabled, id).toBe(true);
    fireEvent.keyDown(screen.getByTestId("doc-to-map-dialog"), { key: "Escape" });
    expect(useDocToMap.getState()).toMatchObject({ open: false, filePath: null, url: "" });
    await act(async () => finish("# Slide\n"));
    await settle();
    expect(navigated).toHaveLength(1);
    expect(sessionStorage.getItem(parked()[0])).toBe("# Slide\n");
  });
});

describe("the feature's registration", () => {
  it("fills both editor slots and registers the action that opens the dialog", async () => {
    registerFeature(feature);
    expect(getEditorSlot("aiCreateDialog")).toBe(AiCreateDialog);
    expect(getEditorSlot("generateFromDocument")).toBe(generateFromDocument);
    expect(getAction("ai.openDocToMap")?.labelKey).toBe("mindmap.docAiMap");
    useDocToMap.setState({ open: false });
    await run("ai.openDocToMap", undefined, "toolbar");
    expect(useDocToMap.getState().open).toBe(true);
    // The opener's close handler runs once, when the dialog closes.
    const onClose = vi.fn();
    await run("ai.openDocToMap", { onClose }, "toolbar");
    render(<DocToMapOverlay />);
    fireEvent.click(screen.getByTestId("doc-cancel"));
    expect(useDocToMap.getState().open).toBe(false);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
