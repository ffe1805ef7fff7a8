import { describe, expect, it, vi, beforeEach } from "vitest";
import { strToU8 } from "fflate";
import { chainContentXml, chainSheetJson, contentXml, entityContentXml, jsonSheet, xmindArchive } from "./xmindFixtures";
import { MAX_MAP_DEPTH, MapTooDeepError } from "@engine/depth";
import { archiveLimits, importXmind, readSummaryRange, readXmindContent, xmindSheetToMapData, xmindStyleToNodeStyle, xmindXmlToSheets } from "./xmind";

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

const fileOf = (bytes: Uint8Array, name = "map.xmind") => new File([bytes as Uint8Array<ArrayBuffer>], name);

describe("XMind content.json", () => {
  it("maps a sheet onto map data field by field", async () => {
    const sheets = await importXmind(fileOf(xmindArchive({ "content.json": JSON.stringify([jsonSheet]), "metadata.json": "{}", "resources/pic.png": new Uint8Array(9) })));
    const data = xmindSheetToMapData(sheets[0]);
    expect(data.direction).toBe(2);
    expect(data.nodeData).toEqual({
      id: "root",
      topic: "Launch",
      note: "The plan",
      style: { color: "#ff0000", background: "#00ff00", border: "2pt solid #000000" },
      tags: ["alpha", "beta", "", "gamma"],
      hyperLink: "https://example.org",
      children: [
        { id: "a", topic: "Design", expanded: false, children: [{ id: "a1", topic: "Sketch" }] },
        { id: "b", topic: "Build" },
        { id: "c", topic: "Ship", image: { url: "xap:resources/pic.png", width: 40, height: 30, fit: "contain" } },
      ],
    });
    expect(data.summaries).toEqual([{ id: "sum-1", label: "Core work", start: 0, end: 1, parent: "root" }]);
    expect(data.arrows).toEqual([
      { id: "rel-1", from: "a", to: "c", label: "-", delta1: { x: 50, y: 50 }, delta2: { x: 50, y: 50 } },
      { id: "rel-2", from: "b", to: "a1", label: "needs", delta1: { x: 10, y: -5 }, delta2: { x: 0, y: 20 } },
    ]);
  });

  it("gives no direction without topic positioning, random ids to topics without one, and expanded for other branches", () => {
    const data = xmindSheetToMapData({ rootTopic: { title: "R", branch: "expanded", children: { attached: [{ title: "x" }] } } });
    expect(data.direction).toBeUndefined();
    expect(data.nodeData.expanded).toBe(true);
    expect(data.nodeData.id).toMatch(/^[0-9a-z]{1,9}$/);
    expect(data.nodeData.children![0].id).not.toBe(data.nodeData.id);
  });

  it.each([
    [{ properties: {} }, undefined],
    [{ properties: { "fo:font-size": "14pt", "fo:font-weight": "bold", "fo:font-family": "Arial", "fo:text-decoration": "underline", "svg:width": "300" } },
      { fontSize: "14pt", fontWeight: "bold", fontFamily: "Arial", textDecoration: "underline", width: "300" }],
    [{ properties: { "background-color": "#111", fill: "#222" } }, { background: "#111" }],
    [{ properties: { fill: "#222", "border-line-width": "1px", "border-line-style": "dashed", "svg:stroke": "#333" } }, { background: "#222", border: "1px dashed #333" }],
  ])("style %j maps to %j", (style, expected) => {
    expect(xmindStyleToNodeStyle(style)).toEqual(expected);
  });
});

describe("summary ranges", () => {
  it.each<[unknown, { start: number; end: number } | null]>([
    ["(0,1)", { start: 0, end: 1 }],
    ["( 2, 3)", { start: 2, end: 3 }],
    ["(4x,5y)", { start: 4, end: 5 }],
    ["(a,b)", null],
    ["(1,b)", null],
    ["(-1,1)", null],
    ["(1)", null],
    ["(99999999999999999999,1)", null],
    ["", null],
    [undefined, null],
  ])("%s reads as %j", (range, expected) => {
    expect(readSummaryRange(range)).toEqual(expected);
  });
});

describe("XMind content.xml", () => {
  it("reads sheets, topics, labels, notes, summaries and relationships", () => {
    const sheets = xmindXmlToSheets(contentXml);
    expect(sheets).toHaveLength(2);
    const data = xmindSheetToMapData(sheets[0]);
    expect(data.direction).toBe(2);
    expect(data.nodeData).toMatchObject({ id: "root", topic: "2024", tags: ["first", "second"], note: "Plain & simple" });
    expect(data.nodeData.children).toEqual([
      { id: "a", topic: "Alpha", expanded: false, hyperLink: "https://example.org/a" },
      { id: "b", topic: "Beta" },
      { id: "c", topic: "Gamma" },
    ]);
    expect(data.summaries).toEqual([{ id: "sm", label: "Both", start: 1, end: 2, parent: "root" }]);
    expect(data.arrows).toEqual([
      { id: "r1", from: "a", to: "b", label: "link", delta1: { x: 12, y: -7 }, delta2: { x: 0, y: 0 } },
      { id: "r2", from: "b", to: "c", label: "-", delta1: { x: 50, y: 50 }, delta2: { x: 50, y: 50 } },
    ]);
    expect(xmindSheetToMapData(sheets[1]).nodeData).toEqual({ id: "other", topic: "Second sheet" });
  });

  it.each([
    ["<other/>"],
    ["<xmap-content xmlns='urn:xmind:xmap:xmlns:content:2.0'/>"],
    ["not xml at all <"],
  ])("refuses %s", (text) => {
    expect(() => xmindXmlToSheets(text)).toThrow("Invalid XMind XML format");
  });

  it("is read from an archive without content.json", async () => {
    const sheets = await importXmind(fileOf(xmindArchive({ "content.xml": contentXml, "META-INF/manifest.xml": "<manifest/>" })));
    expect(sheets[0].rootTopic.title).toBe("2024");
  });
});

describe("hostile and broken archives", () => {
  it("fails without content, on bytes that are no archive, and never unpacks entries by their path", async () => {
    await expect(importXmind(fileOf(xmindArchive({ "../content.json": "[]", "sub/content.json": "[]" })))).rejects.toThrow(
      "No content.json or content.xml found in XMind file",
    );
    await expect(importXmind(fileOf(strToU8("PK not really")))).rejects.toThrow(/Invalid XMind file/);
  });

  it("refuses too many entries and content that unpacks too far", () => {
    const many: Record<string, string> = { "content.json": "[]" };
    for (let i = 0; i < 40; i++) many[`r/${i}`] = "x";
    const saved = { ...archiveLimits };
    try {
      archiveLimits.maxEntries = 30;
      expect(() => readXmindContent(xmindArchive(many))).toThrow("XMind file has too many entries");
      archiveLimits.maxEntries = saved.maxEntries;
      // Two megabytes of one repeated byte: far past the ratio a real map reaches.
      const bomb = xmindArchive({ "content.json": new Uint8Array(2 * 1024 * 1024).fill(32) });
      expect(() => readXmindContent(bomb)).toThrow("XMind content is compressed suspiciously well");
      archiveLimits.maxUnpackedBytes = 1000;
      expect(() => readXmindContent(xmindArchive({ "content.json": JSON.stringify([jsonSheet]).repeat(3) }))).toThrow("XMind content is too large");
    } finally {
      Object.assign(archiveLimits, saved);
    }
  });

  it("a declared size that lies cannot make it unpack more than declared", () => {
    const archive = xmindArchive({ "content.json": JSON.stringify([jsonSheet]) });
    // Shrink the declared unpacked size in the central directory.
    const view = new DataView(archive.buffer);
    for (let at = archive.length - 22; at >= 0; at--) {
      if (view.getUint32(at, true) === 0x02014b50) {
        view.setUint32(at + 24, 10, true);
        break;
      }
    }
    const { text } = readXmindContent(archive);
    expect(text.length).toBeLessThanOrEqual(10);
  });
});

describe("hostile content", () => {
  it.each<[string, string]>([
    ["eight levels of entities", entityContentXml(8)],
    ["one entity", entityContentXml(1)],
    ["a declaration without entities", `<?xml version="1.0"?><!DOCTYPE xmap-content><xmap-content><sheet><topic><title>x</title></topic></sheet></xmap-content>`],
    ["a declaration in lower case", `<!doctype xmap-content [<!ENTITY a "b">]><xmap-content><sheet><topic><title>&a;</title></topic></sheet></xmap-content>`],
  ])("refuses a content.xml with a document type declaration (%s) before parsing it", async (_what, xml) => {
    const parse = vi.spyOn(DOMParser.prototype, "parseFromString");
    expect(() => xmindXmlToSheets(xml)).toThrow(/^Invalid XMind XML format$/);
    await expect(importXmind(fileOf(xmindArchive({ "content.xml": xml })))).rejects.toThrow(/^Invalid XMind XML format$/);
    expect(parse).not.toHaveBeenCalled();
  });

  it("reads a sheet of the deepest allowed topics from content.json and from content.xml", async () => {
    const entries: Record<string, string>[] = [{ "content.json": chainSheetJson(MAX_MAP_DEPTH) }, { "content.xml": chainContentXml(MAX_MAP_DEPTH) }];
    for (const entry of entries) {
      const data = xmindSheetToMapData((await importXmind(fileOf(xmindArchive(entry))))[0]);
      let level = 1;
      for (let n = data.nodeData; n.children; n = n.children[0]) level++;
      expect(level).toBe(MAX_MAP_DEPTH);
    }
  });

  it("refuses a content.json sheet 10,000 levels deep for its depth, before converting a topic", async () => {
    const sheets = await importXmind(fileOf(xmindArchive({ "content.json": chainSheetJson(10_000) })));
    const refusal = (() => {
      try {
        xmindSheetToMapData(sheets[0]);
      } catch (error) {
        return error;
      }
    })();
    expect(refusal).toBeInstanceOf(MapTooDeepError);
    expect((refusal as MapTooDeepError).message).toBe(`The map is 10000 levels deep; at most ${MAX_MAP_DEPTH} levels are supported.`);
  });

  it("refuses a content.xml whose topics go too deep for its depth, and other elements nested as deep as unreadable", () => {
    expect(() => xmindXmlToSheets(chainContentXml(MAX_MAP_DEPTH + 20))).toThrow(MapTooDeepError);
    expect(() => xmindXmlToSheets(chainContentXml(MAX_MAP_DEPTH + 20))).toThrow(`The map is ${MAX_MAP_DEPTH + 20} levels deep;`);
    const nested = `<xmap-content><sheet><topic><title>x</title><extensions>${"<x>".repeat(400)}${"</x>".repeat(400)}</extensions></topic></sheet></xmap-content>`;
    expect(() => xmindXmlToSheets(nested)).toThrow(/^Invalid XMind XML format$/);
  });
});
