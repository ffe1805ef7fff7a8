import { describe, expect, it } from "vitest";
import { installFakeShell } from "./fake/FakeShell";
import { ask, message, openDialog, saveDialog, type MessageAnswer, type MessageButtons } from "./dialog";
import { readText, writeText } from "./clipboard";
import { openPath, openUrl } from "./opener";
import { getVersion } from "./app";
import { getCurrentDeepLinks, onDeepLink } from "./deepLink";
import { onResized, setFullscreen } from "./window";
import { checkForUpdate, type DownloadEvent } from "./updater";
import { s3Sync, s3TestConnection, type S3Config } from "./s3";
import { convertDocToMarkdown, convertUrlToMarkdown } from "./convert";
import { downloadFile } from "./upload";
import { failureDetail, logError } from "./core";

const settle = () => new Promise((r) => setTimeout(r, 5));

describe("message dialog", () => {
  it.each<[string, MessageButtons | undefined, unknown, MessageAnswer]>([
    ["the button name", "OkCancel", "Ok", "Ok"],
    ["a refusal", "OkCancel", "Cancel", "Cancel"],
    ["yes of a yes/no box", "YesNo", "Yes", "Yes"],
    ["an older core's true", "OkCancel", true, "Ok"],
    ["an older core's false", "OkCancel", false, "Cancel"],
    ["an older core's false on yes/no", "YesNo", false, "No"],
    ["a one-button box", undefined, false, "Ok"],
    ["no of a three-button box", "YesNoCancel", "No", "No"],
    ["an older core's false on a three-button box", "YesNoCancel", false, "Cancel"],
  ])("settles %s", async (_name, buttons, core, expected) => {
    const shell = installFakeShell();
    shell.register("plugin:dialog|message", () => core);
    expect(await message("Leave?", { buttons })).toBe(expected);
  });

  it("sends the message with title, kind and buttons, and answers as the user pressed", async () => {
    const shell = installFakeShell();
    shell.scriptDialog("message", "Ok", "Cancel");
    expect(await ask("You have unsaved changes.", { title: "Zentrove App", kind: "warning" })).toBe(true);
    expect(await ask("Again?")).toBe(false);
    // Nothing scripted: the box is closed, which refuses.
    expect(await message("Third", { buttons: "YesNo" })).toBe("No");
    expect(await message("Fourth", { buttons: "YesNoCancel" })).toBe("Cancel");
    expect(shell.dialogs.map((d) => [d.args.message, d.args.buttons, d.answer])).toEqual([
      ["You have unsaved changes.", "OkCancel", "Ok"],
      ["Again?", "OkCancel", "Cancel"],
      ["Third", "YesNo", "No"],
      ["Fourth", "YesNoCancel", "Cancel"],
    ]);
    expect(shell.dialogs[0].args).toMatchObject({ title: "Zentrove App", kind: "warning" });
    await expect(message("x", { kind: "loud" as "info" })).rejects.toBe(
      "invalid args `kind` for command `message`: expected one of info, warning, error",
    );
  });
});

describe("file dialogs", () => {
  it("answer the scripted path, a list for multiple picks, and null when cancelled", async () => {
    const shell = installFakeShell();
    shell.scriptDialog("open", "/home/tester/font.ttf");
    shell.scriptDialog("save", (args: Record<string, unknown>) => `/home/tester/Documents/${String(args.defaultPath)}`);
    expect(await openDialog({ filters: [{ name: "Fonts", extensions: ["ttf"] }] })).toBe("/home/tester/font.ttf");
    expect(await saveDialog({ defaultPath: "map.png" })).toBe("/home/tester/Documents/map.png");
    shell.scriptDialog("open", "/a.md");
    expect(await openDialog({ multiple: true })).toEqual(["/a.md"]);
    expect(await openDialog()).toBeNull();
    expect(await saveDialog()).toBeNull();
    expect(shell.calls.find((c) => c.command === "plugin:dialog|open")?.args).toEqual({
      options: { filters: [{ name: "Fonts", extensions: ["ttf"] }] },
    });
  });
});

describe("clipboard, opener, version, deep links", () => {
  it("reads back written text and refuses an empty clipboard", async () => {
    const shell = installFakeShell();
    await expect(readText()).rejects.toBe("the clipboard holds no text");
    await writeText("{\"bucket\":\"maps\"}");
    expect(shell.clipboard).toBe("{\"bucket\":\"maps\"}");
    expect(await readText()).toBe("{\"bucket\":\"maps\"}");
  });

  it("records what was opened and refuses other schemes and missing files", async () => {
    const shell = installFakeShell({ files: { "/home/tester/.local/share/com.halvern.zentrove/logs.txt": "x" } });
    await openUrl(new URL("https://zentrove.app/docs"));
    await openPath("/home/tester/.local/share/com.halvern.zentrove/logs.txt");
    await expect(openUrl("file:///etc/passwd")).rejects.toBe("Not allowed to open url file:///etc/passwd");
    await expect(openPath("/nope")).rejects.toBe("failed to open /nope: No such file or directory");
    expect(shell.opened).toEqual([
      { kind: "url", target: "https://zentrove.app/docs" },
      { kind: "path", target: "/home/tester/.local/share/com.halvern.zentrove/logs.txt" },
    ]);
  });

  it("answers the version and the start links, then each new link", async () => {
    const shell = installFakeShell({ version: "2.0.1", deepLinks: ["zentrove://login?token=t"] });
    expect(await getVersion()).toBe("2.0.1");
    expect(await getCurrentDeepLinks()).toEqual(["zentrove://login?token=t"]);
    shell.deepLinks = [];
    expect(await getCurrentDeepLinks()).toBeNull();
    const got: string[][] = [];
    const stop = onDeepLink((urls) => got.push(urls));
    shell.openDeepLinks(["zentrove://open?id=1"]);
    stop();
    shell.openDeepLinks(["zentrove://late"]);
    expect(got).toEqual([["zentrove://open?id=1"]]);
  });
});

describe("window resize", () => {
  it("reports sizes, also after full screen changes", async () => {
    const shell = installFakeShell();
    const sizes: number[][] = [];
    const stop = onResized((s) => sizes.push([s.width, s.height]));
    shell.resize(800, 600);
    await setFullscreen(true);
    await settle();
    await setFullscreen(true); // no change, no event
    await settle();
    stop();
    expect(sizes).toEqual([
      [800, 600],
      [800, 600],
    ]);
  });
});

describe("updater", () => {
  it("finds nothing, or an update whose download reports progress in order", async () => {
    const shell = installFakeShell();
    expect(await checkForUpdate()).toBeNull();
    shell.update = { version: "1.12.0", body: "Fixes", size: 10, chunks: 2 };
    const update = await checkForUpdate({ proxy: { all: "http://127.0.0.1:3128" }, timeout: 5000 });
    expect(shell.calls.at(-1)?.args).toEqual({ proxy: "http://127.0.0.1:3128", timeout: 5000 });
    expect(update).toMatchObject({ version: "1.12.0", currentVersion: "1.11.2", body: "Fixes" });
    const events: DownloadEvent[] = [];
    await update!.downloadAndInstall((e) => events.push(e));
    expect(events).toEqual([
      { event: "Started", data: { contentLength: 10 } },
      { event: "Progress", data: { chunkLength: 5 } },
      { event: "Progress", data: { chunkLength: 5 } },
      { event: "Finished" },
    ]);
    expect(shell.installed).toEqual(["1.12.0"]);
    expect(shell.listenerCount("updater://download-progress")).toBe(0);
  });

  it("passes a failed download on and stops listening", async () => {
    const shell = installFakeShell({ update: { version: "1.12.0", failWith: "signature mismatch" } });
    const update = await checkForUpdate();
    await expect(update!.downloadAndInstall(() => {})).rejects.toMatchObject({ reason: "failed", detail: "signature mismatch" });
    expect(shell.installed).toEqual([]);
    expect(shell.listenerCount("updater://download-progress")).toBe(0);
  });
});

describe("core commands", () => {
  it("send S3, conversion and download arguments in the core's shapes", async () => {
    const shell = installFakeShell();
    const seen: [string, Record<string, unknown>][] = [];
    for (const name of ["s3_sync", "s3_test_connection", "convert_url_to_markdown", "convert_doc_to_markdown", "plugin:upload|download"])
      shell.register(name, (args) => {
        seen.push([name, args]);
        if (name === "s3_sync") return { uploaded: ["a.json"], downloaded: [], deleted: [], local_deleted: [], skipped: 0, errors: [] };
        if (name === "convert_url_to_markdown") return { markdown: "# T", sparse: false };
        if (name === "convert_doc_to_markdown") return "# Doc";
        if (name === "s3_test_connection") throw new Error("Access denied");
        return null;
      });
    const config: S3Config = { endpoint: "", region: "eu-west-1", access_key: "AK", secret_key: "SK", bucket: "maps", prefix: "z/" };
    expect((await s3Sync(config)).uploaded).toEqual(["a.json"]);
    await expect(s3TestConnection(config)).rejects.toBe("Access denied");
    expect(await convertUrlToMarkdown("https://example.org")).toEqual({ markdown: "# T", sparse: false });
    expect(await convertDocToMarkdown("/home/tester/a.docx")).toBe("# Doc");
    await downloadFile("https://fonts.example/a.ttf", "/home/tester/a.ttf", { proxy: "" });
    expect(seen.map(([n, a]) => [n, Object.keys(a).sort()])).toEqual([
      ["s3_sync", ["config"]],
      ["s3_test_connection", ["config"]],
      ["convert_url_to_markdown", ["url"]],
      ["convert_doc_to_markdown", ["filePath"]],
      ["plugin:upload|download", ["filePath", "id", "url"]],
    ]);
  });
});

describe("error records of the log", () => {
  const cyclic: Record<string, unknown> = { code: 7 };
  cyclic.self = cyclic;
  it.each<[string, unknown, string]>([
    ["an error's message", new Error("boom"), "boom"],
    ["the name of an error without a message", new TypeError(""), "TypeError"],
    ["a text as it is", "connection refused", "connection refused"],
    ["a record as JSON", { code: 7 }, '{"code":7}'],
    ["a value without a JSON form", undefined, "undefined"],
    ["a record that refers to itself", cyclic, "[object Object]"],
  ])("keep %s", (_name, error, detail) => expect(failureDetail(error)).toBe(detail));

  it("go to the native log at the error level, and a refusing log is let go", async () => {
    const shell = installFakeShell();
    logError("Export failed: disk full");
    await settle();
    expect(shell.log).toEqual([expect.objectContaining({ level: 5, message: "Export failed: disk full" })]);
    shell.register("plugin:log|log", () => {
      throw new Error("no log");
    });
    logError("again");
    await settle();
  });
});
