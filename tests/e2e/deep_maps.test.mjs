// Hostile maps in the real window: an .xmind holding a chain of topics far deeper than any map may
// go, an .xmind whose content.xml declares entities, a map file too deep to open that arrived in the
// data folder (as a synchronisation or an older version leaves one), the same depth pushed by the
// cloud web application, and agents (the official MCP client) generating too deep a map or adding
// a child past the limit. Each is refused with its reason and nothing is changed or saved.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { clickText, desktopAvailable, freePort, repoRoot, seenEditorIntroductions, startDesktop, tempProfile } from "./harness.mjs";

const require = createRequire(path.join(repoRoot, "ui/package.json"));
const { zipSync, strToU8 } = require("fflate");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const CLOUD = "https://cloud.zentrove.app";
const LIMIT = 100;
const tooDeep = (depth) => `The map is ${depth} levels deep; at most ${LIMIT} levels are supported.`;

/** The compact JSON of a chain of `depth` topics, built as text: no JSON writer goes that deep. */
function chainJson(depth, prefix = "n") {
  let text = "";
  for (let i = 0; i < depth; i++) text += `{"id":"${prefix}${i}","topic":"${prefix}${i}"${i < depth - 1 ? ',"children":[' : ""}`;
  return text + "}" + "]}".repeat(Math.max(0, depth - 1));
}

/** An .xmind whose content.json holds one sheet of a chain of `depth` topics. */
function deepXmind(depth) {
  let topics = "";
  for (let i = 0; i < depth; i++) topics += `{"id":"t${i}","title":"Level ${i + 1}"${i < depth - 1 ? ',"children":{"attached":[' : ""}`;
  const sheet = `[{"id":"s","title":"Deep","rootTopic":${topics}}${"]}}".repeat(depth - 1)}}]`;
  return zipSync({ "content.json": strToU8(sheet), "metadata.json": strToU8("{}") });
}

/** An .xmind (content.xml only) whose central topic's title is `levels` levels of internal entities. */
function entityXmind(levels) {
  const entities = [`<!ENTITY e0 "ha">`];
  for (let i = 1; i <= levels; i++) entities.push(`<!ENTITY e${i} "${`&e${i - 1};`.repeat(10)}">`);
  const xml = `<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE xmap-content [${entities.join("")}]><xmap-content xmlns="urn:xmind:xmap:xmlns:content:2.0" version="2.0"><sheet id="s"><topic id="r"><title>&e${levels};</title></topic></sheet></xmap-content>`;
  return zipSync({ "content.xml": strToU8(xml) });
}

const reason = desktopAvailable();
const DEEP_ID = "1765800000000-dee0dee0";

describe("maps too deep, and entity declarations, in the real window", { skip: reason ?? false }, () => {
  let profile, app, files, port, base, deepFile, deepText;

  before(async () => {
    profile = tempProfile();
    files = path.join(profile.root, "incoming");
    mkdirSync(files, { recursive: true });
    writeFileSync(path.join(files, "deep.xmind"), deepXmind(10_000));
    // Four levels: the old reader expanded it into a topic of 20,000 characters and saved it.
    writeFileSync(path.join(files, "laughs.xmind"), entityXmind(4));
    // A map file as an older version wrote it (there two-space indented, 1.2 GB; compact here).
    mkdirSync(path.join(profile.appData, "maps"), { recursive: true });
    deepFile = path.join(profile.appData, "maps", DEEP_ID);
    deepText = `{"id":"${DEEP_ID}","createdAt":1765800000000,"updatedAt":1765800000000,"content":{"nodeData":${chainJson(10_000)},"arrows":[],"summaries":[]}}`;
    writeFileSync(deepFile, deepText);
    port = await freePort();
    base = `http://127.0.0.1:${port}`;
    app = await startDesktop(profile, { extraEnv: { ZT_AGENT_BRIDGE_PORT: String(port), LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" } });
    await app.waitForInterface();
    await seenEditorIntroductions(app);
  });

  after(async () => {
    await app?.close();
    profile?.cleanup();
  });

  const mapIds = () => readdirSync(path.join(profile.appData, "maps")).filter((m) => !m.endsWith(".tmp"));
  // Each step starts without the toasts of the one before, so its screenshot shows its own.
  const toastsGone = () => app.waitFor(async () => (await app.toastTexts()).length === 0, { what: "the toasts to go", timeoutMs: 20000 });
  // The dialog's own close button: closing it clears the files chosen.
  const closeImportDialog = async () => {
    await app.execute(`[...document.querySelectorAll('[data-testid="import-dialog"] button')].find((b) => b.textContent.trim() === "Close")?.click(); return true;`);
    await app.waitFor(() => app.execute(`return !document.querySelector('[data-testid="import-dialog"]');`), { what: "the import dialog to close" });
  };
  const waitToast = (text, what) => app.waitForToast(text, { what, timeoutMs: 20000 });
  const untouched = () => {
    assert.equal(readFileSync(deepFile, "utf8"), deepText);
    assert.equal(statSync(deepFile).mtimeMs, deepMtime);
  };
  let deepMtime;

  async function importFile(name) {
    await app.go("/maps");
    await app.waitFor(() => clickText(app, "Import"), { what: "the library's Import button", timeoutMs: 15000 });
    await app.waitFor(() => app.execute(`return !!document.querySelector('[data-testid="import-dialog"] input[type=file]');`), { what: "the import dialog" });
    const input = await app.find("css selector", '[data-testid="import-dialog"] input[type=file]');
    await app.command("POST", `/element/${input}/value`, { text: path.join(files, name) });
    await clickText(app, "Import", '[data-testid="import-dialog"] button');
  }

  test("a map file too deep to open is a damaged card with the reason; opening it shows why and leaves it as it is", async () => {
    deepMtime = statSync(deepFile).mtimeMs;
    await app.go("/maps");
    const card = `[data-testid="corrupt-map-card"][data-map-id="${DEEP_ID}"]`;
    await app.waitFor(() => app.execute(`return document.querySelector(arguments[0])?.textContent ?? "";`, [card]).then((t) => t.includes(tooDeep(10_000))), {
      what: "the damaged card with its reason",
      timeoutMs: 20000,
    });
    await app.screenshot("deep-map-library-card");
    await app.go(`/edit?id=${DEEP_ID}`);
    await waitToast(tooDeep(10_000), "the editor's error with the reason");
    assert.equal(await app.execute(`return document.querySelectorAll("#map .zt-tpc").length;`), 0);
    await app.screenshot("deep-map-editor-refused");
    await sleep(1500);
    untouched();
    await toastsGone();
  });

  test("an .xmind 10,000 levels deep is refused on import with the reason, and nothing is saved", async () => {
    const before = mapIds();
    const started = Date.now();
    await importFile("deep.xmind");
    await waitToast(tooDeep(10_000), "the import's failure with the reason");
    assert.ok(Date.now() - started < 15000, "refused at once, not after converting the chain");
    assert.ok((await app.toastTexts()).some((t) => t.includes("Import failed")));
    // The dialog stays open with the file chosen, as after any import that found nothing to save.
    assert.ok(await app.execute(`return !!document.querySelector('[data-testid="import-dialog"]');`));
    await app.screenshot("deep-xmind-import-refused");
    assert.deepEqual(mapIds(), before);
    untouched();
    await closeImportDialog();
    await toastsGone();
  });

  test("an .xmind whose content.xml declares entities is refused before it is parsed, and nothing is saved", async () => {
    const before = mapIds();
    await importFile("laughs.xmind");
    await waitToast("Import failed", "the import's failure");
    await app.screenshot("xmind-entities-import-refused");
    await sleep(500);
    assert.deepEqual(mapIds(), before);
    await closeImportDialog();
    await toastsGone();
  });

  test("a pushed map 10,000 levels deep shows the map toast with the reason and stores nothing", async () => {
    const before = mapIds();
    const pushed = await fetch(`${base}/create-mindmap`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Origin: CLOUD },
      body: JSON.stringify({ mindmap: `{"nodeData":${chainJson(10_000)}}`, source: "e2e" }),
    });
    assert.equal(pushed.status, 200);
    await waitToast(tooDeep(10_000), "the push's toast with the reason");
    await app.screenshot("deep-map-push-refused");
    assert.deepEqual(mapIds(), before);
    await toastsGone();
  });

  test("an agent's 10,000-level map is refused at once and the open map stays; a child past the limit is refused", async () => {
    const client = new Client({ name: "zt-e2e-deep", version: "1.0.0" });
    await client.connect(new StreamableHTTPClientTransport(new URL(`${base}/mcp`)));
    const text = async (name, args = {}) => (await client.callTool({ name, arguments: args })).content[0].text;
    // The editor on a new map, as the bridge opens one.
    assert.equal(await text("new_mindmap"), '"OK"');
    const tree = JSON.parse(await text("get_all_nodes"));
    assert.equal(tree.topic, "New Mind Map");

    const started = Date.now();
    const refused = await text("generate_mindmap", { mindmap_data: `{"nodeData":${chainJson(10_000)}}` });
    assert.equal(refused, `Error: "Invalid mindmap data: ${tooDeep(10_000)}"`);
    assert.ok(Date.now() - started < 10000, "answered at once, well inside the tool's 15 s");
    assert.deepEqual(JSON.parse(await text("get_all_nodes")), tree);
    assert.equal(await app.execute(`return window.location.pathname;`), "/edit");

    // The deepest allowed map is taken; one more level is refused with the reason.
    assert.equal(await text("generate_mindmap", { mindmap_data: `{"nodeData":${chainJson(LIMIT)}}` }), '"OK"');
    const deepest = await text("get_all_nodes");
    assert.equal(
      await text("add_child", { parent_id: `n${LIMIT - 1}`, topic: "One too many" }),
      `Error: "The map would be ${LIMIT + 1} levels deep; at most ${LIMIT} levels are supported."`,
    );
    assert.equal(await text("get_all_nodes"), deepest);
    assert.match(await text("add_child", { parent_id: `n${LIMIT - 2}`, topic: "Fits" }), /^"Done\. New Node's ID is /);
    await app.screenshot("deep-map-agent-refused");
    await client.close();
    // Nothing of the refused map reached a file.
    assert.ok(mapIds().every((id) => id === DEEP_ID || !readFileSync(path.join(profile.appData, "maps", id), "utf8").includes('"n9999"')));
    untouched();
  });
});
