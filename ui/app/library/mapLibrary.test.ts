import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DATA, mapFile, node, setupLibrary, storedIndex } from "@app/testing/libraryFixture";
import type { FakeShell } from "@app/shell/fake/FakeShell";
import {
  applySyncToMapIndex,
  createFromTemplate,
  deleteForever,
  emptyTrash,
  listMapFiles,
  listMaps,
  listTrash,
  moveToTrash,
  readMap,
  restoreFromTrash,
  saveMap,
  searchMaps,
  type RestoreChoice,
  type RestoreQuestion,
} from "./mapLibrary";
import { allMapTags, closeTagDb, getTagStats, invalidateTagStats } from "./tagCache";
import { setMapIndexEntry } from "./mapIndex";
import { useSearchResultsStore } from "@app/stores/searchResults";
import type { MapFile } from "./types";
import { NOT_TEXT_ERROR } from "./mapFile";
import { chainText } from "@engine/testing/chain";

let shell: FakeShell;
const A = "1700000000001-aaaaaaaa";
const B = "1700000000002-bbbbbbbb";
const C = "1700000000003-cccccccc";
const T = "1600000000000-dddddddd";

beforeEach(async () => {
  shell = await setupLibrary();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

// The library holds no other copy of the map: a question would be a fault.
const noQuestion: RestoreQuestion = async () => {
  throw new Error("no question expected");
};
const tagsOf = async (id: string) => (await allMapTags()).find((e) => e.mapId === id)?.tags;

describe("saveMap", () => {
  it("writes the file with two-space indentation, then the index and the tag cache", async () => {
    const record = mapFile("1800000000000-eeeeeeee", 9000, node("New", { tags: ["x"] }));
    await saveMap(record.id, record);
    const written = shell.readText(`${DATA}/maps/${record.id}`);
    expect(written).toBe(JSON.stringify(record, null, 2));
    expect(written.endsWith("\n")).toBe(false);
    expect(storedIndex(shell)[record.id]).toBe(9000);
    expect(await tagsOf(record.id)).toEqual({ x: 1 });
  });

  it("corrects a record whose id differs from the file name and says so", async () => {
    const record = mapFile("other", 10, node("R"));
    await saveMap(A, record);
    expect(record.id).toBe(A);
    expect(JSON.parse(shell.readText(`${DATA}/maps/${A}`)).id).toBe(A);
    expect(console.warn).toHaveBeenCalledWith(`ID mismatch detected: fileName=${A}, dataId=other. Correcting to use fileName.`);
  });

  it("leaves the index alone when updatedAt is not a finite number", async () => {
    const before = storedIndex(shell);
    await saveMap("1800000000000-eeeeeeee", { ...mapFile("1800000000000-eeeeeeee", 0, node("N")), updatedAt: Number.NaN });
    expect(storedIndex(shell)).toEqual(before);
  });

  it("fails when the map file cannot be written, changing neither index nor tag cache", async () => {
    shell.failNext("plugin:fs|write_file", "/maps/", "No space left on device");
    const record = mapFile("1800000000000-eeeeeeee", 9000, node("New", { tags: ["x"] }));
    await expect(saveMap(record.id, record)).rejects.toThrow("No space left on device");
    expect(storedIndex(shell)[record.id]).toBeUndefined();
    expect(await tagsOf(record.id)).toBeUndefined();
    expect(console.error).toHaveBeenCalledWith("saveMap error", expect.anything());
  });

  it("counts as saved once the file and index are written, even when the tag cache fails", async () => {
    await closeTagDb();
    const working = globalThis.indexedDB;
    globalThis.indexedDB = { open: () => { throw new Error("QuotaExceededError"); } } as unknown as IDBFactory;
    try {
      const record = mapFile("1800000000000-eeeeeeee", 9000, node("New", { tags: ["x"] }));
      await expect(saveMap(record.id, record)).resolves.toBeUndefined();
      expect(JSON.parse(shell.readText(`${DATA}/maps/${record.id}`)).id).toBe(record.id);
      expect(storedIndex(shell)[record.id]).toBe(9000);
      expect(console.error).toHaveBeenCalledWith("saveMap tag cache error", expect.anything());
    } finally {
      globalThis.indexedDB = working;
    }
    // The cache catches up from the files at the next invalidation (the library's next reload).
    invalidateTagStats();
    expect((await getTagStats()).map((s) => s.tag)).toContain("x");
  });

  it("keeps an index change whose write failed and writes it with the next update", async () => {
    shell.failNext("plugin:fs|write_text_file", ".map-updated-at.json");
    await saveMap(C, mapFile(C, 4444, node("Reading")));
    expect(storedIndex(shell)[C]).toBeUndefined();
    expect(console.error).toHaveBeenCalledWith("saveMapIndex error", expect.anything());
    await saveMap(B, mapFile(B, 5555, node("Garden")));
    expect(storedIndex(shell)).toMatchObject({ [C]: 4444, [B]: 5555 });
  });

  it("never loses an entry when index updates are asked for at the same time", async () => {
    const ids = Array.from({ length: 8 }, (_, i) => `18000000000${i}0-0000000${i}`);
    await Promise.all(ids.map((id, i) => saveMap(id, mapFile(id, 100 + i, node(`m${i}`)))));
    const index = storedIndex(shell);
    ids.forEach((id, i) => expect(index[id]).toBe(100 + i));
  });

  it("writes saves of one map in the order they were asked for, even when the first is slow", async () => {
    let delayFirst = true;
    shell.intercept(async (cmd, args, next) => {
      if (cmd === "plugin:fs|write_file" && String(args.path).endsWith(`/maps/${A}`) && delayFirst) {
        delayFirst = false;
        await new Promise((r) => setTimeout(r, 30));
      }
      return next();
    });
    const older = saveMap(A, mapFile(A, 7000, node("older")));
    const newer = saveMap(A, mapFile(A, 8000, node("newer")));
    await Promise.all([older, newer]);
    expect(JSON.parse(shell.readText(`${DATA}/maps/${A}`)).content.nodeData.topic).toBe("newer");
    expect(storedIndex(shell)[A]).toBe(8000);
  });

  it("saves the record as it was when the save was asked for", async () => {
    const record = mapFile(A, 7000, node("first"));
    const pending = saveMap(A, record);
    record.content.nodeData.topic = "changed later";
    await pending;
    expect(JSON.parse(shell.readText(`${DATA}/maps/${A}`)).content.nodeData.topic).toBe("first");
  });
});

describe("map ids naming files", () => {
  const bad = ["../escape", "a/b", "a\\b", "..", ".", "", "x\u0000y", "a".repeat(201)];
  it.each(bad)("refuses %j before touching a file", async (id) => {
    const calls = shell.calls.length;
    await expect(saveMap(id, mapFile(id, 1, node("x")))).rejects.toThrow("Invalid map id");
    await expect(readMap("maps", id)).rejects.toThrow("Invalid map id");
    await expect(moveToTrash(id)).rejects.toThrow("Invalid map id");
    await expect(restoreFromTrash(id, noQuestion)).rejects.toThrow("Invalid map id");
    await expect(deleteForever(id)).rejects.toThrow("Invalid map id");
    expect(() => createFromTemplate(id, "template-1")).toThrow("Invalid map id");
    expect(shell.calls.length).toBe(calls);
  });

  it("ignores sync result paths that do not name a plain map file", async () => {
    const before = storedIndex(shell);
    await applySyncToMapIndex({ downloaded: ["maps/../../etc/passwd", "maps/a/b", "maps/"], local_deleted: ["trash/.."] });
    expect(storedIndex(shell)).toEqual(before);
  });
});

describe("readMap", () => {
  it("answers the record, null for a missing file and an error record for text that is not JSON", async () => {
    expect(((await readMap("maps", A)) as MapFile).content.nodeData.topic).toBe("Plans");
    expect(await readMap("maps", "1999999999999-ffffffff")).toBeNull();
    expect(await readMap("maps", "corrupt-map")).toEqual({ id: "corrupt-map", error: "parse error" });
  });

  it("decodes the file as the core's text read does: UTF-8 only (else an error record), a byte-order mark kept", async () => {
    const text = JSON.stringify(mapFile("m2", 1, node("Grüße 日本")));
    shell.writeFile(`${DATA}/maps/m2`, text);
    expect(((await readMap("maps", "m2")) as MapFile).content.nodeData.topic).toBe("Grüße 日本");
    const bytes = new TextEncoder().encode(text);
    shell.writeFile(`${DATA}/maps/m3`, Uint8Array.of(...bytes.subarray(0, 20), 0xff, ...bytes.subarray(20)));
    // There, but no text: never taken for a missing map that a save would write over.
    expect(await readMap("maps", "m3")).toEqual({ id: "m3", error: NOT_TEXT_ERROR });
    shell.writeFile(`${DATA}/maps/m4`, "\ufeff" + text);
    expect(await readMap("maps", "m4")).toEqual({ id: "m4", error: "parse error" });
  });

  it("turns asset URLs of stored images into local-image URLs, leaving others alone", async () => {
    const url = `asset://localhost/${encodeURIComponent("/old/place/images/m1/pic.png")}`;
    const other = "asset://localhost/%2Fsomewhere%2Fpic.png";
    const root = node("R", { image: { url, width: 1, height: 1 } }, node("c", { image: { url: other, width: 1, height: 1 } }));
    shell.writeFile(`${DATA}/maps/m1`, JSON.stringify(mapFile("m1", 1, root)));
    const record = (await readMap("maps", "m1")) as MapFile;
    expect(record.content.nodeData.image?.url).toBe("local-image:images/m1/pic.png");
    expect(record.content.nodeData.children![0].image?.url).toBe(other);
  });
});

describe("listing", () => {
  it("sorts newest first, fills missing index entries from the files and shows corrupt files", async () => {
    const page = await listMaps(1, 10);
    expect(page.total).toBe(4);
    expect(page.list.map((r) => r.id)).toEqual([A, B, C, "corrupt-map"]);
    expect(page.list[3]).toEqual({ id: "corrupt-map", error: "parse error" });
    // C had no entry; its file's updatedAt was put into the index.
    expect(storedIndex(shell)[C]).toBe(1000);
    expect(storedIndex(shell)["corrupt-map"]).toBeUndefined();
  });

  it("orders equal index values by name in code-unit order", async () => {
    const files: Record<string, string> = {};
    for (const name of ["b", "B", "a"]) files[`${DATA}/maps/${name}`] = JSON.stringify(mapFile(name, 5, node(name)));
    shell = await setupLibrary({ files });
    expect((await listMaps()).list.map((r) => r.id)).toEqual(["B", "a", "b"]);
  });

  it("pages 25 maps as 12, 12 and 1 with the same total", async () => {
    const files: Record<string, string> = {};
    for (let i = 0; i < 25; i++) files[`${DATA}/maps/m${String(i).padStart(2, "0")}`] = JSON.stringify(mapFile(`m${i}`, 1000 + i, node(`t${i}`)));
    shell = await setupLibrary({ files });
    const pages = await Promise.all([1, 2, 3].map((p) => listMaps(p, 12)));
    expect(pages.map((p) => p.list.length)).toEqual([12, 12, 1]);
    expect(pages.map((p) => p.total)).toEqual([25, 25, 25]);
    expect(pages[0].list[0].id).toBe("m24");
  });

  it("gives every page in the order of the whole listing, ties and maps without an index entry included", async () => {
    const files: Record<string, string> = {};
    const index: Record<string, number> = {};
    for (let i = 0; i < 300; i++) {
      const id = `m${String((i * 37) % 300).padStart(3, "0")}`;
      files[`${DATA}/maps/${id}`] = JSON.stringify(mapFile(id, 0, node(id)));
      // Few distinct times, so most neighbours tie; every seventh map has no entry (its file says 0).
      if (i % 7 !== 0) index[id] = 1000 + (i % 9);
    }
    files[`${DATA}/.map-updated-at.json`] = JSON.stringify(index);
    shell = await setupLibrary({ files });
    const whole = (await listMapFiles("maps")).map((e) => e.name);
    expect(whole).not.toEqual([...whole].sort());
    for (const [page, size] of [[1, 12], [2, 12], [7, 40], [21, 12], [25, 12], [26, 12]]) {
      const listed = await listMaps(page, size);
      expect(listed.total).toBe(300);
      expect(listed.list.map((r) => r.id)).toEqual(whole.slice((page - 1) * size, page * size));
    }
  });

  it("lists the trash with the same index, and an unlistable folder as empty", async () => {
    expect((await listTrash()).list.map((r) => r.id)).toEqual([T]);
    shell.failNext("plugin:fs|read_dir", "/trash");
    expect(await listTrash()).toEqual({ total: 0, list: [] });
  });

  it("tells the page's entries with their index times before reading their files, and reads each once", async () => {
    const seen: unknown[] = [];
    let readsWhenTold = -1;
    const reads = () =>
      shell.calls.filter((c) => c.command === "plugin:fs|read_text_file" && [A, B].some((id) => String(c.args.path).endsWith(`/maps/${id}`))).length;
    const page = await listMaps(1, 2, (slice) => {
      seen.push(...slice);
      readsWhenTold = reads();
    });
    // The index foretold the page rightly, so the listing does not tell it again.
    expect(seen).toEqual([
      { name: A, updatedAt: 3000 },
      { name: B, updatedAt: 2000 },
    ]);
    expect(page.list.map((m) => m.id)).toEqual([A, B]);
    expect(readsWhenTold).toBe(0);
    expect(reads()).toBe(2);
  });

  it("reads the page the index foretells, asks a failed foretold read again and mends a wrong foretelling", async () => {
    const foretoldReads = (id: string) => shell.calls.filter((c) => c.command === "plugin:fs|read_text_file" && String(c.args.path).endsWith(`/maps/${id}`)).length;
    // The newest index entry is a map in the recycle bin; a map read fails once while foretold (as
    // text, and as bytes after it).
    shell.writeFile(`${DATA}/.map-updated-at.json`, JSON.stringify({ ...storedIndex(shell), [T]: 9000 }));
    shell.failNext("plugin:fs|read_text_file", `/maps/${A}`, "busy");
    shell.failNext("plugin:fs|read_file", `/maps/${A}`, "busy");
    const told: string[][] = [];
    const page = await listMaps(1, 2, (slice) => told.push(slice.map((e) => e.name)));
    expect(told).toEqual([[T, A], [A, B]]);
    expect(page.list.map((m) => m.id)).toEqual([A, B]);
    expect(foretoldReads(A)).toBe(2);
    expect(foretoldReads(B)).toBe(1);
    expect((await listTrash(1, 2, (slice) => told.push(slice.map((e) => e.name)))).list.map((m) => m.id)).toEqual([T]);
    // The recycle bin is not foretold from the index.
    expect(told.slice(2)).toEqual([[T]]);
  });

  it("passes over writes a crash left half done, in the list, the search and the tag statistics", async () => {
    // One cut short, one complete but never renamed over its map.
    shell.writeFile(`${DATA}/maps/${A}.0123456789abcdef.tmp`, '{ "id": "');
    shell.writeFile(`${DATA}/maps/${B}.fedcba9876543210.tmp`, JSON.stringify(mapFile(B, 2500, node("Garden", { tags: ["home", "left"] }))));
    const page = await listMaps(1, 10);
    expect(page.total).toBe(4);
    expect(page.list.map((r) => r.id)).toEqual([A, B, C, "corrupt-map"]);
    await searchMaps("maps", "tag", "home");
    expect(useSearchResultsStore.getState().searchMapList.map((r) => r.id)).toEqual([B]);
    invalidateTagStats();
    const stats = await getTagStats();
    expect(stats.find((t) => t.tag === "home")?.mapCount).toBe(1);
    expect(stats.some((t) => t.tag === "left")).toBe(false);
    expect((await allMapTags()).map((e) => e.mapId).sort()).toEqual([A, B, C]);
  });

  it("shows a file of the page that cannot be read as its own error record, the other maps beside it", async () => {
    shell.failNext("plugin:fs|read_text_file", `/maps/${B}`, "permission denied", 2);
    shell.failNext("plugin:fs|read_file", `/maps/${B}`, "permission denied", 2);
    const page = await listMaps();
    expect(page.list.map((r) => r.id)).toEqual([A, B, C, "corrupt-map"]);
    expect(page.list[1]).toEqual({ id: B, error: "permission denied" });
    expect((page.list[0] as MapFile).content.nodeData.topic).toBe("Plans");
  });

  it.each([
    ["Latin-1 text", Uint8Array.from([...new TextEncoder().encode('{"id":"x","content":{"nodeData":{"id":"r","topic":"Caf'), 0xe9, ...new TextEncoder().encode('"}}}')])],
    ["random bytes", Uint8Array.from({ length: 64 }, (_, i) => (i * 151 + 7) % 256)],
    ["JSON cut inside a multibyte character", new TextEncoder().encode('{"id":"x","content":{"nodeData":{"id":"r","topic":"日本').subarray(0, -1)],
  ])("shows a file of %s as its own error record, leaves it as it is, and moves it to the bin and back unchanged", async (_what, bytes) => {
    const id = "1700000000050-0bad0bad";
    shell.writeFile(`${DATA}/maps/${id}`, bytes);
    const page = await listMaps(1, 10);
    expect(page.total).toBe(5);
    expect(page.list.find((r) => r.id === id)).toEqual({ id, error: NOT_TEXT_ERROR });
    expect(page.list.filter((r) => !("error" in r)).map((r) => r.id)).toEqual([A, B, C]);
    expect(await readMap("maps", id)).toEqual({ id, error: NOT_TEXT_ERROR });
    await searchMaps("maps", "topic", "Plans");
    expect(useSearchResultsStore.getState().searchMapList.map((r) => r.id)).toEqual([A]);
    expect([...shell.fs.readFile(shell.fs.resolve(`${DATA}/maps/${id}`))]).toEqual([...bytes]);
    await moveToTrash(id);
    expect([...shell.fs.readFile(shell.fs.resolve(`${DATA}/trash/${id}`))]).toEqual([...bytes]);
    await restoreFromTrash(id, noQuestion);
    expect([...shell.fs.readFile(shell.fs.resolve(`${DATA}/maps/${id}`))]).toEqual([...bytes]);
  });
});

describe("searchMaps", () => {
  const hits = () => useSearchResultsStore.getState().searchMapList.map((r) => r.id);

  it.each([
    ["topic", "Go", [A]],
    ["topic", "Ros", [B]],
    ["topic", "ros", []],
    ["tag", "work", [A]],
    ["tag", "q1", []],
    ["tag", "home", [B]],
  ] as const)("mode %s for %j finds %j", async (mode, query, expected) => {
    await searchMaps("maps", mode, query);
    expect(hits().sort()).toEqual([...expected].sort());
  });

  it("empties the results and reads nothing for an empty query", async () => {
    useSearchResultsStore.getState().setSearchMap([mapFile("x", 1, node("x"))]);
    const calls = shell.calls.length;
    await searchMaps("maps", "topic", "");
    expect(hits()).toEqual([]);
    expect(shell.calls.length).toBe(calls);
  });

  it("passes over a folder inside the library instead of failing the search", async () => {
    shell.fs.mkdir(`${DATA}/maps/1700000000009-folder00`, true);
    await expect(searchMaps("maps", "topic", "Plans")).resolves.toBeUndefined();
    expect(hits()).toEqual([A]);
  });

  it("asks for a few files ahead of the one it looks at, reports in listing order and fails at an unreadable file", async () => {
    const names = Array.from({ length: 8 }, (_, i) => `17100000000${String(i).padStart(2, "0")}-eeeeeeee`);
    for (const id of names) await saveMap(id, mapFile(id, 1, node("Shared topic")));
    const held: (() => void)[] = [];
    shell.intercept(async (command, args, next) => {
      // Unreadable as bytes too, after its text read failed.
      if (command === "plugin:fs|read_file" && String(args.path).endsWith(names[6])) throw new Error("unreadable");
      if (command !== "plugin:fs|read_text_file" || !String(args.path).includes("/maps/")) return next();
      await new Promise<void>((r) => held.push(r));
      if (String(args.path).endsWith(names[6])) throw new Error("unreadable");
      return next();
    });
    const search = searchMaps("maps", "topic", "Shared").then(
      () => null,
      (error: unknown) => error,
    );
    await vi.waitFor(() => expect(held.length).toBe(4));
    await new Promise((r) => setTimeout(r, 20));
    // The first file and three after it, no more while the first is unanswered.
    expect(held.length).toBe(4);
    let failure: unknown = undefined;
    void search.then((e) => (failure = e));
    for (let i = 0; i < 100 && failure === undefined; i++) {
      held.splice(0).forEach((release) => release());
      await new Promise((r) => setTimeout(r, 2));
    }
    expect(String(failure)).toMatch(/unreadable/);
    const listed = shell.fs.readDir(`${DATA}/maps`).map((e) => e.name);
    expect(hits()).toEqual(listed.slice(0, listed.indexOf(names[6])).filter((id) => names.includes(id)));
  });

  it("lets a new search cancel the one still running", async () => {
    const first = searchMaps("maps", "topic", "Plans");
    const second = searchMaps("maps", "topic", "Garden");
    await Promise.all([first, second]);
    expect(hits()).toEqual([B]);
  });
});

describe("trash", () => {
  it("moves a map to the trash and back, byte for byte, keeping the index entry", async () => {
    const original = shell.readText(`${DATA}/maps/${A}`);
    const entry = storedIndex(shell)[A];
    await moveToTrash(A);
    expect(shell.fs.exists(`${DATA}/maps/${A}`)).toBe(false);
    expect(shell.readText(`${DATA}/trash/${A}`)).toBe(original);
    expect(await tagsOf(A)).toBeUndefined();
    await restoreFromTrash(A, noQuestion);
    expect(shell.readText(`${DATA}/maps/${A}`)).toBe(original);
    expect(shell.fs.exists(`${DATA}/trash/${A}`)).toBe(false);
    expect(storedIndex(shell)[A]).toBe(entry);
    expect(await tagsOf(A)).toEqual({ work: 3, q1: 1 });
  });

  it("keeps the file's modification time both ways, by which a synchronisation knows it unchanged", async () => {
    const mtime = (folder: string) => shell.fs.stat(shell.fs.resolve(`${DATA}/${folder}/${A}`)).mtime;
    const before = mtime("maps");
    await moveToTrash(A);
    expect(mtime("trash")).toBe(before);
    await restoreFromTrash(A, noQuestion);
    expect(mtime("maps")).toBe(before);
  });

  it("copies the bytes where the file cannot be renamed, and still restores a map the bin lost meanwhile", async () => {
    const original = shell.readText(`${DATA}/maps/${A}`);
    shell.register("plugin:fs|rename", () => {
      throw new Error("failed to rename: Invalid cross-device link (os error 18)");
    });
    await moveToTrash(A);
    expect(shell.fs.exists(`${DATA}/maps/${A}`)).toBe(false);
    expect(shell.readText(`${DATA}/trash/${A}`)).toBe(original);
    const remove = vi.fn(() => {
      shell.fs.remove(shell.fs.resolve(`${DATA}/trash/${A}`), false);
      throw new Error("failed to remove: No such file or directory (os error 2)");
    });
    shell.register("plugin:fs|remove", remove);
    await restoreFromTrash(A, noQuestion);
    expect(remove).toHaveBeenCalled();
    expect(shell.readText(`${DATA}/maps/${A}`)).toBe(original);
  });

  it("moves, restores and deletes a file that is not JSON", async () => {
    await moveToTrash("corrupt-map");
    await restoreFromTrash("corrupt-map", noQuestion);
    expect(await tagsOf("corrupt-map")).toBeUndefined();
    await moveToTrash("corrupt-map");
    await deleteForever("corrupt-map");
    expect(shell.fs.exists(`${DATA}/trash/corrupt-map`)).toBe(false);
  });

  it("fails without changes when the map is not there", async () => {
    await expect(moveToTrash("1999999999999-ffffffff")).rejects.toBeTruthy();
    await expect(deleteForever(A)).rejects.toBeTruthy();
    expect(shell.fs.exists(`${DATA}/maps/${A}`)).toBe(true);
  });

  it("deletes for good with the index entry, the tag entry and the images", async () => {
    await getTagStats();
    await deleteForever(T);
    expect(shell.fs.exists(`${DATA}/trash/${T}`)).toBe(false);
    expect(shell.fs.exists(`${DATA}/images/${T}`)).toBe(false);
    expect(storedIndex(shell)[T]).toBeUndefined();
  });

  it.each([
    ["delete forever", "local-image:images/1600000000000-dddddddd/abc.png", () => deleteForever(T)],
    ["emptying the trash", "local-image:images/1600000000000-dddddddd/abc.png", () => emptyTrash()],
    ["emptying the trash (an asset address)", `asset://localhost/${encodeURIComponent(`${DATA}/images/${T}/abc.png`)}`, () => emptyTrash()],
  ])("%s keeps the pictures a topic copied into another map still shows", async (_, url, remove) => {
    await saveMap(C, mapFile(C, 4000, node("Reading", {}, node("Copied", { image: { url, width: 10, height: 10 } }))));
    await remove();
    expect(shell.fs.exists(`${DATA}/trash/${T}`)).toBe(false);
    expect(shell.readText(`${DATA}/images/${T}/abc.png`)).toBe("png-bytes");
    expect(storedIndex(shell)[T]).toBeUndefined();
  });

  it("looks for the maps that show a gone map's pictures a few files at a time", async () => {
    const names = Array.from({ length: 8 }, (_, i) => `17100000000${String(i).padStart(2, "0")}-eeeeeeee`);
    for (const id of names) await saveMap(id, mapFile(id, 1, node("Plain")));
    const held: (() => void)[] = [];
    let most = 0;
    shell.intercept(async (command, args, next) => {
      if (command !== "plugin:fs|read_text_file" || !/\/(maps|trash)\//.test(String(args.path))) return next();
      await new Promise<void>((r) => {
        held.push(r);
        most = Math.max(most, held.length);
      });
      return next();
    });
    let done = false;
    const removing = deleteForever(T).finally(() => (done = true));
    for (let i = 0; i < 200 && !done; i++) {
      await new Promise((r) => setTimeout(r, 2));
      held.splice(0).forEach((release) => release());
    }
    await removing;
    expect(most).toBe(4);
    expect(shell.fs.exists(`${DATA}/images/${T}`)).toBe(false);
  });

  it.each([
    ["delete forever", () => deleteForever(T)],
    ["emptying the trash", () => emptyTrash()],
  ])("%s of a map without pictures reads no map file", async (_, remove) => {
    // Looking for the maps that still show a gone map's pictures reads every map of the library.
    shell.fs.remove(`${DATA}/images/${T}`, true);
    await moveToTrash(B);
    const from = shell.calls.length;
    await remove();
    const mapReads = shell.calls.slice(from).filter((c) => c.command === "plugin:fs|read_text_file" && /\/(maps|trash)\//.test(String(c.args.path)));
    expect(mapReads).toEqual([]);
    expect(shell.fs.exists(`${DATA}/trash/${T}`)).toBe(false);
    expect(storedIndex(shell)[T]).toBeUndefined();
  });

  it.each([
    ["delete forever", () => deleteForever(T)],
    ["emptying the trash", () => emptyTrash()],
  ])("%s of a bin copy leaves the library's copy of the same map whole", async (_, remove) => {
    // A synchronisation can bring one map into both folders: moved to the bin on one computer while
    // edited on the other.
    await saveMap(T, mapFile(T, 4000, node("Old again", { tags: ["kept"] })));
    await getTagStats();
    await remove();
    expect(shell.fs.exists(`${DATA}/trash/${T}`)).toBe(false);
    expect(shell.fs.exists(`${DATA}/maps/${T}`)).toBe(true);
    expect(storedIndex(shell)[T]).toBe(4000);
    expect(await tagsOf(T)).toEqual({ kept: 1 });
    expect(shell.readText(`${DATA}/images/${T}/abc.png`)).toBe("png-bytes");
  });

  it("emptying the trash while a map is being restored keeps the restored map whole", async () => {
    await getTagStats();
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    // The restore's move into the library is held (a rename, or the write of a copy).
    const intoLibrary = (command: string, args: Record<string, unknown>) =>
      (command === "plugin:fs|write_file" && String(args.path).endsWith(`/maps/${T}`)) ||
      (command === "plugin:fs|rename" && String(args.newPath).endsWith(`/maps/${T}`));
    shell.intercept(async (command, args, next) => {
      if (intoLibrary(command, args)) await held;
      return next();
    });
    const restoring = restoreFromTrash(T, noQuestion);
    await vi.waitFor(() => expect(shell.calls.some((c) => intoLibrary(c.command, c.args))).toBe(true));
    const emptying = emptyTrash();
    await new Promise((r) => setTimeout(r, 20));
    release();
    await Promise.all([restoring, emptying]);
    expect(shell.fs.exists(`${DATA}/maps/${T}`)).toBe(true);
    expect(shell.readText(`${DATA}/images/${T}/abc.png`)).toBe("png-bytes");
    expect(storedIndex(shell)[T]).toBe(500);
    expect(await tagsOf(T)).toEqual({ archive: 1 });
    expect(shell.fs.readDir(`${DATA}/trash`)).toEqual([]);
  });

  describe("restoring a map whose id the library holds", () => {
    // Moved to the bin on one computer, edited on the other, then both synchronised.
    const binText = () => shell.readText(`${DATA}/trash/${T}`);
    const libraryEdit = () => saveMap(T, mapFile(T, 4000, node("Edited elsewhere", { tags: ["kept"] })));
    const asking = (choice: RestoreChoice) => vi.fn<RestoreQuestion>(async () => choice);
    const mapsNow = () => shell.fs.readDir(`${DATA}/maps`).map((e) => e.name).filter((n) => !n.endsWith(".tmp"));

    it("asks, and Cancel changes nothing", async () => {
      await libraryEdit();
      const [bin, library, index] = [binText(), shell.readText(`${DATA}/maps/${T}`), storedIndex(shell)];
      const ask = asking("cancel");
      expect(await restoreFromTrash(T, ask)).toBeNull();
      expect(ask).toHaveBeenCalledWith(T);
      expect(binText()).toBe(bin);
      expect(shell.readText(`${DATA}/maps/${T}`)).toBe(library);
      expect(storedIndex(shell)).toEqual(index);
      expect(await tagsOf(T)).toEqual({ kept: 1 });
    });

    it("replaces the library's map with the bin's copy when told to, listed by the copy's own save time", async () => {
      await libraryEdit();
      const bin = binText();
      expect(await restoreFromTrash(T, asking("replace"))).toBe(T);
      expect(shell.readText(`${DATA}/maps/${T}`)).toBe(bin);
      expect(shell.fs.exists(`${DATA}/trash/${T}`)).toBe(false);
      expect(storedIndex(shell)[T]).toBe(500);
      expect(await tagsOf(T)).toEqual({ archive: 1 });
    });

    it("keeps both when told to: the bin's copy under a new map id, the library's map untouched", async () => {
      await libraryEdit();
      const library = shell.readText(`${DATA}/maps/${T}`);
      const before = mapsNow();
      const id = await restoreFromTrash(T, asking("keepBoth"));
      expect(id).toMatch(/^\d{13}-[0-9a-f]{8}$/);
      expect(mapsNow().sort()).toEqual([...before, id].sort());
      expect(shell.readText(`${DATA}/maps/${T}`)).toBe(library);
      const restored = JSON.parse(shell.readText(`${DATA}/maps/${id}`));
      expect(restored).toEqual({ ...mapFile(T, 500, node("Old", { tags: ["archive"] })), id });
      expect(shell.fs.exists(`${DATA}/trash/${T}`)).toBe(false);
      expect(storedIndex(shell)[id!]).toBe(500);
      expect(storedIndex(shell)[T]).toBe(4000);
      expect(await tagsOf(id!)).toEqual({ archive: 1 });
      expect(await tagsOf(T)).toEqual({ kept: 1 });
    });

    it("keeps both for a damaged file too, its bytes moved as they are", async () => {
      shell.writeFile(`${DATA}/trash/corrupt-map`, "{ the bin's damaged copy");
      const id = await restoreFromTrash("corrupt-map", asking("keepBoth"));
      expect(shell.readText(`${DATA}/maps/${id}`)).toBe("{ the bin's damaged copy");
      expect(shell.readText(`${DATA}/maps/corrupt-map`)).toBe("{ this is not json");
    });

    it("does not ask when the library's copy is the same file", async () => {
      shell.writeFile(`${DATA}/maps/${T}`, binText());
      expect(await restoreFromTrash(T, noQuestion)).toBe(T);
      expect(shell.fs.exists(`${DATA}/trash/${T}`)).toBe(false);
    });

    it("asks when it cannot tell whether the library holds the map", async () => {
      shell.failNext("plugin:fs|exists", `/maps/${T}`, "permission denied");
      const ask = asking("cancel");
      expect(await restoreFromTrash(T, ask)).toBeNull();
      expect(ask).toHaveBeenCalledOnce();
      expect(shell.fs.exists(`${DATA}/trash/${T}`)).toBe(true);
    });
  });

  describe("what the bin does not list", () => {
    // Names the library takes for no map id: a control character, more than 200 characters (the
    // fake file system takes a backslash for a separator; the desktop test has one).
    const odd = ["tab\there", "x".repeat(201)];
    const logged = () => shell.calls.filter((c) => c.command === "plugin:log|log").map((c) => String(c.args.message));

    it("is neither listed nor deleted by emptying the bin, and is named in the log", async () => {
      for (const name of odd) shell.writeFile(`${DATA}/trash/${name}`, "{}");
      shell.fs.mkdir(`${DATA}/trash/a-folder`, true);
      const listed = await listTrash(1, 12);
      expect(listed.list.map((r) => r.id)).toEqual([T]);
      await emptyTrash();
      expect(shell.fs.readDir(`${DATA}/trash`).map((e) => e.name).sort()).toEqual(["a-folder", ...odd].sort());
      expect(storedIndex(shell)[T]).toBeUndefined();
      const emptying = logged().find((m) => m.startsWith("Emptying the recycle bin left 2 file(s)"));
      for (const name of odd) expect(emptying).toContain(JSON.stringify(name));
      expect(logged().some((m) => m.includes(`"trash"`) && m.includes(JSON.stringify(odd[0])))).toBe(true);
    });

    it("leaves the bin whole when it cannot be listed", async () => {
      shell.failNext("plugin:fs|read_dir", "/trash", "permission denied");
      await expect(emptyTrash()).rejects.toThrow("permission denied");
      expect(shell.fs.exists(`${DATA}/trash/${T}`)).toBe(true);
      expect(storedIndex(shell)[T]).toBe(500);
    });

    it("removes the rest and then fails when one file cannot be removed", async () => {
      await moveToTrash(B);
      shell.failNext("plugin:fs|remove", `/trash/${B}`, "permission denied");
      await expect(emptyTrash()).rejects.toThrow(`1 file(s) of the recycle bin could not be removed: ${B}`);
      expect(shell.fs.readDir(`${DATA}/trash`).map((e) => e.name)).toEqual([B]);
      expect(storedIndex(shell)[T]).toBeUndefined();
      expect(storedIndex(shell)[B]).toBe(2000);
    });
  });

  it("empties the trash: folder recreated, entries and images gone", async () => {
    await moveToTrash(B);
    await emptyTrash();
    expect(shell.fs.readDir(`${DATA}/trash`)).toEqual([]);
    expect(shell.fs.exists(`${DATA}/images/${T}`)).toBe(false);
    const index = storedIndex(shell);
    expect(index[T]).toBeUndefined();
    expect(index[B]).toBeUndefined();
    expect(index[A]).toBe(3000);
  });
});

describe("templates", () => {
  it("makes an unsaved map with fresh node ids and the template's topics", () => {
    const a = createFromTemplate("1800000000000-eeeeeeee", "template-3")!;
    const b = createFromTemplate("1800000000000-eeeeeeee", "template-3")!;
    expect(a.id).toBe("1800000000000-eeeeeeee");
    expect(a.content.nodeData.topic).toBe("学习笔记");
    const ids = (m: MapFile) => [m.content.nodeData.id, ...m.content.nodeData.children!.flatMap((c) => [c.id, ...c.children!.map((g) => g.id)])];
    expect(new Set([...ids(a), ...ids(b)]).size).toBe(62);
    expect(ids(a).every((id) => /^[0-9a-f-]{36}$/.test(id))).toBe(true);
    expect(a.createdAt).toBe(a.updatedAt);
    expect(shell.fs.exists(`${DATA}/maps/1800000000000-eeeeeeee`)).toBe(false);
    expect(createFromTemplate("1800000000000-eeeeeeee", "template-11")).toBeNull();
  });
});

describe("applySyncToMapIndex", () => {
  it("changes nothing for image paths only", async () => {
    const calls = shell.calls.length;
    await applySyncToMapIndex({ downloaded: ["images/x/y.png"], local_deleted: null, deleted: ["maps/zzz"] });
    expect(shell.calls.length).toBe(calls);
  });

  it("refreshes downloaded maps from maps or trash, removes locally deleted ones, refresh winning over removal", async () => {
    shell.writeFile(`${DATA}/maps/${B}`, JSON.stringify(mapFile(B, 6000, node("Garden"))));
    shell.writeFile(`${DATA}/trash/${T}`, JSON.stringify(mapFile(T, 7000, node("Old"))));
    await applySyncToMapIndex({ downloaded: [`maps/${B}`, `trash/${T}`], local_deleted: [`maps/${B}`, `maps/${A}`] });
    const index = storedIndex(shell);
    expect(index[B]).toBe(6000);
    expect(index[T]).toBe(7000);
    expect(index[A]).toBeUndefined();
  });
});

describe("index and tag cache stay in step", () => {
  it("statistics follow saves after invalidation", async () => {
    const stats = await getTagStats();
    expect(stats.find((s) => s.tag === "work")).toMatchObject({ count: 3, mapCount: 1 });
    await setMapIndexEntry(B, 2000);
    await saveMap(B, mapFile(B, 2500, node("Garden", { tags: ["work"] })));
    const { invalidateTagStats } = await import("./tagCache");
    invalidateTagStats();
    const after = await getTagStats();
    expect(after.find((s) => s.tag === "work")).toMatchObject({ count: 4, mapCount: 2 });
    expect(after.find((s) => s.tag === "home")).toBeUndefined();
    expect(after.find((s) => s.tag === "archive")).toBeUndefined();
  });
});

describe("the tag refresh after a library listing", () => {
  const mapsListings = () => shell.calls.filter((c) => c.command === "plugin:fs|read_dir" && String(c.args.path).endsWith("/maps")).length;
  const indexReads = () => shell.calls.filter((c) => c.command === "plugin:fs|read_text_file" && String(c.args.path).endsWith(".map-updated-at.json")).length;

  it("takes the listing the page just read instead of listing the folder again", async () => {
    await getTagStats();
    const listings = mapsListings();
    await listMaps(1, 12);
    const reads = indexReads();
    invalidateTagStats();
    const stats = await getTagStats();
    expect(mapsListings()).toBe(listings + 1);
    expect(indexReads()).toBe(reads);
    expect(stats.find((s) => s.tag === "work")).toMatchObject({ count: 3, mapCount: 1 });
  });

  it("lists afresh when the library changed after the listing, and keeps what changed", async () => {
    await getTagStats();
    await listMaps(1, 12);
    const listings = mapsListings();
    const added = "1800000000000-eeeeeeee";
    await saveMap(added, mapFile(added, 9000, node("New", { tags: ["fresh"] })));
    await moveToTrash(A);
    invalidateTagStats();
    const stats = await getTagStats();
    expect(mapsListings()).toBe(listings + 1);
    expect(stats.find((s) => s.tag === "fresh")).toMatchObject({ count: 1, mapCount: 1 });
    expect(stats.find((s) => s.tag === "work")).toBeUndefined();
    expect(await tagsOf(A)).toBeUndefined();
  });

  it("lists afresh once the listing is older than a moment", async () => {
    await getTagStats();
    vi.spyOn(performance, "now").mockReturnValue(1_000);
    await listMaps(1, 12);
    const listings = mapsListings();
    vi.spyOn(performance, "now").mockReturnValue(5_000);
    shell.writeFile(`${DATA}/maps/1800000000000-ffffffff`, JSON.stringify(mapFile("1800000000000-ffffffff", 10, node("Outside", { tags: ["dropped-in"] }))));
    invalidateTagStats();
    const stats = await getTagStats();
    expect(mapsListings()).toBe(listings + 1);
    expect(stats.find((s) => s.tag === "dropped-in")).toMatchObject({ count: 1 });
  });
});

describe("a map file too deep to open (synchronised from elsewhere, or put there by hand)", () => {
  const DEEP = "1700000000009-dededede";
  // A file as an older version wrote it: a chain of 10,000 topics, compact here to keep the test small.
  const deepText = `{"id":"${DEEP}","createdAt":1,"updatedAt":5000,"content":{"nodeData":${chainText(10_000)},"arrows":[],"summaries":[]}}`;
  const refusal = "The map is 10000 levels deep; at most 100 levels are supported.";

  beforeEach(() => {
    shell.writeFile(`${DATA}/maps/${DEEP}`, deepText);
  });

  it("is listed as a card with the reason and opens as that error record, its file left as it is", async () => {
    const page = await listMaps(1, 12);
    expect(page.list[0]).toEqual({ id: DEEP, error: refusal });
    expect(await readMap("maps", DEEP)).toEqual({ id: DEEP, error: refusal });
    expect(shell.readText(`${DATA}/maps/${DEEP}`)).toBe(deepText);
    // Its time still sorts it: the index entry came from the file without opening the map.
    expect(storedIndex(shell)[DEEP]).toBe(5000);
  });

  it("is no hit of a search and has no tags, and the trash moves its text unchanged", async () => {
    await searchMaps("maps", "topic", "n9999");
    expect(useSearchResultsStore.getState().searchMapList).toEqual([]);
    invalidateTagStats();
    await getTagStats();
    expect(await tagsOf(DEEP)).toBeUndefined();
    await moveToTrash(DEEP);
    await restoreFromTrash(DEEP, noQuestion);
    expect(await tagsOf(DEEP)).toBeUndefined();
    expect(shell.readText(`${DATA}/maps/${DEEP}`)).toBe(deepText);
  });

  it("is refused for data nested too deep outside its topics as well", async () => {
    const meta = "[".repeat(5_000) + "]".repeat(5_000);
    shell.writeFile(`${DATA}/maps/${DEEP}`, `{"id":"${DEEP}","createdAt":1,"updatedAt":1,"content":{"nodeData":{"id":"r","topic":"R"},"meta":${meta}}}`);
    expect(await readMap("maps", DEEP)).toEqual({ id: DEEP, error: expect.stringMatching(/^The map's data is nested more than 256 levels deep/) });
  });
});
