import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "@app/shell/fake/FakeShell";
import { readDir } from "@app/shell/fs";
import { forgetDataFolder, initStoragePath } from "@app/library/paths";
import { useEditorStateStore, type EngineInstance } from "@app/stores/editorState";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { fontWithNames, sfnt } from "./fontFixtures";
import {
  downloadPresetFont,
  importFontFile,
  isFontInstalled,
  listInstalledFontIds,
  removeFont,
  scanCustomFonts,
  invalidateCustomFontCache,
  presetFonts,
} from "./localFonts";
import {
  findFontConfig,
  fontMatchesLanguage,
  forgetFontState,
  getInlineFontFace,
  restoreMapFont,
  switchMapFont,
} from "./cjkFonts";

const toastError = vi.hoisted(() => vi.fn());
vi.mock("@app/start/toast", () => ({ toast: { error: toastError, success: vi.fn(), info: vi.fn() }, toastError: vi.fn() }));

const DATA = "/data/zt";
const FONTS = `${DATA}/fonts`;
const named = (family: string, full?: string) =>
  fontWithNames([{ nameId: 1, text: family }, ...(full ? [{ nameId: 4, text: full }] : [])]);
const caveat = presetFonts.find((f) => f.id === "caveat")!;
const kalam = presetFonts.find((f) => f.id === "kalam")!;

let shell: FakeShell;
const faces: string[] = [];

class FakeFontFace {
  constructor(readonly family: string, readonly source: string) {}
  load() {
    if (this.source.includes("broken")) return Promise.reject(new Error("A network error occurred."));
    faces.push(this.family);
    return Promise.resolve(this);
  }
}

function engine(meta: Record<string, string> = {}): EngineInstance {
  const container = document.createElement("div");
  return { container, map: container, nodes: container, lines: container, nodeData: { id: "r", topic: "r" }, meta, linkDiv: vi.fn() } as unknown as EngineInstance;
}

beforeEach(async () => {
  forgetDataFolder();
  forgetFontState();
  invalidateCustomFontCache();
  faces.length = 0;
  toastError.mockReset();
  shell = installFakeShell({ storagePath: DATA });
  shell.fs.mkdir(DATA, true);
  await initStoragePath();
  vi.stubGlobal("FontFace", FakeFontFace);
  Object.defineProperty(document, "fonts", { configurable: true, value: { add: vi.fn(), ready: Promise.resolve() } });
  useEditorStateStore.setState({ currentFont: "default", isUnsaved: false });
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("the fonts folder", () => {
  it("lists custom fonts by extension (any case), skipping preset files, other files and folders, sorted by label", async () => {
    shell.writeFile(`${FONTS}/zeta.TTF`, named("Zeta Sans", "Zeta Sans Bold"));
    shell.writeFile(`${FONTS}/alpha.otf`, named("Alpha"));
    shell.writeFile(`${FONTS}/broken.woff2`, new Uint8Array(10));
    shell.writeFile(`${FONTS}/font.eot`, named("Eot"));
    shell.writeFile(`${FONTS}/noext`, named("None"));
    shell.writeFile(`${FONTS}/caveat.TTF`, new Uint8Array(100));
    shell.fs.mkdir(`${FONTS}/x.ttf`, true);
    const fonts = await scanCustomFonts();
    expect(fonts.map((f) => [f.id, f.label, f.family, f.ext])).toEqual([
      ["custom:alpha.otf", "Alpha", "Alpha", "otf"],
      ["custom:broken.woff2", "broken", "broken", "woff2"],
      ["custom:zeta.TTF", "Zeta Sans Bold", "Zeta Sans", "ttf"],
    ]);
    // cached until forced
    shell.writeFile(`${FONTS}/beta.ttf`, named("Beta"));
    expect((await scanCustomFonts()).length).toBe(3);
    expect((await scanCustomFonts(true)).length).toBe(4);
  });

  it("counts a preset installed only when its file is not empty; custom files count whatever their size", async () => {
    shell.writeFile(`${FONTS}/Kalam-Regular.ttf`, new Uint8Array(0));
    shell.writeFile(`${FONTS}/caveat.TTF`, new Uint8Array(64));
    shell.writeFile(`${FONTS}/empty.ttf`, new Uint8Array(0));
    expect(await isFontInstalled(kalam)).toBe(false);
    expect(await listInstalledFontIds(true)).toEqual(["caveat", "custom:empty.ttf"]);
  });

  it.each([
    ["no fonts folder", () => shell.fs.remove(FONTS, true)],
    ["an empty folder", () => undefined],
    ["exact names, another letter case, an empty file, a folder and a custom font", () => {
      shell.writeFile(`${FONTS}/Kalam-Regular.ttf`, new Uint8Array(8));
      shell.writeFile(`${FONTS}/caveat.TTF`, new Uint8Array(64));
      shell.writeFile(`${FONTS}/yozai-regular.TTF`, new Uint8Array(0));
      shell.fs.mkdir(`${FONTS}/KleeOne-Regular.ttf`, true);
      shell.writeFile(`${FONTS}/mine.otf`, named("Mine"));
    }],
  ])("lists with one look at the folder the presets that each one's own check finds: %s", async (_name, arrange) => {
    shell.fs.mkdir(FONTS, true);
    arrange();
    const expected: string[] = [];
    for (const preset of presetFonts) if (await isFontInstalled(preset)) expected.push(preset.id);
    const filesInFolder = shell.fs.exists(FONTS) ? (await readDir(`${FONTS}`)).length : 0;
    const since = shell.calls.length;
    const ids = await listInstalledFontIds(true);
    const presetIds = new Set(presetFonts.map((f) => f.id));
    expect(ids.filter((id) => presetIds.has(id))).toEqual(expected);
    // One listing for the presets and at most a stat per file in the folder; no look per preset
    // (the custom scan's own listing and folder check besides).
    const made = shell.calls.slice(since).map((c) => c.command);
    expect(made.filter((c) => c === "plugin:fs|read_dir").length).toBeLessThanOrEqual(2);
    expect(made.filter((c) => c === "plugin:fs|exists").length).toBeLessThanOrEqual(1);
    expect(made.filter((c) => c === "plugin:fs|stat").length).toBeLessThanOrEqual(filesInFolder);
  });

  it("downloads a preset through the HTTP client with progress, and through the proxy when enabled", async () => {
    const body = new Uint8Array(1000).fill(3);
    body.set(sfnt([]).subarray(0, 28));
    const seen: unknown[] = [];
    shell.register("plugin:http|fetch", (a) => {
      seen.push(a.proxy);
      return 1;
    });
    shell.register("plugin:http|fetch_send", () => ({ status: 200, statusText: "OK", url: caveat.downloadUrl, headers: [["content-length", "1000"]], rid: 1 }));
    let reads = 0;
    shell.register("plugin:http|fetch_read_body", () => {
      reads++;
      if (reads > 3) return { data: "", done: true };
      const part = reads === 1 ? body.subarray(0, 333) : reads === 2 ? body.subarray(333, 665) : body.subarray(665);
      return { data: btoa(String.fromCharCode(...part)), done: false };
    });
    useUserSettingsStore.setState({ proxyEnabled: true, proxy: "http://127.0.0.1:8080" });
    const progress: number[] = [];
    await downloadPresetFont(caveat, (p) => progress.push(p.percent));
    expect(progress).toEqual([33, 67, 100]);
    expect(seen).toEqual([{ all: "http://127.0.0.1:8080" }]);
    expect(shell.fs.readFile(`${FONTS}/Caveat.ttf`).length).toBe(1000);
    expect(await isFontInstalled(caveat)).toBe(true);
    useUserSettingsStore.setState({ proxyEnabled: false, proxy: "" });
  });

  it("reports percent 0 without a length, and fails on a bad status or a missing source without writing", async () => {
    shell.register("plugin:http|fetch", () => 1);
    let status = 200;
    shell.register("plugin:http|fetch_send", () => ({ status, statusText: status === 200 ? "OK" : "Not Found", url: "", headers: [], rid: 1 }));
    let reads = 0;
    // Two parts: a font's table directory, then the rest of it.
    const parts = [sfnt([]).subarray(0, 28), sfnt([]).subarray(28)];
    shell.register("plugin:http|fetch_read_body", () => (++reads % 3 === 0 ? { data: "", done: true } : { data: btoa(String.fromCharCode(...parts[(reads % 3) - 1])), done: false }));
    shell.register("plugin:http|fetch_cancel", () => null);
    const progress: number[] = [];
    await downloadPresetFont(kalam, (p) => progress.push(p.percent));
    expect(progress).toEqual([0, 0]);
    status = 404;
    await expect(downloadPresetFont(caveat)).rejects.toThrow("Download failed with status 404: Not Found");
    expect(shell.fs.exists(`${FONTS}/Caveat.ttf`)).toBe(false);
    await expect(downloadPresetFont({ ...caveat, downloadUrl: undefined })).rejects.toThrow('Font "Caveat" does not have a download URL configured.');
  });

  it("imports a picked file; a file named like a preset installs the preset and answers null", async () => {
    shell.writeFile("/home/tester/Downloads/My Hand.ttf", named("My Hand"));
    shell.writeFile("/home/tester/Downloads/caveat.TTF", named("Caveat"));
    const picks = ["/home/tester/Downloads/My Hand.ttf", "/home/tester/Downloads/caveat.TTF", null];
    const filters: unknown[] = [];
    shell.register("plugin:dialog|open", (a) => {
      filters.push((a.options as { filters: unknown }).filters);
      return picks.shift();
    });
    expect(await importFontFile()).toMatchObject({ id: "custom:My Hand.ttf", family: "My Hand" });
    expect(filters[0]).toEqual([{ name: "Font Files (*.ttf, *.otf, *.woff, *.woff2, *.ttc)", extensions: ["ttf", "otf", "woff", "woff2", "ttc"] }]);
    expect(await importFontFile()).toBeNull();
    expect(await isFontInstalled(caveat)).toBe(true);
    expect(await importFontFile()).toBeNull();
    await removeFont((await findFontConfig("custom:My Hand.ttf"))!);
    expect(shell.fs.exists(`${FONTS}/My Hand.ttf`)).toBe(false);
    expect(await scanCustomFonts()).toEqual([]);
  });
});

describe("lookup and use", () => {
  it.each([
    ["zh-TW", "chenyuluoyan_thin", true],
    ["zh-TW", "zcool_kuaile", false],
    ["en-GB", "kalam", true],
    ["ZH-tw", "jf_open_huninn", true],
    ["zh-CN", "zcool_kuaile", false],
    ["de", "gowun_dodum", false],
  ])("fontMatchesLanguage(%s, %s) is %s", (lang, id, expected) => {
    expect(fontMatchesLanguage(presetFonts.find((f) => f.id === id)!, lang)).toBe(expected);
  });

  it("finds a bare file name in the folder but never a path outside it", async () => {
    shell.writeFile(`${FONTS}/hand.ttf`, named("Hand"));
    shell.writeFile(`${DATA}/secret.ttf`, named("Secret"));
    await scanCustomFonts();
    shell.writeFile(`${FONTS}/late.ttf`, named("Late"));
    expect(await findFontConfig("late.ttf")).toMatchObject({ id: "custom:late.ttf", family: "Late", ext: "ttf" });
    for (const id of ["custom:../secret.ttf", "../secret.ttf", "custom:..\\secret.ttf", "custom:sub/x.ttf", "custom:..", "."]) {
      expect(await findFontConfig(id)).toBeNull();
    }
    expect(await findFontConfig("default")).toBeNull();
  });

  it("switches to a font, stores its custom id, loads its face once, and redraws lines", async () => {
    shell.writeFile(`${FONTS}/hand.ttf`, named("Hand"));
    const zti = engine();
    await switchMapFont(zti, "hand.ttf");
    expect(zti.meta).toEqual({ fontFamily: "custom:hand.ttf" });
    expect(zti.container.style.fontFamily).toContain("Hand");
    expect(useEditorStateStore.getState()).toMatchObject({ currentFont: "custom:hand.ttf", isUnsaved: true });
    await switchMapFont(zti, "custom:hand.ttf");
    expect(faces).toEqual(["Hand"]);
    await new Promise((r) => setTimeout(r, 40));
    expect(zti.linkDiv).toHaveBeenCalled();
  });

  it("keeps the previous font when the preset is not installed, with the map still unsaved", async () => {
    const zti = engine({ fontFamily: "custom:old.ttf" });
    await switchMapFont(zti, "kalam");
    expect(toastError).toHaveBeenCalledWith('Font "Kalam" is not installed locally.');
    expect(zti.meta).toEqual({ fontFamily: "custom:old.ttf" });
    expect(useEditorStateStore.getState()).toMatchObject({ currentFont: "custom:old.ttf", isUnsaved: true });
  });

  it("an id matching no font changes nothing; default clears the font and marks unsaved", async () => {
    const zti = engine({ fontFamily: "kalam" });
    await switchMapFont(zti, "custom:nothing.ttf");
    expect(toastError).toHaveBeenCalledWith("Font not found: custom:nothing.ttf");
    expect(zti.meta).toEqual({ fontFamily: "kalam" });
    expect(useEditorStateStore.getState().isUnsaved).toBe(false);
    await switchMapFont(zti, "default");
    expect(zti.meta).toEqual({});
    expect(useEditorStateStore.getState()).toMatchObject({ currentFont: "default", isUnsaved: true });
  });

  it("restores a stored font without marking unsaved; a missing file keeps the id and the engine's fonts", async () => {
    shell.writeFile(`${FONTS}/hand.ttf`, named("Hand"));
    const zti = engine();
    await restoreMapFont(zti, "hand.ttf");
    expect(zti.meta).toEqual({ fontFamily: "hand.ttf" });
    expect(zti.container.style.fontFamily).toContain("Hand");
    const other = engine({ fontFamily: "kalam" });
    await restoreMapFont(other);
    expect(other.meta).toEqual({ fontFamily: "kalam" });
    expect(other.container.style.fontFamily).toBe("");
    expect(useEditorStateStore.getState()).toMatchObject({ currentFont: "kalam", isUnsaved: false });
    await restoreMapFont(engine(), "kalam", false);
    expect(useEditorStateStore.getState().currentFont).toBe("kalam");
  });

  it("inlines a font as base64 and keeps only the last two", async () => {
    for (const n of ["a", "b", "c"]) shell.writeFile(`${FONTS}/${n}.woff2`, named(n.toUpperCase()));
    const reads = () => shell.calls.filter((c) => c.command === "plugin:fs|read_file").length;
    const a = await getInlineFontFace("custom:a.woff2");
    expect(a).toMatch(/^@font-face\{font-family:'A';src:url\(data:font\/woff2;base64,[A-Za-z0-9+/=]+\)\}$/);
    await getInlineFontFace("custom:b.woff2");
    const before = reads();
    await getInlineFontFace("custom:a.woff2");
    expect(reads()).toBe(before);
    await getInlineFontFace("custom:c.woff2");
    await getInlineFontFace("custom:a.woff2");
    expect(reads()).toBeGreaterThan(before);
    expect(await getInlineFontFace("kalam")).toBeNull();
    expect(await getInlineFontFace("default")).toBeNull();
  });
});
