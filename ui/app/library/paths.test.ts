import { beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, type FakeShell } from "@app/shell/fake/FakeShell";
import { BaseDirectory } from "@app/shell/baseDir";
import {
  assetUrlToImagePath,
  dataFsOptions,
  dataPath,
  ensureLibraryFolders,
  forgetDataFolder,
  getAppLogDir,
  getStorageRoot,
  guessImageExt,
  hashString,
  initStoragePath,
  isAssetUrl,
  isLocalImage,
  resolveDataFolder,
  resolveLocalImageUrl,
  saveMapImage,
  setAppDataDir,
  sha256Hex,
} from "./paths";

let shell: FakeShell;
const APPDATA = "/home/tester/.local/share/com.halvern.zentrove";

async function start(storagePath: string | null) {
  forgetDataFolder();
  shell = installFakeShell({ storagePath });
  await initStoragePath();
}

describe("the data folder", () => {
  it("trims the configured folder and names files absolutely under it", async () => {
    await start("  /srv/maps  ");
    expect(getStorageRoot()).toBe("/srv/maps");
    expect(dataPath("maps/1-abc")).toBe("/srv/maps/maps/1-abc");
    expect(dataPath("")).toBe("/srv/maps/");
    expect(dataFsOptions()).toEqual({});
    expect(dataFsOptions({ recursive: true })).toEqual({ recursive: true });
    expect(await resolveDataFolder()).toBe("/srv/maps");
  });

  it.each([null, "", "   "])("uses the application data folder for the answer %j", async (answer) => {
    await start(answer);
    expect(getStorageRoot()).toBeNull();
    expect(dataPath("maps/1-abc")).toBe("maps/1-abc");
    expect(dataPath("")).toBe("");
    expect(dataFsOptions()).toEqual({ baseDir: BaseDirectory.AppData });
    expect(await resolveDataFolder()).toBe(APPDATA);
  });

  it("falls back to the application data folder when the core fails", async () => {
    forgetDataFolder();
    shell = installFakeShell();
    shell.register("get_storage_path", () => {
      throw new Error("config unreadable");
    });
    await initStoragePath();
    expect(getStorageRoot()).toBeNull();
  });

  it("creates the data folder and its three folders, each only when missing", async () => {
    await start("/srv/new/data");
    shell.fs.mkdir("/srv/new", true);
    await ensureLibraryFolders();
    for (const dir of ["", "/maps", "/trash", "/images"]) expect(shell.fs.exists(`/srv/new/data${dir}`)).toBe(true);
    await ensureLibraryFolders();
    expect(shell.calls.filter((c) => c.command === "plugin:fs|mkdir")).toHaveLength(4);
    await start(null);
    await ensureLibraryFolders();
    expect(shell.fs.exists(`${APPDATA}/maps`)).toBe(true);
  });

  it("resolves the log folder", async () => {
    await start(null);
    expect(await getAppLogDir()).toBe("/home/tester/.local/state/com.halvern.zentrove/logs");
  });
});

describe("image names", () => {
  it.each([
    ["abc", "17862"],
    ["", "0"],
  ])("hashString(%j) is %s", (text, hex) => expect(hashString(text)).toBe(hex));

  it("hashString wraps as a signed 32-bit value and answers its absolute value", () => {
    const text = "https://example.com/a-rather-long-image-url.png?x=1";
    let h = 0;
    for (const c of text) h = (h * 31 + c.charCodeAt(0)) | 0;
    expect(hashString(text)).toBe(Math.abs(h).toString(16));
  });

  it.each([
    ["PHOTO.PNG", "png"],
    ["https://x.test/a.webp?size=2", "webp"],
    ["pic.jpeg", "jpg"],
    ["a.png.gif", "png"],
    ["https://x.test/image", "jpg"],
    ["icon.svg", "svg"],
    ["anim.gif", "gif"],
  ])("guessImageExt(%j) is %s", (name, ext) => expect(guessImageExt(name)).toBe(ext));

  it("sha256Hex gives 64 lower-case hex digits", async () => {
    expect(await sha256Hex(new TextEncoder().encode("abc"))).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  });
});

describe("local-image URLs", () => {
  const winAsset = `https://asset.localhost/${encodeURIComponent("C:\\Users\\me\\AppData\\images\\1-ab\\pic.png")}`;
  it.each([
    [winAsset, "images/1-ab/pic.png"],
    [`asset://localhost/${encodeURIComponent("/data/images/pic.png")}`, null],
    ["asset://localhost/%E0%A4%A", null],
    [`asset://localhost/${encodeURIComponent("/data/images/../secret.png")}`, null],
    [`asset://localhost/${encodeURIComponent("/data/images/m/..")}`, null],
    [`asset://localhost/${encodeURIComponent("C:\\data\\images\\.\\x.png")}`, null],
  ])("assetUrlToImagePath(%j) is %j", (url, expected) => expect(assetUrlToImagePath(url)).toBe(expected));

  it.each([
    ["", false],
    [null, false],
    [undefined, false],
    ["local-image:images/a/b.png", true],
    ["asset://localhost/x", true],
    ["http://asset.localhost/x", true],
    ["https://example.com/a.png", false],
  ])("isLocalImage(%j) is %s", (url, expected) => expect(isLocalImage(url)).toBe(expected));

  it("resolves stored images under the current data folder", async () => {
    await start("/srv/maps");
    expect(resolveLocalImageUrl("local-image:images/m/p.png")).toBe(`asset://localhost/${encodeURIComponent("/srv/maps/images/m/p.png")}`);
    expect(resolveLocalImageUrl(winAsset)).toBe(`asset://localhost/${encodeURIComponent("/srv/maps/images/1-ab/pic.png")}`);
    expect(resolveLocalImageUrl("https://example.com/a.png")).toBe("https://example.com/a.png");
    expect(isAssetUrl(resolveLocalImageUrl("local-image:images/m/p.png"))).toBe(true);
  });

  it.each([
    "local-image:images/../../etc/passwd",
    "local-image:images/m/../../../home/me/.ssh/id_rsa",
    "local-image:../images/m/p.png",
    "local-image:images/m/sub/p.png",
    "local-image:images/./p.png",
    "local-image:/etc/passwd",
    "local-image:images//p.png",
  ])("keeps %j unresolved: it names no image of a map", async (url) => {
    await start("/srv/maps");
    expect(resolveLocalImageUrl(url)).toBe(url);
  });

  it("leaves the URL alone while no folder is known, and uses the application data folder once set", async () => {
    await start(null);
    expect(resolveLocalImageUrl("local-image:images/m/p.png")).toBe("local-image:images/m/p.png");
    expect(resolveLocalImageUrl("local-image:")).toBe("local-image:");
    setAppDataDir(APPDATA);
    expect(resolveLocalImageUrl("local-image:images/m/p.png")).toBe(`asset://localhost/${encodeURIComponent(`${APPDATA}/images/m/p.png`)}`);
  });
});

describe("saveMapImage", () => {
  beforeEach(async () => {
    await start("/srv/maps");
    shell.fs.mkdir("/srv/maps/images", true);
  });

  it("stores identical bytes once per map and answers the same URL", async () => {
    const bytes = new TextEncoder().encode("image-bytes");
    const first = await saveMapImage("1-aa", bytes, "/home/me/cat.PNG", "image/png");
    const again = await saveMapImage("1-aa", bytes, "other-name.png", "image/png");
    const other = await saveMapImage("2-bb", bytes, "cat.png", "image/png");
    expect(first).toBe(again);
    expect(first).toMatch(/^local-image:images\/1-aa\/[0-9a-f]{64}\.png$/);
    expect(other.replace("2-bb", "1-aa")).toBe(first);
    expect(shell.calls.filter((c) => c.command === "plugin:fs|write_file")).toHaveLength(2);
  });

  it("names a downloaded image by its URL and keeps the first copy", async () => {
    const url = "https://example.com/pic.webp?x=1";
    const a = await saveMapImage("1-aa", new Uint8Array([1]), url, "image/webp", true);
    const b = await saveMapImage("1-aa", new Uint8Array([2]), url, "image/webp", true);
    expect(a).toBe(`local-image:images/1-aa/${hashString(url)}.webp`);
    expect(b).toBe(a);
    expect([...shell.fs.readFile(`/srv/maps/images/1-aa/${hashString(url)}.webp`)]).toEqual([1]);
  });

  it("refuses a map id that is not a plain name", async () => {
    await expect(saveMapImage("../x", new Uint8Array([1]), "a.png")).rejects.toThrow("Invalid map id");
  });
});
