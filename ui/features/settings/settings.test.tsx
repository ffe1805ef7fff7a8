import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { installFakeShell, type FakeShell } from "@app/shell/fake/FakeShell";
import { useUserSettingsStore, defaultUserSettings } from "@app/stores/userSettings";
import { initTranslations } from "@app/start/i18n";
import { ThemeProvider } from "@app/start/theme";
import { toast } from "@app/start/toast";
import { activeSectionFor, settingsSections, withoutTrailingSeparators, type ScrollMeasure } from "./sections";
import {
  autoSyncAtStart,
  completionText,
  parsePastedS3Config,
  progressText,
  runS3Sync,
  s3ConfigClipboardText,
  s3ConfigFromSettings,
  syncWithProgressToast,
  type SyncResult,
} from "./s3Sync";
import { copyS3Config, pasteS3Config, S3SettingsForm } from "./S3SettingsForm";
import { reloader, StorageSettings } from "./StorageSettings";
import { LanguageSettings } from "./GeneralSections";

let shell: FakeShell;
let clipboard: string;
let toasts: { kind: string; text: string; id?: string | number; className?: string; description?: ReactNode }[];

beforeAll(async () => {
  installFakeShell();
  await initTranslations();
});

beforeEach(async () => {
  shell = installFakeShell({ storagePath: "/data/zt" });
  shell.fs.mkdir("/data", true);
  const { initStoragePath, ensureLibraryFolders } = await import("@app/library/paths");
  await initStoragePath();
  await ensureLibraryFolders();
  localStorage.clear();
  useUserSettingsStore.setState({ ...defaultUserSettings, language: "en" });
  clipboard = "";
  shell.register("plugin:clipboard-manager|write_text", (a) => {
    clipboard = String(a.text);
    return null;
  });
  shell.register("plugin:clipboard-manager|read_text", () => clipboard);
  toasts = [];
  let next = 0;
  for (const kind of ["success", "error", "warning", "info", "loading"] as const) {
    vi.spyOn(toast, kind).mockImplementation((text: string, o?: { id?: string | number; className?: string; description?: ReactNode }) => {
      toasts.push({ kind, text, id: o?.id, className: o?.className, ...(o?.description === undefined ? {} : { description: o.description }) });
      return o?.id ?? `t${next++}`;
    });
  }
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("section following", () => {
  const at = (tops: (number | null)[], scroll: Partial<ScrollMeasure> = {}): ScrollMeasure => ({
    scrollTop: 0,
    scrollHeight: 3000,
    clientHeight: 800,
    sectionTops: [...tops, ...Array(settingsSections.length - tops.length).fill(2000)],
    ...scroll,
  });
  it.each<[string, ScrollMeasure, string]>([
    ["at the top the first section", at([120, 400]), "account"],
    ["a section 96 px below the top counts", at([-300, 96, 97]), "appearance"],
    ["the last section whose top is reached", at([-900, -600, -300, 10, 300]), "fonts"],
    ["at the end of a scrolling page, About", at([-2000, -1800, -1600, -1400, -1200, -1000, -800, -600, -400, -200, 300], { scrollTop: 2198 }), "about"],
    ["2 px short of the end still counts as the end", at([], { scrollTop: 2199 - 1 }), "about"],
    ["3 px short is not the end", at([], { scrollTop: 2197 }), "account"],
    ["a page that cannot scroll follows the 96 px rule only", at([20, 60, 90, 500], { scrollHeight: 808, clientHeight: 800 }), "language"],
    ["sections not drawn are skipped", at([null, null, 50]), "language"],
  ])("%s", (_name, measure, expected) => expect(activeSectionFor(measure)).toBe(expected));

  it("compares folders without their trailing separators", () => {
    expect(withoutTrailingSeparators("/a/b//\\")).toBe("/a/b");
    expect(withoutTrailingSeparators("/a/B")).not.toBe(withoutTrailingSeparators("/a/b"));
  });
});

describe("S3 progress and end toasts", () => {
  it.each([
    [{ action: "scanning_local", file: "", current: 0, total: 0 }, "Scanning local files"],
    [{ action: "scanning_remote", file: "", current: 0, total: 0 }, "Scanning remote files"],
    [{ action: "upload", file: "maps/m1", current: 3, total: 12 }, "(3/12) Uploading m1"],
    [{ action: "download", file: "maps/m7", current: 5, total: 9 }, "(5/9) Downloading m7"],
    [{ action: "local_delete", file: "trash/x", current: 9, total: 9 }, "(9/9) Delete Locally x"],
    [{ action: "delete", file: "plainname", current: 1, total: 2 }, "(1/2) Deleting plainname"],
    [{ action: "rename", file: "", current: 0, total: 0 }, "rename"],
  ])("%j reads %j", (p, text) => expect(progressText(p)).toBe(text));

  it.each<[SyncResult, string, string]>([
    [{ errors: [] }, "success", "Sync completed"],
    [{}, "success", "Sync completed"],
    [{ errors: ["a", "b", "c"] }, "warning", "Sync completed, Errors: 3"],
    [
      { errors: ["Upload maps/a: reset", "Save sync state: No space left on device"] },
      "error",
      "Sync finished, but its record could not be saved: No space left on device. The next sync compares both sides afresh.",
    ],
  ])("a result %j ends as %s %j", (result, kind, text) => expect(completionText(result)).toEqual({ kind, text }));

  it("follows the run in one toast, then ends it and stops listening", async () => {
    let release!: () => void;
    shell.register("s3_sync", async () => {
      shell.emitToPage("s3-sync-progress", { action: "scanning_local", file: "", current: 0, total: 0 });
      shell.emitToPage("s3-sync-progress", { action: "upload", file: "maps/m1", current: 1, total: 2 });
      await new Promise<void>((r) => (release = r));
      return { uploaded: ["maps/m1"], downloaded: [], deleted: [], local_deleted: [], skipped: 0, errors: ["x"] };
    });
    const run = syncWithProgressToast(s3ConfigFromSettings());
    await vi.waitFor(() => expect(release).toBeTypeOf("function"));
    expect(shell.listenerCount("s3-sync-progress")).toBe(1);
    release();
    await run;
    const id = toasts[0].id ?? "t0";
    expect(toasts.map((t) => [t.kind, t.text])).toEqual([
      ["loading", "Syncing..."],
      ["loading", "Scanning local files"],
      ["loading", "(1/2) Uploading m1"],
      ["warning", "Sync completed, Errors: 1"],
    ]);
    expect(toasts.slice(1).every((t) => t.id === "t0")).toBe(true);
    expect(toasts.slice(1, -1).every((t) => t.className === "toast-s3-sync")).toBe(true);
    // The end is read whole: its class lifts the progress lines' cut.
    expect(toasts.at(-1)?.className).toBe("toast-s3-sync toast-s3-sync-end");
    expect(id).toBe("t0");
    expect(shell.listenerCount("s3-sync-progress")).toBe(0);
  });

  it("shows the core's refusal of a second run as the error toast, and never rejects", async () => {
    shell.register("s3_sync", () => {
      throw new Error("A synchronisation is already running");
    });
    await expect(syncWithProgressToast(s3ConfigFromSettings())).resolves.toBeUndefined();
    expect(toasts.at(-1)).toMatchObject({ kind: "error", text: "A synchronisation is already running", id: "t0" });
    expect(shell.listenerCount("s3-sync-progress")).toBe(0);
  });

  it("says so when the data folder cannot take the sync state", async () => {
    shell.register("s3_sync", () => {
      throw new Error("Cannot save the sync state: Read-only file system");
    });
    await syncWithProgressToast(s3ConfigFromSettings());
    expect(toasts.at(-1)).toMatchObject({
      kind: "error",
      text: "Sync did not start: the data folder cannot hold its record (Read-only file system). Nothing was transferred.",
    });
  });

  it("sends all six members as stored and updates the index from the result", async () => {
    const calls: unknown[] = [];
    shell.register("s3_sync", (a) => {
      calls.push(a);
      return { downloaded: ["maps/1700000000000-abcdef12"] };
    });
    shell.writeFile("/data/zt/maps/1700000000000-abcdef12", JSON.stringify({ mindData: {}, updatedAt: 1700000000123 }));
    const s = useUserSettingsStore.getState();
    s.setS3Endpoint(" http://127.0.0.1:9000 ");
    s.setS3Bucket("b");
    await runS3Sync(s3ConfigFromSettings());
    expect(calls).toEqual([{ config: { endpoint: " http://127.0.0.1:9000 ", region: "us-east-1", access_key: "", secret_key: "", bucket: "b", prefix: "" } }]);
    expect(JSON.parse(shell.readText("/data/zt/.map-updated-at.json"))).toEqual({ "1700000000000-abcdef12": 1700000000123 });
  });

  it("still counts the run as done when the index update fails", async () => {
    const library = await import("@app/library/mapLibrary");
    vi.spyOn(library, "applySyncToMapIndex").mockRejectedValue(new Error("index broke"));
    shell.register("s3_sync", () => ({ downloaded: ["maps/1700000000000-abcdef12"] }));
    await syncWithProgressToast(s3ConfigFromSettings());
    expect(console.warn).toHaveBeenCalledWith("applySyncToMapIndex failed", expect.any(Error));
    expect(toasts.at(-1)).toMatchObject({ kind: "success", text: "Sync completed" });
  });
});

describe("copy and paste of the configuration", () => {
  const seed = () => {
    const s = useUserSettingsStore.getState();
    s.setS3Endpoint("http://127.0.0.1:4569");
    s.setS3Region("auto");
    s.setS3AccessKey("AKID");
    s.setS3SecretKey(" se cret ");
    s.setS3Bucket("maps-bucket");
    s.setS3Prefix("zt/");
  };
  const six = () => {
    const s = useUserSettingsStore.getState();
    return [s.s3Endpoint, s.s3Region, s.s3AccessKey, s.s3SecretKey, s.s3Bucket, s.s3Prefix];
  };

  it("copies the six members in order, two-space indented, and pastes them back unchanged", async () => {
    seed();
    const before = six();
    await copyS3Config();
    expect(clipboard).toBe(s3ConfigClipboardText(s3ConfigFromSettings()));
    expect(Object.keys(JSON.parse(clipboard))).toEqual(["endpoint", "region", "access_key", "secret_key", "bucket", "prefix"]);
    expect(clipboard).toContain('\n  "endpoint": "http://127.0.0.1:4569"');
    useUserSettingsStore.setState({ ...defaultUserSettings });
    await pasteS3Config();
    expect(six()).toEqual(before);
    expect(toasts.map((t) => t.text)).toEqual(["Config copied to clipboard", "Config imported from clipboard"]);
    // The pasted secret went to the credential store, not web storage.
    await vi.waitFor(() => expect(shell.secrets.get("s3SecretKey")).toBe(" se cret "));
    expect(localStorage.getItem("user-settings")).not.toContain("se cret");
  });

  it.each([
    ['{"bucket": "only"}', { s3Bucket: "only" }],
    ['{"bucket": "b", "other": 5, "region": ""}', { s3Bucket: "b", s3Region: "" }],
    ["{}", {}],
  ])("pasting %s changes only those settings", (text, expected) => expect(parsePastedS3Config(text)).toEqual(expected));

  it.each(["null", "not json", "[1,2]", '"text"', "42", '{"bucket": 7}', '{"endpoint": null}', '{"secret_key": {"a": 1}}'])(
    "pasting %s is an invalid config and changes nothing",
    async (text) => {
      seed();
      const before = six();
      clipboard = text;
      await pasteS3Config();
      expect(six()).toEqual(before);
      expect(toasts.at(-1)).toMatchObject({ kind: "error", text: "Invalid config format" });
    },
  );

  it("reports a clipboard that cannot be read as an invalid config", async () => {
    shell.register("plugin:clipboard-manager|read_text", () => {
      throw new Error("the clipboard is not available: no display");
    });
    await pasteS3Config();
    expect(toasts.at(-1)).toMatchObject({ kind: "error", text: "Invalid config format" });
  });

  it("shows a failed clipboard write with its own text", async () => {
    shell.register("plugin:clipboard-manager|write_text", () => {
      throw new Error("the clipboard is not available: no display");
    });
    await copyS3Config();
    expect(toasts.at(-1)).toMatchObject({ kind: "error", text: "the clipboard is not available: no display" });
  });
});

describe("synchronisation at start", () => {
  it.each([
    [false, false, false],
    [false, true, false],
    [true, false, false],
    [true, true, true],
  ])("s3Enabled %s and s3AutoSync %s: runs %s", async (enabled, auto, runs) => {
    const calls: unknown[] = [];
    shell.register("s3_sync", (a) => {
      calls.push(a);
      return {};
    });
    useUserSettingsStore.setState({ s3Enabled: enabled, s3AutoSync: auto });
    expect(autoSyncAtStart()).toBe(runs);
    await vi.waitFor(() => expect(toasts.length).toBe(runs ? 2 : 0));
    expect(calls.length).toBe(runs ? 1 : 0);
    if (runs) {
      // Empty connection fields still go to the core, which answers for them.
      expect(calls[0]).toEqual({ config: { endpoint: "", region: "us-east-1", access_key: "", secret_key: "", bucket: "", prefix: "" } });
    }
  });
});

describe("S3 form", () => {
  it("shows only the switch while off, then the collapsed group, auto-sync and Sync Now", async () => {
    render(<S3SettingsForm />);
    expect(screen.queryByText("Configuration Details")).toBeNull();
    expect(screen.queryByText("Sync Now")).toBeNull();
    fireEvent.click(screen.getByRole("switch"));
    expect(useUserSettingsStore.getState().s3Enabled).toBe(true);
    expect(screen.getByText("Configuration Details")).toBeTruthy();
    expect(screen.queryByLabelText("Region")).toBeNull();
    expect(screen.getByText("Auto-sync on startup")).toBeTruthy();
    fireEvent.click(screen.getByText("Configuration Details"));
    const region = screen.getByLabelText("Region") as HTMLInputElement;
    expect(region.value).toBe("us-east-1");
    expect((screen.getByLabelText("Bucket Name") as HTMLInputElement).placeholder).toBe("my-zentrove-bucket");
    fireEvent.change(screen.getByLabelText("Bucket Name"), { target: { value: " spaced " } });
    expect(useUserSettingsStore.getState().s3Bucket).toBe(" spaced ");
  });

  it("disables Test Connection while it runs and shows the core's answer", async () => {
    useUserSettingsStore.setState({ s3Enabled: true });
    let answer!: (v: string) => void;
    shell.register("s3_test_connection", () => new Promise<string>((r) => (answer = r)));
    render(<S3SettingsForm />);
    fireEvent.click(screen.getByText("Configuration Details"));
    const button = screen.getByText("Test Connection").closest("button")!;
    fireEvent.click(button);
    await waitFor(() => expect(button.disabled).toBe(true));
    fireEvent.click(button);
    await act(async () => answer("Connection successful. Found 3 object(s)."));
    await waitFor(() => expect(button.disabled).toBe(false));
    expect(toasts).toEqual([expect.objectContaining({ kind: "success", text: "Connection successful. Found 3 object(s)." })]);
  });

  it("shows a failed test's explanation and keeps the debug dump folded under it", async () => {
    useUserSettingsStore.setState({ s3Enabled: true });
    const explanation = "Authentication failed. Possible causes:\n1. Access Key or Secret Key is wrong";
    const dump = "ServiceError(ServiceError { source: SignatureDoesNotMatch, raw: Response { status: StatusCode(403), body: <Error>…</Error> } })";
    shell.register("s3_test_connection", () => Promise.reject(`${explanation}\n\nDebug info:\n${dump}`));
    render(<S3SettingsForm />);
    fireEvent.click(screen.getByText("Configuration Details"));
    fireEvent.click(screen.getByText("Test Connection"));
    await waitFor(() => expect(toasts).toHaveLength(1));
    expect(toasts[0]).toMatchObject({ kind: "error", text: explanation });
    cleanup();
    render(<>{toasts[0].description}</>);
    const toggle = screen.getByRole("button", { name: "Debug info" });
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    expect(screen.queryByText(dump)).toBeNull();
    fireEvent.click(toggle);
    const shown = screen.getByText(dump);
    expect(shown.tagName).toBe("PRE");
    expect(shown.style.maxHeight).not.toBe("");
    fireEvent.click(toggle);
    expect(screen.queryByText(dump)).toBeNull();
  });

  it("shows a failure without a debug dump as it is", async () => {
    useUserSettingsStore.setState({ s3Enabled: true });
    shell.register("s3_test_connection", () => Promise.reject("invalid args `config` for command `s3_test_connection`: bad"));
    render(<S3SettingsForm />);
    fireEvent.click(screen.getByText("Configuration Details"));
    fireEvent.click(screen.getByText("Test Connection"));
    await waitFor(() => expect(toasts).toHaveLength(1));
    expect(toasts[0]).toEqual(expect.objectContaining({ kind: "error", text: "invalid args `config` for command `s3_test_connection`: bad" }));
    expect(toasts[0].description).toBeUndefined();
  });
});

describe("language", () => {
  it("lists the seven languages by their own names, Chinese as 中文 (the onboarding has its own names)", () => {
    render(<LanguageSettings />);
    const select = screen.getByLabelText("Select Language") as HTMLSelectElement;
    expect(select.value).toBe("en");
    expect([...select.options].map((o) => [o.value, o.text])).toEqual([
      ["en", "English"],
      ["zh", "中文"],
      ["zh-TW", "繁體中文"],
      ["ja", "日本語"],
      ["ko", "한국어"],
      ["de", "Deutsch"],
      ["es", "Español"],
    ]);
  });
});

describe("data storage", () => {
  const renderStorage = () =>
    render(
      <ThemeProvider>
        <StorageSettings />
      </ThemeProvider>,
    );
  const pickAnswer = (answer: unknown) => shell.register("plugin:dialog|open", () => answer);
  const setCalls = () => shell.calls.filter((c) => c.command === "set_storage_path").map((c) => c.args);

  beforeEach(() => {
    vi.spyOn(reloader, "reload").mockImplementation(() => undefined);
  });

  it.each(["/data/zt", "/data/zt/", "/data/zt\\\\//"])("picking the current folder (%s) says so and opens no dialog", async (picked) => {
    pickAnswer(picked);
    renderStorage();
    await screen.findByText("/data/zt");
    fireEvent.click(screen.getByText("Change Storage Path"));
    await waitFor(() => expect(toasts).toEqual([expect.objectContaining({ kind: "info", text: "This is already the current storage path" })]));
    expect(screen.queryByTestId("migrate-data-dialog")).toBeNull();
  });

  it.each([null, undefined, ["/x"], 5])("a cancelled or odd answer (%j) ends quietly", async (answer) => {
    pickAnswer(answer);
    renderStorage();
    fireEvent.click(screen.getByText("Change Storage Path"));
    await new Promise((r) => setTimeout(r, 20));
    expect(toasts).toEqual([]);
    expect(screen.queryByTestId("migrate-data-dialog")).toBeNull();
  });

  it("Cancel writes nothing and leaves the button usable", async () => {
    pickAnswer("/data/Other");
    renderStorage();
    fireEvent.click(screen.getByText("Change Storage Path"));
    await screen.findByTestId("migrate-data-dialog");
    expect(screen.getByTestId("migrate-data-dialog").textContent).toContain("/data/Other");
    fireEvent.click(screen.getByText("Cancel"));
    await waitFor(() => expect(screen.queryByTestId("migrate-data-dialog")).toBeNull());
    expect(setCalls()).toEqual([]);
    expect(screen.getByText("Change Storage Path").closest("button")!.disabled).toBe(false);
  });

  it("Copy & Switch runs under a loading toast, replaces it with success and reloads", async () => {
    pickAnswer("/data/new/");
    renderStorage();
    fireEvent.click(screen.getByText("Change Storage Path"));
    fireEvent.click(await screen.findByText("Copy & Switch"));
    await waitFor(() => expect(reloader.reload).toHaveBeenCalledTimes(1));
    expect(setCalls()).toEqual([{ path: "/data/new/", migrate: true }]);
    expect(toasts).toEqual([
      expect.objectContaining({ kind: "loading", text: "Copying data to the new folder..." }),
      expect.objectContaining({ kind: "success", text: "Storage path changed", id: "t0" }),
    ]);
    expect(screen.getByText("Change Storage Path").closest("button")!.disabled).toBe(true);
  });

  it("a refused change shows the core's text, re-enables the button and does not reload", async () => {
    pickAnswer("relative/folder");
    shell.register("set_storage_path", () => {
      throw new Error("Storage path must be an absolute path");
    });
    renderStorage();
    fireEvent.click(screen.getByText("Change Storage Path"));
    fireEvent.click(await screen.findByText("Switch Only"));
    await waitFor(() => expect(toasts).toEqual([expect.objectContaining({ kind: "error", text: "Storage path must be an absolute path", id: undefined })]));
    expect(setCalls()).toEqual([{ path: "relative/folder", migrate: false }]);
    expect(reloader.reload).not.toHaveBeenCalled();
    await waitFor(() => expect(screen.getByText("Change Storage Path").closest("button")!.disabled).toBe(false));
  });

  it("opening a data folder that went missing says an error occurred", async () => {
    const asked: unknown[] = [];
    shell.register("open_folder", (a) => {
      asked.push(a);
      throw new Error("Folder does not exist");
    });
    renderStorage();
    fireEvent.click(screen.getByText("Open Data Folder"));
    await waitFor(() => expect(toasts).toEqual([expect.objectContaining({ kind: "error", text: "An error occurred" })]));
    expect(console.error).toHaveBeenCalledWith("Failed to open data folder:", expect.anything());
    expect(asked).toEqual([{ path: "/data/zt" }]);
  });
});
