import { describe, it, expect, vi } from "vitest";
import { createEditorStateStore, defaultTranslate, getEditorServices, provideEditorServices } from "./host";

describe("editor service defaults", () => {
  it("the state store starts at its defaults and notifies on every action", () => {
    const store = createEditorStateStore();
    const seen = vi.fn();
    const off = store.subscribe(seen);
    expect(store.getState()).toMatchObject({ file: null, isUnsaved: false, undoDepth: 0, redoDepth: 0, historyReady: false, isZtiReady: false });
    store.getState().setHistoryDepth(2, 1);
    store.getState().setIsUnsaved(true);
    store.getState().setHistoryReady(true);
    expect(store.getState()).toMatchObject({ undoDepth: 2, redoDepth: 1, isUnsaved: true, historyReady: true });
    expect(seen).toHaveBeenCalledTimes(3);
    off();
    store.getState().setIsUnsaved(false);
    expect(seen).toHaveBeenCalledTimes(3);
  });
  it.each([
    ["outliner.menuTitle", "Actions"],
    ["outliner.zoomInAndDrag", "Zoom In and Drag"],
    ["outliner.untitled", "Untitled"],
    ["unknown.key", "unknown.key"],
  ])("translates %s", (key, want) => expect(defaultTranslate(key)).toBe(want));
  it("provided services replace the defaults until restored", () => {
    const md = (t: string) => `<b>${t}</b>`;
    const restore = provideEditorServices({ markdown: md });
    expect(getEditorServices().markdown).toBe(md);
    expect(getEditorServices().t).toBe(defaultTranslate);
    restore();
    expect(getEditorServices().markdown).toBeUndefined();
  });
});
