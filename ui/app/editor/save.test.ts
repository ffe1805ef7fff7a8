import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toast as sonner } from "sonner";
import { Zentrove } from "@engine/index";
import { engineOnNewHost } from "@engine/testing/newEngine";
import type { MapData } from "@engine/types";
import type { FakeShell } from "@app/shell/fake/FakeShell";
import { DATA, setupLibrary, storedIndex } from "@app/testing/libraryFixture";
import { allMapTags } from "@app/library/tagCache";
import { useEditorStateStore } from "@app/stores/editorState";
import type { MapFile } from "@app/library/types";
import { liveMapData } from "@engine/Zentrove";
import { freeOfParentLinks } from "@engine/model";
import { mapFileText, saveCurrentMap, setSaveTarget } from "./save";

const ID = "1800000000000-savetest";
let shell: FakeShell;
let zt: Zentrove;

const sample = (): MapData => ({
  nodeData: {
    id: "root",
    topic: "Root",
    children: [
      { id: "a", topic: "A \u2028 \"quoted\"", tags: ["t", { text: "q" }], style: { color: "#f00" }, children: [{ id: "a1", topic: "A1" }, { id: "a2", topic: "A2" }] },
      { id: "b", topic: "B", expanded: false, children: [{ id: "b1", topic: "Hidden", tags: ["t"] }] },
    ],
  },
  arrows: [{ id: "ar", label: "to", from: "a1", to: "b", delta1: { x: 1, y: 2 }, delta2: { x: -0.5, y: 1e21 } }],
  summaries: [{ id: "su", label: "sum", parent: "a", start: 0, end: 1 }],
} as MapData);

/** The text the save wrote before it was made one pass: a parsed copy of the data, stringified again. */
const previousText = (record: MapFile, engine: Zentrove) => JSON.stringify({ ...record, content: JSON.parse(engine.getDataString()) }, null, 2);

beforeEach(async () => {
  shell = await setupLibrary();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  document.body.textContent = "";
  zt = engineOnNewHost({ allowUndo: true });
  await zt.init(sample());
  const store = useEditorStateStore.getState();
  store.setZti(zt);
  store.setFile(null);
  store.setIsUnsaved(false);
  setSaveTarget({ engine: zt, mapId: ID, isCurrent: () => true });
});

afterEach(() => {
  setSaveTarget(null);
  zt.destroy();
  vi.restoreAllMocks();
});

describe("the saved text", () => {
  it.each([
    ["a new record", (): MapFile => ({ id: ID, createdAt: 1, updatedAt: 2, content: liveMapData(zt) })],
    ["a stored record with its own fields", (): MapFile => ({ id: ID, createdAt: 1, updatedAt: 2, source: "agent", cloudId: "c1", content: liveMapData(zt) } as MapFile)],
  ])("is byte for byte the parsed copy's text, for %s", (_, make) => {
    const record = make();
    const text = mapFileText(record);
    expect(text).toBe(previousText(record, zt));
    expect(text.endsWith("\n")).toBe(false);
    // The summary keeps its parent id; no node carries a parent link.
    expect(JSON.parse(text).content.summaries[0].parent).toBe("a");
    expect(text).not.toMatch(/"parent": \{/);
  });

  it.each([
    ["edits and their undo", async () => {
      await zt.addChild(zt.findEle("a1"));
      await zt.insertSibling("before", zt.findEle("a2"));
      await zt.moveNodesIn([zt.findEle("a2")], zt.findEle("b"));
      zt.undo!();
      await zt.insertParent(zt.findEle("b"));
      zt.undo!();
      zt.redo!();
    }, true],
    ["a node put in from outside with a plain link", async () => {
      const b1 = zt.getObjById("b1")!;
      b1.children = [{ id: "x1", topic: "X", parent: b1 }];
    }, false],
    ["a parent record in a node's metadata", async () => {
      zt.getObjById("a1")!.metadata = { parent: { id: "x" }, kept: true };
    }, false],
  ])("stays the parsed copy's text after %s", async (_, change, linksHidden) => {
    await change();
    // The engine's own links stay hidden from the writer; others make it write a copy without them.
    expect(freeOfParentLinks(liveMapData(zt))).toBe(linksHidden);
    const record: MapFile = { id: ID, createdAt: 1, updatedAt: 2, content: liveMapData(zt) };
    expect(mapFileText(record)).toBe(previousText(record, zt));
    expect(mapFileText(record)).not.toMatch(/"parent": \{/);
  });

  it("writes the whole tree while a branch is focused", () => {
    zt.focusNode(zt.findEle("a"));
    const record: MapFile = { id: ID, createdAt: 1, updatedAt: 2, content: liveMapData(zt) };
    expect(JSON.parse(mapFileText(record)).content.nodeData.id).toBe("root");
    expect(mapFileText(record)).toBe(previousText(record, zt));
  });
});

describe("saveCurrentMap", () => {
  it("writes the file, the index and the tags, and keeps a copy of what it wrote", async () => {
    expect(await saveCurrentMap()).toBe(true);
    const text = shell.readText(`${DATA}/maps/${ID}`);
    const file = useEditorStateStore.getState().file!;
    expect(JSON.parse(text)).toEqual(file);
    expect(text).toBe(previousText(file, zt));
    // The text crossed as its UTF-8 bytes, in one write.
    const writes = shell.calls.filter((c) => c.command === "plugin:fs|write_file" && String(c.args.path).endsWith(`maps/${ID}`));
    expect(writes).toHaveLength(1);
    expect(writes[0].args.data).toBeInstanceOf(Uint8Array);
    expect(storedIndex(shell)[ID]).toBe(file.updatedAt);
    expect((await allMapTags()).find((e) => e.mapId === ID)?.tags).toEqual({ t: 2, q: 1 });
    // The kept copy is detached from the engine's live model.
    expect(file.content.nodeData).not.toBe(zt.nodeData);
    expect(useEditorStateStore.getState().isUnsaved).toBe(false);
  });

  // While the file is written: an edit keeps the map unsaved; a selection change or an edit undone
  // again before the write ends does not.
  it.each([
    ["an engine edit", () => zt.setNodeTopic(zt.findEle("a1"), "Changed"), true],
    ["another editor's mark", () => useEditorStateStore.getState().setIsUnsaved(true), false],
    ["a selection change", () => useEditorStateStore.getState().setCurrentNodes([]), false],
  ])("%s during the write", async (_, act, unsaved) => {
    useEditorStateStore.getState().setIsUnsaved(true);
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    let writing = false;
    const remove = shell.intercept(async (cmd, args, next) => {
      if (cmd === "plugin:fs|write_file" && String(args.path).includes(`maps/${ID}`)) {
        writing = true;
        await held;
      }
      return next();
    });
    const saving = saveCurrentMap();
    await vi.waitFor(() => expect(writing).toBe(true));
    await act();
    release();
    expect(await saving).toBe(true);
    remove();
    expect(useEditorStateStore.getState().isUnsaved).toBe(unsaved);
  });

  // A new map is clean until edited: a save of it that fails must not leave it looking saved.
  it.each([
    ["an edited map", true],
    ["a new map never edited", false],
  ])("a failed write of %s leaves it unsaved, keeps the old record and shows the error", async (_, edited) => {
    const shown = vi.spyOn(sonner, "error");
    useEditorStateStore.getState().setIsUnsaved(edited);
    shell.failNext("plugin:fs|write_file", `maps/${ID}`, "Too many open files");
    expect(await saveCurrentMap()).toBe(false);
    expect(useEditorStateStore.getState().isUnsaved).toBe(true);
    expect(useEditorStateStore.getState().file).toBeNull();
    expect(shown).toHaveBeenCalledWith(expect.stringContaining("Too many open files"), expect.anything());
  });
});

describe("saveCurrentMap of an engine that holds no map", () => {
  // A map file that did not open leaves the engine empty; the next map must not inherit its "changes".
  it("is refused with its reason, writes nothing and leaves nothing unsaved", async () => {
    const shown = vi.spyOn(sonner, "error");
    const empty = engineOnNewHost({ allowUndo: true });
    setSaveTarget({ engine: empty, mapId: ID, isCurrent: () => true });
    try {
      expect(await saveCurrentMap()).toBe(false);
      expect(shown).toHaveBeenCalledWith("nodeData is undefined", expect.anything());
      expect(useEditorStateStore.getState().isUnsaved).toBe(false);
      expect(shell.fs.exists(`${DATA}/maps/${ID}`)).toBe(false);
    } finally {
      setSaveTarget(null);
      empty.destroy();
    }
  });
});
