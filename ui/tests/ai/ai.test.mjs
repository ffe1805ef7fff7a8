// The AI flows in Chromium on the in-page fake core, against the AI stand-in on loopback: "AI
// Create" on a topic streams its children in under their parents, a parked document becomes a
// map that grows while the answer streams and is saved, and leaving mid-stream stops both.

import { after, before, beforeEach, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { tmpdir } from "node:os";
import { APPDATA, mapFile, node, quietStorage, startEditorHarness, waitReady } from "../editor/harness.mjs";
import { startAiStandin } from "../../../tests/standins/ai/server.mjs";
import { recordAiRun } from "../../../tests/standins/ai/recorder.mjs";

const shots = join(tmpdir(), "zt-ai-browser-shots");
mkdirSync(shots, { recursive: true });
let h, ai;
before(async () => {
  ai = await startAiStandin({ keys: ["sk-test"], cors: true });
  h = await startEditorHarness();
});
after(async () => {
  await h?.close();
  await ai?.close();
});
beforeEach(() => ai.reset());

const ID = "1700000000000-abcdef01";
const NEW_ID = "1700000000001-0badcafe";
const model = () => ({ id: "m1", name: "Stand-in", provider: "openai", model: "stand-in-small", baseUrl: `${ai.url}/v1` });
const storage = (models = [model()]) => ({
  ...quietStorage,
  "user-settings": JSON.stringify({ state: { language: "en", aiModels: models, defaultModelId: models[0]?.id ?? null }, version: 0 }),
  "zentrove-ui-theme": "light",
});
const fake = (files = {}) => ({ http: true, secrets: { "aiModelApiKey:m1": "sk-test" }, files });
const trip = () => mapFile(ID, node("root", "Trip", [node("a", "Planning", [node("a1", "Budget")]), node("b", "Packing")]));
const engine = (page, fn, arg) => page.evaluate(([f, a]) => new Function("zt", "a", `return (${f})(zt, a)`)(window.__zentroveEditor.getState().zti, a), [String(fn), arg]);
const tree = (page) =>
  engine(page, (zt) => {
    const walk = (n) => (n.children?.length ? { [n.topic]: n.children.map(walk) } : n.topic);
    return walk(zt.getData().nodeData);
  });
const seen = (page) => page.evaluate(() => window.__seen);
const running = (page) => page.evaluate(() => !!document.querySelector(".ai-screen-glow:not([data-armed])"));
/** Lets the answer go on from its hold, once it got there (a release before would hold it at the next one). */
const releaseHeld = async () => {
  while (ai.holding === 0) await new Promise((r) => setTimeout(r, 20));
  ai.release();
};

test("AI Create: the bar, the reasoning box where the children go, the nodes one by one under their parents, then editing again", async () => {
  const { page, errors } = await h.openPage(fake({ [`${APPDATA}/maps/${ID}`]: trip() }), storage());
  await page.addInitScript(recordAiRun);
  await page.goto(`${h.base}/edit?id=${ID}`);
  await waitReady(page);
  const reasoning = ["The trip needs ", "transport and papers.\n", "Grouping them."];
  // Held before the answer and after "Car hire" (ten pieces), until the checks of each moment are
  // done: on a busy machine the reasoning box or the running state could be gone before a look.
  ai.configure({
    reasoning,
    answer: "1,null,Transport\n2,1,Trains, buses and ferries\n3,1,Car hire\n4,null,Documents\n5,4,Passport\n",
    chunkSize: 6,
    delayMs: 250,
    holdAt: [reasoning.length, reasoning.length + 10],
  });
  await page.locator("#map .zt-tpc", { hasText: "Planning" }).click({ button: "right" });
  await page.getByTestId("node-context-menu").getByText("AI Create").click();
  const bar = page.getByTestId("ai-create-dialog");
  await bar.waitFor();
  await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "ai-prompt");
  await page.keyboard.type("Keep it practical");
  await page.getByTestId("ai-level-2").click();
  await page.screenshot({ path: join(shots, "ai-create-bar.png") });
  // The run's glow is drawn ahead while the bar is open, unseen, and the send shows that same one.
  const glow = await page.evaluateHandle(() => document.querySelector(".ai-screen-glow[data-armed]"));
  assert.ok(await glow.evaluate((el) => !!el), "the glow is armed under the open bar");
  const edges = page.viewportSize();
  for (const clip of [{ x: 0, y: 0, width: edges.width, height: 120 }, { x: 0, y: 0, width: 120, height: edges.height - 200 }]) {
    const armed = await page.screenshot({ clip });
    await glow.evaluate((el) => (el.style.visibility = "hidden"));
    const none = await page.screenshot({ clip });
    await glow.evaluate((el) => (el.style.visibility = ""));
    assert.ok(armed.equals(none), `the armed glow shows in ${JSON.stringify(clip)}`);
  }
  await page.getByTestId("ai-prompt").press("Enter");
  await bar.waitFor({ state: "detached" });
  assert.ok(await glow.evaluate((el) => el.isConnected && !el.hasAttribute("data-armed")), "the send shows the armed glow");

  await page.waitForFunction(() => document.querySelector("#map .thinking")?.textContent.includes("papers"));
  assert.ok(await running(page));
  // The box stands where the children are drawn: beside the topic, away from the root.
  const [topicBox, thinkBox] = await Promise.all([page.locator("#map .zt-tpc", { hasText: "Planning" }).boundingBox(), page.locator("#map .thinking").boundingBox()]);
  const beside = thinkBox && (thinkBox.x >= topicBox.x + topicBox.width - 1 || thinkBox.x + thinkBox.width <= topicBox.x + 1);
  assert.ok(beside, JSON.stringify({ topicBox, thinkBox }));
  await page.screenshot({ path: join(shots, "ai-create-thinking.png") });
  await releaseHeld();

  await page.waitForFunction(() => [...document.querySelectorAll("#map .zt-tpc")].some((t) => t.textContent === "Car hire"));
  assert.ok(await running(page), "still running while nodes arrive");
  assert.equal(await engine(page, (zt) => zt.editable), false);
  assert.equal(await page.getByTestId("node-menu").count(), 0, "the side panel goes while the run lasts");
  // The sparkle sits on the top right corner of the topic's box, which moved as the branch grew.
  const corner = await page.evaluate(
    () =>
      new Promise((resolve) =>
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            const mark = document.querySelector("#map .loader");
            const at = document.querySelector('#map [data-nodeid="zta"]').parentElement.getBoundingClientRect();
            const r = mark.getBoundingClientRect();
            const em = parseFloat(getComputedStyle(mark).fontSize);
            resolve({ dx: r.left + 0.5 * em - at.right, dy: r.top + 0.6 * em - at.top, on: mark.dataset.on });
          }),
        ),
      ),
  );
  assert.ok(corner.on === "a" && Math.abs(corner.dx) < 0.5 && Math.abs(corner.dy) < 0.5, JSON.stringify(corner));
  await page.screenshot({ path: join(shots, "ai-create-midstream.png") });
  await releaseHeld();

  await page.waitForFunction(() => !document.querySelector(".ai-screen-glow:not([data-armed])"), null, { timeout: 20000 });
  const record = await seen(page);
  assert.equal(record.thinking.at(-1), "Thinking...\nThe trip needs transport and papers.\nGrouping them.");
  assert.deepEqual(record.loaderOn, ["Planning"]);
  // The nodes came one at a time, each under the parent its line named.
  const counts = record.topics.map((t) => t.split("|").length);
  for (const n of [4, 5, 6, 7, 8, 9]) assert.ok(counts.includes(n), `a state with ${n} topics in ${JSON.stringify(record.topics)}`);
  assert.deepEqual(await tree(page), {
    Trip: [{ Planning: ["Budget", { Transport: ["Trains, buses and ferries", "Car hire"] }, { Documents: ["Passport"] }] }, "Packing"],
  });
  assert.equal(await page.locator("#map .loader, #map .thinking").count(), 0);
  assert.equal(await engine(page, (zt) => zt.editable), true);
  // The side panel comes back after the run, in a render of its own.
  await page.getByTestId("node-menu").waitFor({ timeout: 5000 });
  const state = await page.evaluate(() => window.__zentroveEditor.getState());
  assert.equal(state.isUnsaved, true);
  assert.equal(state.undoDepth, 5);
  await page.screenshot({ path: join(shots, "ai-create-done.png") });

  // Each node is one undo step.
  await page.keyboard.press("Control+z");
  await page.waitForFunction(() => window.__zentroveEditor.getState().undoDepth === 4);
  assert.deepEqual(await tree(page), { Trip: [{ Planning: ["Budget", { Transport: ["Trains, buses and ferries", "Car hire"] }, "Documents"] }, "Packing"] });
  const prompt = JSON.parse(ai.lastRequest.body).messages[0].content;
  assert.ok(prompt.includes("  - Planning <- You Should Insert Sub-Node Here\n"));
  assert.ok(prompt.includes("- **Additional Instructions (if any):** Keep it practical  \n"));
  assert.ok(prompt.includes("You must provide **at least 8 nodes**"));
  assert.deepEqual(errors, []);
  await page.close();
});

test("AI Create on a collapsed topic: the new children follow the old ones, drawn as a fresh map draws them", async () => {
  const shut = node("a", "Planning", [node("a1", "Budget", [node("a11", "Flights")])], { expanded: false });
  const map = mapFile(ID, node("root", "Trip", [shut, node("b", "Packing", [node("b1", "Bag")])]));
  const { page, errors } = await h.openPage(fake({ [`${APPDATA}/maps/${ID}`]: map }), storage());
  await page.goto(`${h.base}/edit?id=${ID}`);
  await waitReady(page);
  // The reasoning box stands in the collapsed topic's branch before the children come.
  ai.configure({ reasoning: ["Weighing what a trip needs."], answer: "1,null,Transport\n2,1,Car hire\n3,null,Documents\n", chunkSize: 6, delayMs: 40 });
  await page.locator("#map .zt-tpc", { hasText: "Planning" }).click({ button: "right" });
  await page.getByTestId("node-context-menu").getByText("AI Create").click();
  await page.getByTestId("ai-create-dialog").waitFor();
  await page.getByTestId("ai-send").click();
  await page.waitForFunction(() => !document.querySelector(".ai-screen-glow:not([data-armed])"), null, { timeout: 20000 });
  assert.ok(ai.requests.length > 0);
  const drawn = () =>
    engine(page, (zt) => {
      const wrapper = zt.findEle("a").closest(".zt-wrapper");
      return {
        order: [...wrapper.querySelectorAll(":scope > .zt-children > .zt-wrapper > .zt-parent > .zt-tpc")].map((t) => t.textContent),
        shape: [...wrapper.children].map((c) => c.getAttribute("class")),
        lines: [...zt.nodes.querySelectorAll("svg path")].map((p) => `${p.getAttribute("d")} ${p.getAttribute("stroke")}`),
      };
    });
  const after = await drawn();
  assert.deepEqual(await tree(page), { Trip: [{ Planning: [{ Budget: ["Flights"] }, { Transport: ["Car hire"] }, "Documents"] }, { Packing: ["Bag"] }] });
  assert.deepEqual(after.order, ["Budget", "Transport", "Documents"]);
  assert.deepEqual(after.shape, ["zt-parent with-epd", "zt-children", "subLines"]);
  await engine(page, (zt) => zt.refresh());
  assert.deepEqual(after.lines, (await drawn()).lines, "the lines differ from a fresh drawing of the map");
  assert.deepEqual(errors, []);
  await page.close();
});

test("AI Create not signed in with the hosted model: the login toast, nothing sent, editing back", async () => {
  const { page } = await h.openEditor(ID, { ...fake({ [`${APPDATA}/maps/${ID}`]: trip() }), secrets: {} }, storage([]));
  await page.locator("#map .zt-tpc", { hasText: "Packing" }).click({ button: "right" });
  await page.getByTestId("node-context-menu").getByText("AI Create").click();
  await page.getByTestId("ai-send").click();
  await page.getByText("Please log in to your Zentrove account, or configure your own AI API Key in settings Please check AI settings").waitFor();
  assert.equal(ai.requests.length, 0);
  assert.equal(await running(page), false);
  assert.equal(await engine(page, (zt) => zt.editable), true);
  await page.close();
});

test("a parked document: the Loading placeholder, the map rebuilt while streaming, the file written once it ends", async () => {
  const { page, errors } = await h.openPage(fake(), storage());
  await page.addInitScript(recordAiRun);
  await page.goto(`${h.base}/maps`);
  const answer = ["- Quarterly report", "  - Revenue [^rev]", "    - North grew 12%", "    - South flat", "    - }:2 Growth came from the north", "  - Costs [^cost]", "    - > [^rev] >-funds-> [^cost]", "    - Hiring", "    - Rent", ""].join("\n");
  // Held before the answer until the reasoning panel was seen: it goes as the answer begins.
  ai.configure({ reasoning: ["Reading the report.", " Two themes."], answer, chunkSize: 14, delayMs: 250, holdAt: 2 });
  await page.evaluate(([id]) => {
    sessionStorage.setItem(`docAiMarkdown:${id}`, "# Quarterly report\n\nRevenue grew.\n");
    history.pushState({}, "", `/edit?id=${id}`);
    dispatchEvent(new PopStateEvent("popstate"));
  }, [NEW_ID]);
  await waitReady(page);
  await page.waitForFunction(() => document.querySelector(".thinking-container .thinking-content")?.textContent.includes("Two themes"));
  // Gone once the generation started, so a second opening starts no second generation.
  assert.equal(await page.evaluate((id) => sessionStorage.getItem(`docAiMarkdown:${id}`), NEW_ID), null);
  await page.screenshot({ path: join(shots, "doc-thinking.png") });
  await releaseHeld();
  await page.waitForFunction(() => document.querySelectorAll("#map .zt-tpc").length >= 4);
  assert.equal(await page.locator(".thinking-container").count(), 0);
  await page.screenshot({ path: join(shots, "doc-midstream.png") });
  await page.waitForFunction(() => !document.querySelector(".ai-screen-glow:not([data-armed])"), null, { timeout: 20000 });
  await page.waitForFunction(() => !window.__zentroveEditor.getState().isUnsaved && window.__zentroveEditor.getState().file);
  const saved = JSON.parse(await page.evaluate((p) => window.__zentroveFakeShell.readText(p), `${APPDATA}/maps/${NEW_ID}`));
  assert.equal(saved.id, NEW_ID);
  assert.equal(saved.content.nodeData.topic, "Quarterly report");
  assert.deepEqual(saved.content.nodeData.children.map((c) => c.topic), ["Revenue", "Costs"]);
  assert.equal(saved.content.arrows.length, 1);
  assert.equal(saved.content.summaries.length, 1);
  assert.equal(await engine(page, (zt) => zt.editable), true);
  assert.equal(await page.evaluate(() => window.__zentroveEditor.getState().undoDepth), 0);
  const record = await seen(page);
  assert.equal(record.rootTopics[0], "Loading...");
  assert.equal(record.panel.at(-1), "Reading the report. Two themes.");
  assert.equal(record.loaderOn[0], "Loading...");
  assert.equal(record.loaderOn.at(-1), "Quarterly report");
  // Rebuilt several times while streaming, not once at the end.
  assert.ok(record.topics.length >= 4, JSON.stringify(record.topics));
  await page.screenshot({ path: join(shots, "doc-done.png") });
  assert.deepEqual(errors, []);
  await page.close();
});

test("leaving the editor mid-stream: no further nodes and no map file", async () => {
  const { page } = await h.openPage(fake(), storage());
  await page.goto(`${h.base}/maps`);
  const lines = Array.from({ length: 40 }, (_, i) => `  - Point ${i}`).join("\n");
  ai.configure({ answer: `- Notes\n${lines}\n`, chunkSize: 8, delayMs: 150 });
  await page.evaluate(([id]) => {
    sessionStorage.setItem(`docAiMarkdown:${id}`, "# Notes\n");
    history.pushState({}, "", `/edit?id=${id}`);
    dispatchEvent(new PopStateEvent("popstate"));
  }, [NEW_ID]);
  await page.waitForFunction(() => document.querySelector("#map .zt-tpc")?.textContent === "Notes");
  await page.evaluate(() => {
    history.pushState({}, "", "/maps");
    dispatchEvent(new PopStateEvent("popstate"));
  });
  await page.getByTestId("editor-page").waitFor({ state: "detached" });
  await page.waitForTimeout(1500);
  const file = await page.evaluate((p) => {
    try {
      window.__zentroveFakeShell.readText(p);
      return "written";
    } catch {
      return "none";
    }
  }, `${APPDATA}/maps/${NEW_ID}`);
  assert.equal(file, "none");
  assert.equal(await page.evaluate(() => window.__zentroveEditor.getState().zti), null);
  await page.close();
});

test("the AI run's glow: its edge pieces draw the pixels of one window-wide box with its shadows, at any window size", async () => {
  // The look it keeps: inset shadows of the whole window in the brand colours, on a layer of its own
  // as the glow is (a layer's blending differs from the page's by a step or two).
  const box =
    "position:fixed;inset:0;z-index:80;pointer-events:none;will-change:opacity;border-radius:18px;box-shadow:inset 0 0 6px 3px rgba(111,73,224,.55),inset 0 0 22px 8px rgba(48,140,254,.3),inset 0 0 44px 12px rgba(254,13,136,.16)";
  const { page } = await h.openPage({}, storage());
  await page.goto(`${h.base}/`);
  // The largest difference of a channel between two screenshots, and how many values differ.
  const compare = (a, b) =>
    page.evaluate(async (urls) => {
      const pixels = await Promise.all(
        urls.map(async (url) => {
          const image = new Image();
          image.src = url;
          await image.decode();
          const canvas = new OffscreenCanvas(image.width, image.height);
          const context = canvas.getContext("2d");
          context.drawImage(image, 0, 0);
          return context.getImageData(0, 0, image.width, image.height).data;
        }),
      );
      let max = 0;
      let count = 0;
      for (let i = 0; i < pixels[0].length; i++) {
        const d = Math.abs(pixels[0][i] - pixels[1][i]);
        if (d) count++;
        max = Math.max(max, d);
      }
      return { max, count };
    }, [a, b].map((png) => `data:image/png;base64,${png.toString("base64")}`));
  try {
    for (const [width, height, exact] of [[1200, 800, true], [800, 600, true], [1023, 677, true], [640, 480, true], [500, 400, false], [300, 200, false], [120, 90, false]]) {
      await page.setViewportSize({ width, height });
      const shot = async (html) => {
        await page.evaluate((inner) => {
          document.body.innerHTML = `<div style="position:fixed;inset:0;background:repeating-linear-gradient(45deg,#fff 0 7px,#e8f0ff 7px 13px)"></div>${inner}`;
        }, html);
        return page.screenshot();
      };
      const one = await shot(`<div style="${box}"></div>`);
      const pieces = await shot('<div class="ai-screen-glow"><div></div><div></div><div></div><div></div></div>');
      // Below about 640×480 the browser blurs a rounded corner of the whole box another way, a
      // few values of it one or two steps apart.
      const { max, count } = await compare(one, pieces);
      if (exact) assert.ok(one.equals(pieces) || max === 0, `the glow at ${width}×${height}: ${count} values differ, by up to ${max}`);
      else assert.ok(max <= 2 && count <= 40, `the glow at ${width}×${height}: ${count} values differ, by up to ${max}`);
    }
  } finally {
    await page.close();
  }
});
