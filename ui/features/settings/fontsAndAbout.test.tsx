import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import i18next from "i18next";
import { installFakeShell, type FakeShell } from "@app/shell/fake/FakeShell";
import { forgetDataFolder, initStoragePath } from "@app/library/paths";
import { invalidateCustomFontCache, presetFonts } from "@app/fonts/localFonts";
import { fontWithNames, sfnt } from "@app/fonts/fontFixtures";
import { defaultUserSettings, useUserSettingsStore } from "@app/stores/userSettings";
import { initTranslations } from "@app/start/i18n";
import { toast } from "@app/start/toast";
import { FontSettings, customFontDetail, listedPresets, presetRowState } from "./FontSettings";
import { UpdateSection } from "./UpdateSection";
import { failureText, progressPercent } from "./useUpdateState";
import { updateFailure } from "@app/shell/updater";

const DATA = "/data/zt";
const FONTS = `${DATA}/fonts`;
const named = (family: string, full?: string) => fontWithNames([{ nameId: 1, text: family }, ...(full ? [{ nameId: 4, text: full }] : [])]);
const preset = (id: string) => presetFonts.find((f) => f.id === id)!;
/** What the About section says for each reason of a refusal. */
const said = {
  unreachable: "The update server could not be reached. Check the network connection (and the proxy in the settings) and try again.",
  untrusted: "The update was refused because its signature is not valid. Nothing was installed.",
  feed: "The update server sent release information that cannot be used. Nothing was installed.",
  install: "The update could not be installed because the program file could not be replaced.",
  failed: "The update failed. The program's log has the details.",
};

let shell: FakeShell;
let toasts: { kind: string; text: string }[];

beforeAll(async () => {
  installFakeShell();
  await initTranslations();
});

beforeEach(async () => {
  forgetDataFolder();
  invalidateCustomFontCache();
  shell = installFakeShell({ storagePath: DATA });
  shell.fs.mkdir(FONTS, true);
  await initStoragePath();
  useUserSettingsStore.setState({ ...defaultUserSettings, language: "en" });
  await i18next.changeLanguage("en");
  toasts = [];
  for (const kind of ["success", "error"] as const)
    vi.spyOn(toast, kind).mockImplementation((text: string) => {
      toasts.push({ kind, text });
      return 1;
    });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const presetRow = (id: string) => document.querySelector<HTMLElement>(`[data-testid="preset-fonts"] [data-font-id="${id}"]`);
const customRows = () => [...document.querySelectorAll<HTMLElement>('[data-testid="custom-fonts"] li')];
const presetIds = () => [...document.querySelectorAll<HTMLElement>('[data-testid="preset-fonts"] li')].map((li) => li.dataset.fontId);

/** A download source whose body the test hands out chunk by chunk. */
function scriptedSource(length: string | null) {
  const chunks: ((part: { data: string; done: boolean }) => void)[] = [];
  const seen: string[] = [];
  let first = true;
  shell.register("plugin:http|fetch", (a) => {
    seen.push(String(a.url));
    return 7;
  });
  shell.register("plugin:http|fetch_send", () => ({ status: 200, statusText: "OK", url: seen.at(-1), headers: length ? [["content-length", length]] : [], rid: 7 }));
  shell.register("plugin:http|fetch_read_body", () => new Promise((resolve) => chunks.push(resolve)));
  return {
    seen,
    // The first part begins with a font's table directory, so the whole is font-shaped.
    send: async (bytes: number) => {
      await waitFor(() => expect(chunks.length).toBeGreaterThan(0));
      const part = new Uint8Array(bytes).fill(0x78);
      if (first) part.set(sfnt([]).subarray(0, Math.min(bytes, 28)));
      first = false;
      chunks.shift()!({ data: btoa(String.fromCharCode(...part)), done: false });
    },
    /** A part of text (an error page) instead of font bytes. */
    sendText: async (text: string) => {
      await waitFor(() => expect(chunks.length).toBeGreaterThan(0));
      first = false;
      chunks.shift()!({ data: btoa(text), done: false });
    },
    end: async () => {
      await waitFor(() => expect(chunks.length).toBeGreaterThan(0));
      chunks.shift()!({ data: "", done: true });
    },
  };
}

describe("font rows", () => {
  it("picks each preset row's offer, the first that applies", () => {
    const caveat = preset("caveat");
    const downloads = new Map([["caveat", { percent: 5, loaded: 5, total: 100 }]]);
    expect(presetRowState(caveat, new Set(["caveat"]), downloads)).toBe("downloading");
    expect(presetRowState(caveat, new Set(["caveat"]), new Map())).toBe("installed");
    expect(presetRowState(caveat, new Set(), new Map())).toBe("download");
    expect(presetRowState({ ...caveat, downloadUrl: undefined }, new Set(), new Map())).toBe("onlineOnly");
  });

  it.each([
    ["family equal to the label: the file name only", { label: "Alpha", family: "Alpha" }, "alpha.otf"],
    ["empty family: the file name only", { label: "Alpha", family: "" }, "alpha.otf"],
    ["another family: file · Family: family", { label: "Zeta Bold", family: "Zeta" }, "alpha.otf · Family: Zeta"],
  ])("custom second line, %s", (_name, names, expected) => {
    expect(customFontDetail({ id: "custom:alpha.otf", fileName: "alpha.otf", ext: "otf", ...names }, "Family")).toBe(expected);
  });

  it("lists the presets of the language and every installed one", () => {
    expect(listedPresets("en", new Set()).map((p) => p.id)).toEqual(["patrick_hand", "kalam", "caveat"]);
    expect(listedPresets("en", new Set(["klee_one"])).map((p) => p.id)).toEqual(["klee_one", "patrick_hand", "kalam", "caveat"]);
    expect(listedPresets("ja", new Set()).map((p) => p.id)).toEqual(["cjkfonts_allseto", "zen_maru_gothic", "klee_one"]);
  });
});

describe("FontSettings", () => {
  it("shows both blocks from the folder: custom rows, installed, empty and foreign presets", async () => {
    shell.writeFile(`${FONTS}/alpha.otf`, named("Alpha"));
    shell.writeFile(`${FONTS}/zeta.ttf`, named("Zeta", "Zeta Bold"));
    shell.writeFile(`${FONTS}/Kalam-Regular.ttf`, new Uint8Array(64));
    shell.writeFile(`${FONTS}/Caveat.ttf`, new Uint8Array(0));
    // A preset of another language, under another letter case: that preset, not a custom font.
    shell.writeFile(`${FONTS}/kleeone-regular.TTF`, new Uint8Array(64));
    shell.writeFile(`${FONTS}/notes.txt`, "not a font");
    render(<FontSettings />);
    await waitFor(() => expect(customRows()).toHaveLength(2));
    expect(screen.getByTestId("custom-font-count").textContent).toBe("2");
    expect(customRows().map((r) => r.textContent)).toEqual(["Alphaalpha.otfReady", "Zeta Boldzeta.ttf · Family: ZetaReady"]);
    expect(presetIds()).toEqual(["klee_one", "patrick_hand", "kalam", "caveat"]);
    expect(presetRow("klee_one")!.dataset.state).toBe("installed");
    expect(within(presetRow("kalam")!).getByText("Installed")).toBeTruthy();
    expect(within(presetRow("kalam")!).getByTitle("Delete")).toBeTruthy();
    // A file of zero bytes is no installed preset.
    expect(within(presetRow("caveat")!).getByRole("button", { name: "Download" })).toBeTruthy();
  });

  it("shows the dashed box and 0 without custom fonts, and re-filters when the language changes", async () => {
    render(<FontSettings />);
    await waitFor(() => expect(screen.getByTestId("no-custom-fonts")).toBeTruthy());
    expect(screen.getByTestId("custom-font-count").textContent).toBe("0");
    expect(screen.getByText("No custom local fonts")).toBeTruthy();
    await act(() => i18next.changeLanguage("ja"));
    expect(presetIds()).toEqual(["cjkfonts_allseto", "zen_maru_gothic", "klee_one"]);
  });

  it("refreshes when the window regains focus; files of other kinds never show", async () => {
    render(<FontSettings />);
    await waitFor(() => expect(screen.getByTestId("no-custom-fonts")).toBeTruthy());
    shell.writeFile(`${FONTS}/dropped.woff2`, new Uint8Array(10));
    shell.writeFile(`${FONTS}/legacy.eot`, new Uint8Array(10));
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await waitFor(() => expect(customRows().map((r) => r.dataset.fontId)).toEqual(["custom:dropped.woff2"]));
  });

  it("downloads a preset with its percentage, then shows it installed", async () => {
    const source = scriptedSource("1000");
    render(<FontSettings />);
    await waitFor(() => expect(presetRow("caveat")).toBeTruthy());
    fireEvent.click(within(presetRow("caveat")!).getByRole("button", { name: "Download" }));
    await waitFor(() => expect(presetRow("caveat")!.textContent).toBe("CaveatCaveat0%"));
    expect(within(presetRow("caveat")!).getByRole("button").hasAttribute("disabled")).toBe(true);
    expect(source.seen).toEqual([preset("caveat").downloadUrl]);
    await source.send(333);
    await waitFor(() => expect(presetRow("caveat")!.textContent).toContain("33%"));
    await source.send(667);
    await waitFor(() => expect(presetRow("caveat")!.textContent).toContain("100%"));
    await source.end();
    await waitFor(() => expect(presetRow("caveat")!.dataset.state).toBe("installed"));
    expect(toasts).toEqual([{ kind: "success", text: "Font downloaded successfully and ready for use in mind maps" }]);
    expect(shell.fs.stat(`${FONTS}/Caveat.ttf`).size).toBe(1000);
  });

  it("stays at 0% while the source sends no length", async () => {
    const source = scriptedSource(null);
    render(<FontSettings />);
    await waitFor(() => expect(presetRow("kalam")).toBeTruthy());
    fireEvent.click(within(presetRow("kalam")!).getByRole("button", { name: "Download" }));
    await source.send(500);
    await source.send(500);
    await waitFor(() => expect(presetRow("kalam")!.textContent).toContain("0%"));
    await source.end();
    await waitFor(() => expect(presetRow("kalam")!.dataset.state).toBe("installed"));
  });

  it("a failed download shows the status message, leaves no file and offers the download again", async () => {
    shell.register("plugin:http|fetch", () => 3);
    shell.register("plugin:http|fetch_send", () => ({ status: 404, statusText: "Not Found", url: "x", headers: [], rid: 3 }));
    shell.register("plugin:http|fetch_cancel", () => null);
    render(<FontSettings />);
    await waitFor(() => expect(presetRow("caveat")).toBeTruthy());
    fireEvent.click(within(presetRow("caveat")!).getByRole("button", { name: "Download" }));
    await waitFor(() => expect(toasts).toEqual([{ kind: "error", text: "Download failed with status 404: Not Found" }]));
    await waitFor(() => expect(presetRow("caveat")!.dataset.state).toBe("download"));
    expect(shell.fs.exists(`${FONTS}/Caveat.ttf`)).toBe(false);
  });

  it("a source that answers a page instead of the font: the failure toast, no file, the download offered again", async () => {
    const source = scriptedSource("54");
    render(<FontSettings />);
    await waitFor(() => expect(presetRow("kalam")).toBeTruthy());
    fireEvent.click(within(presetRow("kalam")!).getByRole("button", { name: "Download" }));
    await source.sendText("<!DOCTYPE html><html><body>Rate limited</body></html>\n");
    await source.end();
    await waitFor(() => expect(toasts).toEqual([{ kind: "error", text: i18next.t("settings.fonts.downloadNotAFont") }]));
    await waitFor(() => expect(presetRow("kalam")!.dataset.state).toBe("download"));
    expect(shell.fs.exists(`${FONTS}/Kalam-Regular.ttf`)).toBe(false);
    expect(shell.fs.exists(`${FONTS}/Kalam-Regular.ttf.part`)).toBe(false);
    const logged = shell.calls.filter((c) => c.command === "plugin:log|log").map((c) => String(c.args.message));
    expect(logged.some((m) => m.includes("kalam") && m.includes("no font file"))).toBe(true);
  });

  it.each([
    ["the request cannot go out", "send"],
    ["the connection breaks off mid-way", "body"],
  ])("a source that cannot be reached (%s) is told in the user's words, its transport text only in the log", async (_name, where) => {
    const transport = "error sending request for url (https://fonts.example/caveat.ttf): Could not resolve host: fonts.example";
    shell.register("plugin:http|fetch", () => 4);
    shell.register("plugin:http|fetch_send", () => {
      if (where === "send") throw transport;
      return { status: 200, statusText: "OK", url: "x", headers: [["content-length", "100"]], rid: 4 };
    });
    shell.register("plugin:http|fetch_read_body", () => {
      throw transport;
    });
    render(<FontSettings />);
    await waitFor(() => expect(presetRow("caveat")).toBeTruthy());
    fireEvent.click(within(presetRow("caveat")!).getByRole("button", { name: "Download" }));
    await waitFor(() => expect(toasts).toHaveLength(1));
    expect(toasts[0]).toEqual({ kind: "error", text: i18next.t("settings.fonts.downloadNetworkFailed") });
    expect(toasts[0].text).toContain("Import Font");
    const logged = shell.calls.filter((c) => c.command === "plugin:log|log").map((c) => String(c.args.message));
    expect(logged.some((m) => m.includes(transport) && m.includes("caveat"))).toBe(true);
    await waitFor(() => expect(presetRow("caveat")!.dataset.state).toBe("download"));
    expect(shell.fs.exists(`${FONTS}/Caveat.ttf`)).toBe(false);
    // In every language: the German table's own text, never the transport's.
    await i18next.changeLanguage("de");
    toasts = [];
    fireEvent.click(within(presetRow("caveat")!).getByRole("button", { name: i18next.t("common.download") }));
    await waitFor(() => expect(toasts).toEqual([{ kind: "error", text: i18next.t("settings.fonts.downloadNetworkFailed") }]));
    expect(toasts[0].text).not.toContain("Could not resolve host");
  });

  it("imports a picked file with a success toast; a preset's file name or a cancel shows nothing", async () => {
    shell.writeFile("/home/tester/Fancy.otf", named("Fancy Sans"));
    shell.writeFile("/home/tester/caveat.ttf", named("Caveat"));
    shell.scriptDialog("open", "/home/tester/Fancy.otf", "/home/tester/caveat.ttf", null);
    render(<FontSettings />);
    await waitFor(() => expect(screen.getByTestId("no-custom-fonts")).toBeTruthy());
    const importButton = screen.getByRole("button", { name: "Import Font" });
    fireEvent.click(importButton);
    await waitFor(() => expect(customRows().map((r) => r.dataset.fontId)).toEqual(["custom:Fancy.otf"]));
    expect(toasts).toEqual([{ kind: "success", text: "Font imported successfully: Fancy Sans" }]);
    fireEvent.click(importButton);
    await waitFor(() => expect(shell.dialogs).toHaveLength(2));
    fireEvent.click(importButton);
    await waitFor(() => expect(shell.dialogs).toHaveLength(3));
    await act(async () => undefined);
    expect(toasts).toHaveLength(1);
  });

  it("refuses to import a file that only carries a font's extension", async () => {
    shell.writeFile("/home/tester/Fake.ttf", new TextEncoder().encode("<html>not a font</html>"));
    shell.scriptDialog("open", "/home/tester/Fake.ttf");
    render(<FontSettings />);
    await waitFor(() => expect(screen.getByTestId("no-custom-fonts")).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "Import Font" }));
    await waitFor(() => expect(toasts).toEqual([{ kind: "error", text: "Fake.ttf is not a font file and was not imported." }]));
    expect(shell.fs.exists(`${FONTS}/Fake.ttf`)).toBe(false);
    expect(screen.getByTestId("no-custom-fonts")).toBeTruthy();
  });

  it("reports a failed import, deletion and folder opening with their toasts", async () => {
    shell.writeFile(`${FONTS}/alpha.otf`, named("Alpha"));
    shell.scriptDialog("open", "/home/tester/missing.ttf");
    render(<FontSettings />);
    await waitFor(() => expect(customRows()).toHaveLength(1));
    fireEvent.click(screen.getByRole("button", { name: "Import Font" }));
    await waitFor(() => expect(toasts.at(-1)?.kind).toBe("error"));
    shell.failNext("plugin:fs|remove", "alpha.otf", "permission denied");
    fireEvent.click(within(customRows()[0]).getByTitle("Delete"));
    await waitFor(() => expect(toasts.at(-1)).toEqual({ kind: "error", text: "Failed to delete font" }));
    shell.failNext("open_folder", "fonts", "no file browser");
    fireEvent.click(screen.getByRole("button", { name: "Open Fonts Folder" }));
    await waitFor(() => expect(toasts.at(-1)).toEqual({ kind: "error", text: "Failed to open fonts folder" }));
    fireEvent.click(within(customRows()[0]).getByTitle("Delete"));
    await waitFor(() => expect(screen.getByTestId("no-custom-fonts")).toBeTruthy());
    expect(toasts.at(-1)).toEqual({ kind: "success", text: "Font deleted" });
    expect(shell.fs.exists(`${FONTS}/alpha.otf`)).toBe(false);
  });
});

describe("update state", () => {
  it.each([
    [[30, 30, 40], 100, [30, 60, 100]],
    [[1, 1], 3, [33, 67]],
    [[50, 50], 0, [0, 0]],
    [[50, 50], undefined, [0, 0]],
  ])("chunks %j of %s bytes show %j", (chunks, length, expected) => {
    let received = 0;
    expect(chunks.map((c) => progressPercent((received += c), length))).toEqual(expected);
  });

  it.each([
    [updateFailure("untrusted: the release manifest is not trusted: signature mismatch"), said.untrusted],
    [updateFailure("unreachable: error sending request for url (https://releases.example/latest.json): Could not resolve host"), said.unreachable],
    [updateFailure("invalid-feed: the release manifest has no version"), said.feed],
    [updateFailure("install: cannot install the update into /opt/zentrove: Permission denied"), said.install],
    [updateFailure("no update with id 3"), said.failed],
    [new Error("boom"), said.failed],
    [{ code: 7 }, said.failed],
    ["", said.failed],
    [undefined, said.failed],
  ])("a failure %j reads %j", (error, text) => expect(failureText(error)).toBe(text));
});

describe("UpdateSection", () => {
  const status = () => screen.getByTestId("update-status").textContent;
  const button = () => screen.getByTestId("update-button") as HTMLButtonElement;

  it("shows the version and that it is up to date before any check; a feed with nothing newer keeps that", async () => {
    render(<UpdateSection />);
    await waitFor(() => expect(screen.getByTestId("app-version").textContent).toBe("Version 1.11.2"));
    expect(status()).toBe("You're up to date!");
    expect(button().textContent).toBe("Check for Updates");
    fireEvent.click(button());
    await waitFor(() => expect(shell.calls.some((c) => c.command === "plugin:updater|check")).toBe(true));
    await waitFor(() => expect(button().disabled).toBe(false));
    expect(status()).toBe("You're up to date!");
    expect(screen.queryByTestId("update-available")).toBeNull();
  });

  it.each([
    ["switch on, empty address: no options", true, "", {}],
    ["switch on with an address: that address", true, "http://127.0.0.1:3128", { proxy: "http://127.0.0.1:3128" }],
    ["switch off: no options", false, "http://127.0.0.1:3128", {}],
  ])("check proxy, %s", async (_name, proxyEnabled, proxy, expected) => {
    useUserSettingsStore.setState({ proxyEnabled, proxy });
    render(<UpdateSection />);
    fireEvent.click(button());
    await waitFor(() => expect(shell.calls.find((c) => c.command === "plugin:updater|check")?.args).toEqual(expected));
  });

  it("offers release 9.9.9 and installs it with progress 30 %, 60 %, 100 %", async () => {
    shell.update = { version: "9.9.9" };
    const steps: (() => void)[] = [];
    const step = () => new Promise<void>((resolve) => steps.push(resolve));
    shell.register("plugin:updater|download_and_install", async (a) => {
      const send = (event: string, data?: unknown) => shell.emitToPage("updater://download-progress", { rid: a.rid, event, ...(data ? { data } : {}) });
      send("Started", { contentLength: 100 });
      for (const n of [30, 30, 40]) {
        await step();
        send("Progress", { chunkLength: n });
      }
      await step();
      send("Finished");
      await step();
      return null;
    });
    render(<UpdateSection />);
    fireEvent.click(button());
    await waitFor(() => expect(status()).toBe("Latest Version: 9.9.9"));
    expect(screen.getByTestId("update-available").textContent).toBe("Update Available");
    expect(button().textContent).toBe("Update and Restart");
    expect(button().className).toContain("bg-primary");
    fireEvent.click(button());
    await waitFor(() => expect(button().textContent).toBe("Downloading update..."));
    expect(button().disabled).toBe(true);
    const percent = () => screen.getByTestId("update-percent").textContent;
    expect(percent()).toBe("0%");
    for (const expected of ["30%", "60%", "100%"]) {
      await waitFor(() => expect(steps.length).toBe(1));
      act(() => steps.shift()!());
      await waitFor(() => expect(percent()).toBe(expected));
    }
    await waitFor(() => expect(steps.length).toBe(1));
    act(() => steps.shift()!());
    await waitFor(() => expect(button().textContent).toBe("Installing update..."));
    expect(screen.getByTestId("update-progress").textContent).toContain("Installing update...");
    await waitFor(() => expect(steps.length).toBe(1));
    act(() => steps.shift()!());
  });

  it("a download that announces no length shows 0 % until it finishes, then 100 %", async () => {
    shell.update = { version: "9.9.9", size: 0, chunks: 2 };
    const seen: string[] = [];
    shell.register("plugin:updater|download_and_install", async (a) => {
      const send = (event: string, data?: unknown) => shell.emitToPage("updater://download-progress", { rid: a.rid, event, ...(data ? { data } : {}) });
      send("Started", { contentLength: null });
      send("Progress", { chunkLength: 40 });
      await new Promise((r) => setTimeout(r, 10));
      seen.push(screen.getByTestId("update-percent").textContent ?? "");
      send("Finished");
      await new Promise((r) => setTimeout(r, 10));
      seen.push(screen.getByTestId("update-percent").textContent ?? "");
      return null;
    });
    render(<UpdateSection />);
    fireEvent.click(button());
    await waitFor(() => expect(button().textContent).toBe("Update and Restart"));
    fireEvent.click(button());
    await waitFor(() => expect(seen).toEqual(["0%", "100%"]));
  });

  it.each([
    ["the feed cannot be reached", "unreachable: error sending request for url (http://127.0.0.1:9/latest.json): Connection refused", said.unreachable],
    ["its signature does not hold", "untrusted: the release manifest is not trusted: the signature does not match", said.untrusted],
    ["the feed cannot be used", "invalid-feed: the release manifest has no version", said.feed],
  ])("a check that fails because %s says so in the row, never up to date; its detail in the log; usable again", async (_name, refusal, text) => {
    shell.failNext("plugin:updater|check", "", refusal);
    render(<UpdateSection />);
    fireEvent.click(button());
    await waitFor(() => expect(screen.getByTestId("update-error").textContent).toBe(text));
    expect(status()).toBe("Could not check for updates");
    expect(status()).not.toBe("You're up to date!");
    expect(screen.getByTestId("update-badge").dataset.phase).toBe("checkFailed");
    const logged = shell.calls.filter((c) => c.command === "plugin:log|log").map((c) => String(c.args.message));
    expect(logged).toContain(`Failed to check for updates: ${refusal.slice(refusal.indexOf(": ") + 2)}`);
    expect(button().disabled).toBe(false);
    expect(button().textContent).toBe("Check for Updates");
    // A check that then finds nothing newer is up to date again.
    fireEvent.click(button());
    await waitFor(() => expect(status()).toBe("You're up to date!"));
    expect(screen.queryByTestId("update-error")).toBeNull();
  });

  it("a failed installation returns to the offer with its error; a failed version request leaves the version empty", async () => {
    shell.failNext("plugin:app|version", "", "no version");
    shell.update = { version: "9.9.9", failWith: "untrusted: the downloaded update is not trusted: bad signature" };
    render(<UpdateSection />);
    fireEvent.click(button());
    await waitFor(() => expect(button().textContent).toBe("Update and Restart"));
    expect(screen.getByTestId("app-version").textContent).toBe("Version ");
    fireEvent.click(button());
    await waitFor(() => expect(screen.getByTestId("update-error").textContent).toBe(said.untrusted));
    expect(status()).toBe("Latest Version: 9.9.9");
    expect(shell.calls.some((c) => c.command === "plugin:log|log" && String(c.args.message).endsWith("the downloaded update is not trusted: bad signature"))).toBe(true);
    expect(button().textContent).toBe("Update and Restart");
    expect(button().disabled).toBe(false);
    expect(screen.queryByTestId("update-progress")).toBeNull();
  });
});
