// The AI flows in the real window against the AI stand-in on loopback: "AI Create" grows a branch
// node by node under the named parents and gives editing back; a .docx and a web page served on
// loopback, converted by the core, become maps that grow while the answer streams and are written
// to disk; not signed in with the hosted model nothing is sent; leaving mid-stream adds nothing.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { desktopAvailable, freePort, reloadPage, repoRoot, startDesktop, tempProfile } from "./harness.mjs";
import { startAiStandin } from "../standins/ai/server.mjs";
import { recordAiRun } from "../standins/ai/recorder.mjs";

const skip = desktopAvailable();
const ID = "1765800000000-a1a1a1a1";
const DOC_ID = "1765800000001-d0c0d0c0";
const LEFT_ID = "1765800000003-1e1e1e1e";
const KEY = { Enter: "\uE007" };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const localeEnv = { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" };

const tripMap = () =>
  JSON.stringify({
    id: ID,
    createdAt: 1765800000000,
    updatedAt: 1765800000000,
    content: { nodeData: { id: "root", topic: "Trip", children: [{ id: "a", topic: "Planning", children: [{ id: "a1", topic: "Budget" }] }, { id: "b", topic: "Packing" }] }, arrows: [], summaries: [] },
  });

const pageHtml = `<!doctype html><html><head><title>Night trains</title></head><body><main><article>
<h1>Night trains in Europe</h1><p>Sleeper services are coming back across the continent, linking capitals overnight.</p>
<h2>Routes</h2><ul><li>Vienna to Hamburg</li><li>Paris to Berlin</li><li>Brussels to Prague</li></ul>
<h2>Why travellers choose them</h2><p>They save a hotel night, arrive in the city centre and emit far less than flights.</p>
</article></main></body></html>`;

describe("AI flows in the real window", { skip: skip ?? false }, () => {
  let profile, session, ai, web;

  before(async () => {
    ai = await startAiStandin({ keys: ["sk-e2e"] });
    web = createServer((req, res) => {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      res.end(pageHtml);
    });
    await new Promise((r) => web.listen(0, "127.0.0.1", r));
    profile = tempProfile();
    mkdirSync(path.join(profile.appData, "maps"), { recursive: true });
    writeFileSync(path.join(profile.appData, "maps", ID), tripMap());
    session = await startDesktop(profile, { extraEnv: { ...localeEnv, ZT_AGENT_BRIDGE_PORT: String(await freePort()) } });
    await session.waitForInterface();
  });

  after(async () => {
    await session?.close();
    profile?.cleanup();
    await ai?.close();
    await new Promise((r) => web?.close(r));
  });

  const running = () => session.execute(`return !!document.querySelector(".ai-screen-glow:not([data-armed])");`);
  const keys = (...seq) => {
    const actions = [];
    for (const k of seq) for (const ch of k) actions.push({ type: "keyDown", value: ch }, { type: "keyUp", value: ch });
    return session.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  };
  const clickCss = async (css) => {
    const el = await session.command("POST", "/element", { using: "css selector", value: css });
    await session.command("POST", `/element/${Object.values(el)[0]}/click`, {});
  };
  const menuOpen = () => session.execute(`return !!document.querySelector('[data-testid="node-context-menu"]');`);
  const closeMenu = async () => {
    await session.execute(`document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;`);
    await session.waitFor(async () => !(await menuOpen()), { what: "the node menu to close" });
  };
  /** Right-clicks a topic the way the window delivers it; answers whether the node menu opened. */
  const rightClick = async (text, { expectMenu = true } = {}) => {
    await session.execute(
      `const t = [...document.querySelectorAll("#map .zt-tpc")].find((e) => e.textContent === arguments[0]);
       const r = t.getBoundingClientRect();
       t.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: r.x + r.width / 2, clientY: r.y + r.height / 2 }));
       return true;`,
      [text],
    );
    if (!expectMenu) {
      await sleep(1200);
      return menuOpen();
    }
    return session.waitFor(menuOpen, { what: "the node menu", timeoutMs: 5000 }).then(() => true, () => false);
  };
  // Records what a slow poll could miss: reasoning text, topic lists, where the loader sat.
  const record = () => session.execute(`(${recordAiRun})(); return true;`);
  const seen = () => session.execute(`return window.__seen;`);
  const useModel = async (models) => {
    await session.execute(
      `localStorage.setItem("user-settings", JSON.stringify({ state: { language: "en", aiModels: arguments[0], defaultModelId: arguments[0][0]?.id ?? null }, version: 0 }));
       localStorage.setItem("zentrove-has-seen-tutorial", "true");
       localStorage.setItem("hasSeenOnboarding", "true");
       localStorage.setItem("zentrove-editor-state", JSON.stringify({ state: { hasSeenShortcutsDialog: true }, version: 0 }));
       return true;`,
      [models],
    );
    if (models.length) assert.deepEqual(await session.invoke("set_secret", { key: "aiModelApiKey:m1", value: "sk-e2e" }), { ok: null });
    await reloadPage(session);
    await session.waitForInterface();
  };
  const standinModel = () => [{ id: "m1", name: "Stand-in", provider: "openai", model: "stand-in-small", baseUrl: `${ai.url}/v1` }];
  /** Converts through the core as the dialog does, parks the Markdown and opens the editor on the id. */
  const handOver = async (command, args, id) => {
    const answer = await session.invoke(command, args);
    assert.ok(answer.ok !== undefined, JSON.stringify(answer));
    const markdown = typeof answer.ok === "string" ? answer.ok : answer.ok.markdown;
    assert.ok(markdown.trim().length > 0);
    await session.execute(`sessionStorage.setItem("docAiMarkdown:" + arguments[0], arguments[1]); return true;`, [id, markdown]);
    await session.go(`/edit?id=${id}`);
    return markdown;
  };

  test("not signed in with the hosted model: the login toast, nothing sent, editing back", async () => {
    await useModel([]);
    await session.go(`/edit?id=${ID}`);
    await session.waitFor(async () => (await session.topics()).length === 4, { what: "the trip map" });
    assert.ok(await rightClick("Packing"), "the node menu");
    await session.execute(`[...document.querySelectorAll('[data-testid="node-context-menu"] button')].find((b) => b.textContent.includes("AI Create")).click(); return true;`);
    await session.waitFor(() => session.execute(`return !!document.querySelector('[data-testid="ai-create-dialog"]');`), { what: "the prompt bar" });
    // The toast stays four seconds; on a busy machine a poll can miss it, so every toast shown is recorded.
    await session.execute(`
      window.__toastTexts = [];
      const seen = () => document.querySelectorAll("[data-sonner-toast]").forEach((t) => window.__toastTexts.push(t.textContent));
      window.__toastWatch = new MutationObserver(seen);
      window.__toastWatch.observe(document.body, { subtree: true, childList: true, characterData: true });
      return true;`);
    await clickCss('[data-testid="ai-send"]');
    const login = "Please log in to your Zentrove account, or configure your own AI API Key in settings Please check AI settings";
    await session.waitFor(() => session.execute(`return window.__toastTexts.some((t) => t.includes(arguments[0]));`, [login]), { what: "the login toast", timeoutMs: 30000, stepMs: 50 });
    await session.execute(`window.__toastWatch.disconnect(); return true;`);
    assert.equal(ai.requests.length, 0);
    assert.equal(await running(), false);
    await session.screenshot("ai-not-signed-in");
    assert.ok(await rightClick("Packing"), "editing is back: the node menu opens again");
    await closeMenu();
  });

  test("AI Create grows the branch node by node under the named parents, then the loader goes and editing comes back", async () => {
    await useModel(standinModel());
    ai.reset();
    const reasoning = ["The trip needs ", "transport and papers.\n", "Grouping them."];
    // Each answer line travels in two pieces and is held before its first one: the answer waits
    // until the checks of the running state are done and then lets one node through at a time, so
    // every step of the growing branch is seen even when a busy machine delivers late.
    const lines = ["1,null,Transport\n", "2,1,Trains, buses and ferries\n", "3,1,Car hire\n", "4,null,Documents\n", "5,4,Passport\n"];
    const chunks = lines.flatMap((l) => [l.slice(0, 5), l.slice(5)]);
    ai.configure({
      reasoning,
      chunks,
      delayMs: 50,
      holdAt: lines.map((_, i) => reasoning.length + 2 * i),
    });
    await session.go(`/edit?id=${ID}`);
    await session.waitFor(async () => (await session.topics()).length === 4, { what: "the trip map" });
    await record();
    assert.ok(await rightClick("Planning"), "the node menu");
    await session.execute(`[...document.querySelectorAll('[data-testid="node-context-menu"] button')].find((b) => b.textContent.includes("AI Create")).click(); return true;`);
    await session.waitFor(() => session.execute(`return document.activeElement?.dataset.testid === "ai-prompt";`), { what: "the focused prompt field" });
    await keys("Keep it practical");
    await clickCss('[data-testid="ai-level-2"]');
    await session.screenshot("ai-create-bar");
    await session.execute(`document.querySelector('[data-testid="ai-prompt"]').focus(); return true;`);
    await keys(KEY.Enter);

    await session.waitFor(() => session.execute(`return document.querySelector("#map .thinking")?.textContent.includes("Grouping them.");`), { what: "the reasoning box" });
    await session.screenshot("ai-create-thinking");
    assert.equal(await running(), true);
    assert.equal(await menuOpen(), false);
    assert.equal(await rightClick("Packing", { expectMenu: false }), false, "no node menu while the model runs");
    assert.equal(await running(), true, "the run still went on after the right click");
    for (let i = 0; i < lines.length; i++) {
      ai.release();
      await session.waitFor(async () => (await session.topics()).length === 5 + i, { what: `node ${i + 1} of the answer`, timeoutMs: 20000 });
      if (i === 2) {
        assert.equal(await running(), true, "the run goes on between two nodes");
        await session.screenshot("ai-create-midstream");
      }
    }
    await session.waitFor(async () => !(await running()), { what: "the end of the run", timeoutMs: 30000 });

    const s = await seen();
    assert.equal(s.thinking.at(-1), "Thinking...\nThe trip needs transport and papers.\nGrouping them.");
    assert.deepEqual(s.loaderOn, ["Planning"]);
    const counts = s.topics.map((t) => t.split("|").length);
    for (const n of [4, 5, 6, 7, 8, 9]) assert.ok(counts.includes(n), `a state with ${n} topics: ${JSON.stringify(s.topics)}`);
    assert.deepEqual(
      (await session.topics()).sort(),
      ["Trip", "Planning", "Budget", "Transport", "Trains, buses and ferries", "Car hire", "Documents", "Passport", "Packing"].sort(),
    );
    // Under the named parents: Transport's children sit in its own children box.
    const under = await session.execute(`
      const box = (t) => [...document.querySelectorAll("#map .zt-tpc")].find((e) => e.textContent === t).closest(".zt-wrapper");
      const kids = (t) => [...box(t).querySelectorAll(":scope > .zt-children > .zt-wrapper > .zt-parent > .zt-tpc")].map((e) => e.textContent);
      return { planning: kids("Planning"), transport: kids("Transport"), documents: kids("Documents") };`);
    assert.deepEqual(under, { planning: ["Budget", "Transport", "Documents"], transport: ["Trains, buses and ferries", "Car hire"], documents: ["Passport"] });
    assert.equal(await session.execute(`return document.querySelectorAll("#map .loader, #map .thinking").length;`), 0);
    await session.screenshot("ai-create-done");
    assert.ok(await rightClick("Planning"), "editing is back");
    await closeMenu();
    const prompt = JSON.parse(ai.lastRequest.body).messages[0].content;
    assert.ok(prompt.includes("  - Planning <- You Should Insert Sub-Node Here\n"));
    assert.ok(prompt.includes("at least 8 nodes"));
    assert.equal(ai.lastRequest.headers.authorization, "Bearer sk-e2e");
  });

  test("a .docx converted by the core becomes a map that grows while streaming and is written to disk", async () => {
    ai.reset();
    const answer = ["- Project Overview", "  - Goals [^goals]", "    - Ship the editor", "    - Keyboard shortcuts and undo history", "    - Write the manual", "    - }:3 A usable editor with its manual", "  - Steps [^steps]", "    - > [^goals] >-drive-> [^steps]", "    - Plan", "    - Build the core and the interface", "    - Release", ""].join("\n");
    const reasoning = ["Reading the plan.", " It has goals", " and steps;", " the goals", " drive the", " steps."];
    // Held after ten pieces of the answer (four topics), until the checks of the partial map are
    // done: a busy machine may take longer over a screenshot than the whole answer takes to arrive.
    ai.configure({ reasoning, answer, chunkSize: 12, delayMs: 250, holdAt: reasoning.length + 10 });
    await session.go("/maps");
    await record();
    const markdown = await handOver("convert_doc_to_markdown", { filePath: path.join(repoRoot, "tests/doc_convert/data/word_basics.docx") }, DOC_ID);
    assert.match(markdown, /# Project Overview/);
    const panelShown = await session
      .waitFor(() => session.execute(`return !!document.querySelector(".thinking-container");`), { what: "the thinking panel", timeoutMs: 15000, stepMs: 50 })
      .then(() => true, () => false);
    if (panelShown) await session.screenshot("ai-doc-thinking");
    await session.waitFor(async () => ai.holding === 1, { what: "the answer held midway", timeoutMs: 30000, stepMs: 50 });
    await session.waitFor(async () => (await session.topics()).length >= 3, { what: "a partial map", timeoutMs: 15000, stepMs: 50 });
    assert.equal(existsSync(path.join(profile.appData, "maps", DOC_ID)), false, "no file before the end");
    await session.screenshot("ai-doc-midstream");
    ai.release();
    const file = path.join(profile.appData, "maps", DOC_ID);
    await session.waitFor(() => existsSync(file), { what: "the map file", timeoutMs: 30000 });
    await session.waitFor(async () => !(await running()), { what: "the end of the run" });
    const saved = JSON.parse(readFileSync(file, "utf8"));
    assert.equal(saved.id, DOC_ID);
    assert.equal(saved.content.nodeData.topic, "Project Overview");
    assert.deepEqual(saved.content.nodeData.children.map((c) => c.topic), ["Goals", "Steps"]);
    assert.equal(saved.content.arrows.length, 1);
    assert.equal(saved.content.summaries.length, 1);
    const s = await seen();
    assert.ok(s.topics.some((t) => t === "Loading..."), "the placeholder first");
    assert.ok(s.topics.length >= 4, `rebuilt while streaming: ${s.topics.length} states`);
    assert.equal(s.panel.at(-1), "Reading the plan. It has goals and steps; the goals drive the steps.");
    assert.ok(JSON.parse(ai.lastRequest.body).messages[0].content.endsWith(`## Document Content\n${markdown}\n`));
    await session.screenshot("ai-doc-done");
  });

  test("AI from Doc on the library page: a web page on loopback, converted by the core, becomes a map", async () => {
    ai.reset();
    ai.configure({ answer: "- Night trains in Europe\n  - Routes\n    - Vienna to Hamburg\n    - Paris to Berlin\n    - Brussels to Prague\n  - Why travellers choose them\n    - No hotel night\n    - City centre arrival\n    - Lower emissions\n", chunkSize: 16, delayMs: 120 });
    await session.go("/maps");
    await session.waitFor(() => session.execute(`return !!document.querySelector('[data-testid="library-actions"] button[aria-label="AI from Doc"]');`), { what: "the AI from Doc button", timeoutMs: 15000 });
    await session.execute(`document.querySelector('[data-testid="library-actions"] button[aria-label="AI from Doc"]').click(); return true;`);
    await session.waitFor(() => session.execute(`return !!document.querySelector('[data-testid="doc-to-map-dialog"]');`), { what: "the dialog" });
    await session.screenshot("ai-doc-dialog");
    await clickCss('[data-testid="doc-tab-url"]');
    await session.waitFor(() => session.execute(`return !!document.querySelector('[data-testid="doc-url"]');`), { what: "the address field" });
    await clickCss('[data-testid="doc-url"]');
    await keys(`http://127.0.0.1:${web.address().port}/night-trains`);
    await session.screenshot("ai-doc-dialog-url");
    await clickCss('[data-testid="doc-generate"]');
    await session.waitFor(() => session.execute(`return new URLSearchParams(location.search).get("id");`), { what: "the editor on a new id", timeoutMs: 15000 });
    const id = await session.execute(`return new URLSearchParams(location.search).get("id");`);
    assert.match(id, /^\d{13}-[0-9a-f]{8}$/);
    const file = path.join(profile.appData, "maps", id);
    await session.waitFor(() => existsSync(file), { what: "the map file", timeoutMs: 30000 });
    await session.waitFor(async () => !(await running()), { what: "the end of the run" });
    const saved = JSON.parse(readFileSync(file, "utf8"));
    assert.deepEqual(saved.content.nodeData.children.map((c) => c.topic), ["Routes", "Why travellers choose them"]);
    assert.match(JSON.parse(ai.lastRequest.body).messages[0].content, /Night trains in Europe/);
    await session.screenshot("ai-url-done");
  });

  test("leaving the editor mid-stream adds no more nodes and writes no map file", async () => {
    ai.reset();
    const lines = Array.from({ length: 40 }, (_, i) => `  - Point ${i}`).join("\n");
    ai.configure({ answer: `- Notes\n${lines}\n`, chunkSize: 8, delayMs: 150 });
    await session.go("/maps");
    await session.execute(`sessionStorage.setItem("docAiMarkdown:" + arguments[0], "# Notes\\n"); return true;`, [LEFT_ID]);
    await session.go(`/edit?id=${LEFT_ID}`);
    await session.waitFor(async () => (await session.topics())[0] === "Notes", { what: "the first rebuild", timeoutMs: 15000 });
    const before = ai.requests.length;
    await session.go("/maps");
    await session.waitFor(() => session.execute(`return !document.querySelector('[data-testid="editor-page"]');`), { what: "the library" });
    await sleep(3000);
    assert.equal(existsSync(path.join(profile.appData, "maps", LEFT_ID)), false);
    assert.equal(ai.requests.length, before);
    assert.equal(await session.execute(`return document.querySelectorAll("#map .zt-tpc").length;`), 0);
  });
});
