import { describe, expect, it, vi } from "vitest";
import { isFontData, parseFontMetadata } from "./fontParser";
import { collection, fontWithNames, nameTable, sfnt } from "./fontFixtures";

const en = (nameId: number, text: string) => ({ nameId, text, languageId: 1033 });

describe("parseFontMetadata", () => {
  it("reads family and full name of a TrueType and an OpenType file", () => {
    const names = [en(1, "Nimbus"), en(4, "Nimbus Regular")];
    expect(parseFontMetadata(fontWithNames(names), "a.ttf")).toEqual({ family: "Nimbus", fullName: "Nimbus Regular" });
    expect(parseFontMetadata(fontWithNames(names, "OTTO"), "a.otf")).toEqual({ family: "Nimbus", fullName: "Nimbus Regular" });
  });

  it.each([
    ["a file shorter than 32 bytes", new Uint8Array(31)],
    ["no bytes", new Uint8Array(0)],
    ["a file without a name table", sfnt([["cmap", new Uint8Array(40)]])],
    ["a WOFF2 file", Uint8Array.from([0x77, 0x4f, 0x46, 0x32, ...new Array(60).fill(7)])],
    ["a table directory claiming more tables than the file holds", (() => {
      const f = sfnt([["cmap", new Uint8Array(8)]]);
      new DataView(f.buffer).setUint16(4, 60000);
      return f;
    })()],
    ["a name table offset beyond the file", (() => {
      const f = fontWithNames([en(1, "X")]);
      new DataView(f.buffer).setUint32(12 + 16 + 8, 0xfffffff0);
      return f;
    })()],
  ])("%s falls back to the file name", (_, bytes) => {
    expect(parseFontMetadata(bytes, "My Font.v2.woff2")).toEqual({ family: "My Font.v2", fullName: "My Font.v2" });
  });

  it("reads the first font of a collection; a first-font offset beyond the file falls back", () => {
    const ttc = collection([[en(1, "First"), en(4, "First Bold")], [en(1, "Second")]]);
    expect(parseFontMetadata(ttc, "c.ttc")).toEqual({ family: "First", fullName: "First Bold" });
    new DataView(ttc.buffer).setUint32(12, ttc.length - 4);
    expect(parseFontMetadata(ttc, "c.ttc")).toEqual({ family: "c", fullName: "c" });
  });

  it("prefers Chinese names, then US English, then Windows or Unicode records", () => {
    const font = fontWithNames([
      { nameId: 1, text: "Mac Name", platformId: 1, languageId: 0 },
      en(1, "Wenkai"),
      { nameId: 1, text: "文楷", languageId: 2052 },
      en(4, "Wenkai Regular"),
      { nameId: 4, text: "文楷 常规", languageId: 1028 },
    ]);
    expect(parseFontMetadata(font, "x.ttf")).toEqual({ family: "文楷", fullName: "文楷 常规" });
    const other = fontWithNames([
      { nameId: 1, text: "Mac Name", platformId: 1, languageId: 5 },
      { nameId: 1, text: "Deutsch", languageId: 1031 },
    ]);
    expect(parseFontMetadata(other, "x.ttf").family).toBe("Deutsch");
  });

  it("takes family from IDs 16 and 1 in table order, and full name from the family when ID 4 is missing", () => {
    const font = fontWithNames([en(1, "Caveat"), en(16, "Caveat Variable")]);
    expect(parseFontMetadata(font, "x.ttf")).toEqual({ family: "Caveat", fullName: "Caveat" });
  });

  it("decodes Macintosh records as ISO-8859-1 and drops NULs and blank names", () => {
    const font = fontWithNames([
      { nameId: 1, text: "\u0000  ", platformId: 1, languageId: 0 },
      { nameId: 1, text: "Caf\u00e9\u0000", platformId: 1, languageId: 0 },
    ]);
    expect(parseFontMetadata(font, "x.ttf").family).toBe("Café");
  });

  it("skips a name record whose string runs past the end of the file", () => {
    const table = nameTable([en(1, "Broken"), en(1, "Whole")]);
    // The first record's string offset points far beyond the file.
    new DataView(table.buffer).setUint16(6 + 10, 0xff00);
    const font = sfnt([["name", table]]);
    expect(parseFontMetadata(font, "x.ttf").family).toBe("Whole");
  });

  it("never throws on random bytes", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    let seed = 7;
    for (let round = 0; round < 300; round++) {
      const base = fontWithNames([en(1, "Fuzz"), en(4, "Fuzz Regular")]);
      for (let k = 0; k < 6; k++) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        base[seed % base.length] = seed >>> 24;
      }
      const cut = base.subarray(0, 32 + (seed % (base.length - 32)));
      const meta = parseFontMetadata(cut, "fuzz.ttf");
      expect(meta.family.length).toBeGreaterThan(0);
    }
    warn.mockRestore();
  });
});

describe("isFontData", () => {
  const woff = (signature: string, size: number, stated = size) => {
    const f = new Uint8Array(size);
    for (let i = 0; i < 4; i++) f[i] = signature.charCodeAt(i);
    new DataView(f.buffer).setUint32(8, stated);
    return f;
  };
  const text = (t: string) => new TextEncoder().encode(t);
  it.each([
    ["a TrueType font", sfnt([["cmap", new Uint8Array(8)]]), true],
    ["an OpenType font", fontWithNames([en(1, "X")], "OTTO"), true],
    ["a collection", collection([[en(1, "A")], [en(1, "B")]]), true],
    ["a WOFF file of its stated length", woff("wOFF", 60), true],
    ["a WOFF2 file of its stated length", woff("wOF2", 64), true],
    ["a WOFF file cut short", woff("wOFF", 60, 900), false],
    ["an HTML error page", text("<!DOCTYPE html><html><body>Not found</body></html>"), false],
    ["a JSON error", text('{"error":"rate limited"}'), false],
    ["no bytes", new Uint8Array(0), false],
    ["a font's signature alone", Uint8Array.from([0, 1, 0, 0]), false],
    ["a directory of no tables", Uint8Array.from([0, 1, 0, 0, ...new Array(12).fill(0)]), false],
    ["a directory claiming more tables than the bytes hold", (() => {
      const f = sfnt([["cmap", new Uint8Array(8)]]);
      new DataView(f.buffer).setUint16(4, 60000);
      return f;
    })(), false],
  ])("%s: %s", (_, bytes, expected) => {
    expect(isFontData(bytes)).toBe(expected);
  });
});
