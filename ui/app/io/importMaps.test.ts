import { beforeEach, describe, expect, it, vi } from "vitest";
import { DATA, setupLibrary } from "@app/testing/libraryFixture";
import type { FakeShell } from "@app/shell/fake/FakeShell";
import { cloudIdFromLink, fetchSharedMap, importMapList, parsePastedMap, readImportFiles, saveImportedMap, splitBatchTags } from "./importMaps";
import { registerPublicMapFetcher } from "./cloudImport";
import { jsonSheet, contentXml, xmindArchive, chainSheetJson, entityContentXml } from "./xmindFixtures";
import { MAX_MAP_DEPTH, MapTooDeepError } from "@engine/depth";
import { chainText } from "@engine/testing/chain";
import { depthRefusalOf } from "./importMaps";
import { validateMindMap } from "@app/library/validation";

let shell: FakeShell;
const stored = (id: string) => JSON.parse(shell.readText(`${DATA}/maps/${id}`));
const file = (content: string | Uint8Array, name: string) => new File([content as BlobPart], name);

beforeEach(async () => {
  shell = await setupLibrary({ files: {} });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});

describe("saveImportedMap", () => {
  it("saves a valid map under a new id with the default theme and times, nothing else", async () => {
    const before = Date.now();
    const id = await saveImportedMap({ nodeData: { id: "r", topic: "Root" } });
    const record = stored(id);
    expect(Object.keys(record).sort()).toEqual(["content", "createdAt", "id", "updatedAt"]);
    expect(record.id).toBe(id);
    expect(record.createdAt).toBe(record.updatedAt);
    expect(record.createdAt).toBeGreaterThanOrEqual(before);
    expect(record.content.theme.name).toBe("Latte");
  });

  it("refuses an invalid map with the validation's text and writes nothing", async () => {
    await expect(saveImportedMap({ nodeData: { id: "r", topic: "" } })).rejects.toThrow(/^数据格式验证失败: /);
    expect(shell.fs.readDir(`${DATA}/maps`)).toEqual([]);
  });
});

describe("file import", () => {
  it("reads XMind files first, then JSON files in the order chosen, dropping what cannot be read", async () => {
    const exported = { nodeData: { id: "j", topic: "Exported" }, arrows: [], summaries: [] };
    const record = { id: "x", content: { nodeData: { id: "k", topic: "Record" } }, createdAt: 1, updatedAt: 2 };
    const maps = await readImportFiles([
      file(JSON.stringify(exported), "a.json"),
      file(xmindArchive({ "content.json": JSON.stringify([jsonSheet]) }), "one.XMIND"),
      file("not json", "broken.json"),
      file("42", "number.json"),
      file(xmindArchive({ "other.txt": "x" }), "empty.xmind"),
      file(JSON.stringify(record), "record.json"),
      file(xmindArchive({ "content.xml": contentXml }), "two.xmind"),
    ]);
    expect(maps.map((m) => (m as { nodeData: { topic: string } }).nodeData.topic)).toEqual(["Launch", "2024", "Exported", "Record"]);
  });

  it("appends trimmed batch tags after the root's own and counts failures", async () => {
    expect(splitBatchTags(" work , ,q1,, ")).toEqual(["work", "q1"]);
    const good = { nodeData: { id: "r", topic: "A", tags: ["own"] } };
    const untagged = { nodeData: { id: "s", topic: "B" } };
    const bad = { nodeData: { id: "t", topic: "" } };
    const outcome = await importMapList([good, bad, untagged], ["work", "q1"]);
    expect(outcome.failed).toBe(1);
    expect(outcome.ids).toHaveLength(2);
    expect(stored(outcome.ids[0]).content.nodeData.tags).toEqual(["own", "work", "q1"]);
    expect(stored(outcome.ids[1]).content.nodeData.tags).toEqual(["work", "q1"]);
  });

  it("an XMind topic without a title fails validation and counts as a failure", async () => {
    const maps = await readImportFiles([file(xmindArchive({ "content.json": JSON.stringify([{ rootTopic: { id: "r" } }]) }), "x.xmind")]);
    expect(await importMapList(maps, [])).toEqual({ ids: [], failed: 1 });
  });
});

describe("an imported XMind map is one the program accepts", () => {
  // A summary whose range holds no digits, one with a sign, a readable one, and a relationship that
  // gives only its first control point.
  const sheet = {
    rootTopic: {
      id: "r",
      title: "Plan",
      children: {
        attached: [
          { id: "a", title: "A" },
          { id: "b", title: "B" },
        ],
        summary: [
          { id: "st1", title: "Letters" },
          { id: "st2", title: "Signed" },
          { id: "st3", title: "Both" },
        ],
      },
      summaries: [
        { id: "s1", range: "(a,b)", topicId: "st1" },
        { id: "s2", range: "(-1,1)", topicId: "st2" },
        { id: "s3", range: "( 0,1)", topicId: "st3" },
      ],
    },
    relationships: [{ id: "rel", end1Id: "a", end2Id: "b", title: "half", controlPoints: { "0": { x: 12, y: -7 } } }],
  };
  const xml = `<?xml version="1.0" encoding="UTF-8"?><xmap-content xmlns="urn:xmind:xmap:xmlns:content:2.0"><sheet id="s">
    <topic id="r"><title>Plan</title><children><topics type="attached"><topic id="a"><title>A</title></topic></topics>
    <topics type="summary"><topic id="st"><title>Letters</title></topic></topics></children>
    <summaries><summary id="s1" range="(x,y)" topic-id="st"/></summaries></topic></sheet></xmap-content>`;

  it.each([
    ["content.json", { "content.json": JSON.stringify([sheet]) }, [{ id: "s3", label: "Both", start: 0, end: 1, parent: "r" }], [[{ x: 12, y: -7 }, { x: 50, y: 50 }]]],
    ["content.xml", { "content.xml": xml }, [], []],
  ])("from %s: unreadable ranges leave their summaries out, a missing control point takes the default bend", async (_name, entries, summaries, bends) => {
    const maps = await readImportFiles([file(xmindArchive(entries), "plan.xmind")]);
    const outcome = await importMapList(maps, []);
    expect(outcome.failed).toBe(0);
    const saved = shell.readText(`${DATA}/maps/${outcome.ids[0]}`);
    expect(saved).not.toContain("null");
    const content = JSON.parse(saved).content;
    expect(validateMindMap(content)).toEqual({ isValid: true });
    expect(content.summaries).toEqual(summaries);
    expect(content.arrows.map((a: { delta1: unknown; delta2: unknown }) => [a.delta1, a.delta2])).toEqual(bends);
  });
});

describe("link and clipboard", () => {
  it("takes the cloud id after the last slash, unchanged", async () => {
    expect(cloudIdFromLink("https://cloud.example/share/65f0a1b2c3d4e5f6a7b8c9d0")).toBe("65f0a1b2c3d4e5f6a7b8c9d0");
    expect(cloudIdFromLink("https://cloud.example/share/")).toBe("");
    expect(cloudIdFromLink(" abc ")).toBe(" abc ");
    const asked: string[] = [];
    registerPublicMapFetcher(async (id) => {
      asked.push(id);
      return id === "none" ? {} : { content: { nodeData: { id: "r", topic: "Shared" } } };
    });
    expect(await fetchSharedMap("x/abc")).toEqual({ nodeData: { id: "r", topic: "Shared" } });
    expect(await fetchSharedMap("x/none")).toBeNull();
    expect(asked).toEqual(["abc", "none"]);
    registerPublicMapFetcher(null);
    await expect(fetchSharedMap("x/abc")).rejects.toThrow();
  });

  it("reads pasted JSON, a map file record, or indented plaintext; a bare value is refused", () => {
    expect(parsePastedMap('{"nodeData":{"id":"r","topic":"J"}}')).toEqual({ nodeData: { id: "r", topic: "J" } });
    expect(parsePastedMap('{"content":{"nodeData":{"id":"r","topic":"C"}}}')).toEqual({ nodeData: { id: "r", topic: "C" } });
    const plain = parsePastedMap("- Root\n  - Child") as { nodeData: { topic: string; children: { topic: string }[] } };
    expect(plain.nodeData.topic).toBe("Root");
    expect(plain.nodeData.children.map((c) => c.topic)).toEqual(["Child"]);
    expect(() => parsePastedMap("42")).toThrow();
  });
});

describe("maps too deep to open", () => {
  const deepMap = () => JSON.parse(`{"nodeData":${chainText(10_000)}}`);

  it("are refused by saveImportedMap with the validation's text, the refusal as its cause, and nothing written", async () => {
    const failure = await saveImportedMap(deepMap()).then(
      () => null,
      (error: unknown) => error,
    );
    expect((failure as Error).message).toBe(`数据格式验证失败: The map is 10000 levels deep; at most ${MAX_MAP_DEPTH} levels are supported.`);
    expect(depthRefusalOf(failure)).toBeInstanceOf(MapTooDeepError);
    expect(shell.fs.readDir(`${DATA}/maps`)).toEqual([]);
  });

  it("from files: a deep XMind sheet is dropped and a deep JSON map fails, each telling why; nothing is written", async () => {
    const heard: unknown[] = [];
    const maps = await readImportFiles(
      [file(xmindArchive({ "content.json": chainSheetJson(10_000) }), "deep.xmind"), file(`{"nodeData":${chainText(3_000)}}`, "deep.json")],
      (error) => heard.push(error),
    );
    expect(maps).toHaveLength(1);
    expect(await importMapList(maps, ["tag"], (error) => heard.push(error))).toEqual({ ids: [], failed: 1 });
    expect(heard.map((e) => depthRefusalOf(e)?.depth)).toEqual([10_000, 3_000]);
    expect(shell.fs.readDir(`${DATA}/maps`)).toEqual([]);
  });

  it("an XMind file whose content.xml declares entities is dropped with the import's error text", async () => {
    const heard: unknown[] = [];
    expect(await readImportFiles([file(xmindArchive({ "content.xml": entityContentXml(8) }), "laughs.xmind")], (e) => heard.push(e))).toEqual([]);
    expect(heard.map((e) => (e as Error).message)).toEqual(["Invalid XMind XML format"]);
    expect(depthRefusalOf(heard[0])).toBeNull();
  });

  it("pasted as indented plaintext, 150 levels deep, and from a share link: refused and nothing written", async () => {
    const lines = Array.from({ length: 150 }, (_, i) => `${"  ".repeat(i)}- level ${i + 1}`).join("\n");
    await expect(saveImportedMap(parsePastedMap(lines))).rejects.toThrow(/150 levels deep/);
    registerPublicMapFetcher(async () => ({ content: deepMap() }));
    await expect(saveImportedMap(await fetchSharedMap("https://cloud.example/share/abc"))).rejects.toThrow(/10000 levels deep/);
    registerPublicMapFetcher(null);
    expect(shell.fs.readDir(`${DATA}/maps`)).toEqual([]);
  });
});
