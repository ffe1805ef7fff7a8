#!/usr/bin/env node
// AI topic expansion at full speed in the editor, in headless Chromium on the built interface
// (development build, in-page fake core) against the AI stand-in on loopback: a 500-node answer
// streamed into a topic of a 5,000-node map through "AI Create", next to adding the same 500 nodes
// under the same parents with the engine's addChild alone, each road on a fresh page with the same
// map, alternating, in the same run. Both roads start alike (the target selected and in view, its
// context menu opened and the pointer left on its "AI Create" entry) and end with one undo step
// per node.
//
//   node bench/ai/expand.mjs [rounds=3] [nodes=5000] [answer=500]
//   PROFILE=dir writes a CPU profile of each measured road there (open it in the browser's tools);
//   TRACE=dir a browser trace of each (style, layout, paint and compositing included), with the
//   comma-separated categories of TRACE_CATS besides (blink for the browser's own steps).
//
// Per road: the time per added node (from the send, or the first addChild, to the end of the run,
// the clearing of the expansion's marks included), the engine's own addChild time per node, and
// the frame intervals while the nodes arrive (median, 95th percentile, longest) with the longest
// task the browser saw. Targets: the AI road adds at most 25 % per node to addChild alone, and no
// frame is held up more than 50 ms.

import { APPDATA, mapFile, quietStorage, startEditorHarness } from "../../ui/tests/editor/harness.mjs";
import { startAiStandin } from "../../tests/standins/ai/server.mjs";
import { balancedTree, median } from "../common/start.mjs";
import { endTracing } from "../common/trace.mjs";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const rounds = Number(process.argv[2] ?? 3);
const warmup = Number(process.env.WARMUP ?? 1);
const nodes = Number(process.argv[3] ?? 5000);
const answerNodes = Number(process.argv[4] ?? 500);
const MAP_ID = "1700000000000-benchai5k";
const TARGET = "n1";
const FRAME_BUDGET_MS = 50;
// Frame times are whole display intervals of 16.7 ms, stamped with a jitter of a tenth of a
// millisecond or so: three intervals, the budget itself, read 49.9-50.1 ms.
const LATE_MS = FRAME_BUDGET_MS + 0.5;
const overBudget = (ms) => ms > LATE_MS;
const profileDir = process.env.PROFILE ?? "";
if (profileDir) mkdirSync(profileDir, { recursive: true });
const traceDir = process.env.TRACE ?? "";
if (traceDir) mkdirSync(traceDir, { recursive: true });

/** Records a browser trace (rendering included) when TRACE is set; the answered function writes it. */
async function trace(page, name) {
  const cdp = await page.context().newCDPSession(page);
  const categories = [...(process.env.TRACE_CATS ? process.env.TRACE_CATS.split(",") : []), "devtools.timeline", "disabled-by-default-devtools.timeline", "disabled-by-default-devtools.timeline.frame", "blink.user_timing", "v8.execute", "cc", "benchmark"];
  await cdp.send("Tracing.start", { transferMode: "ReturnAsStream", traceConfig: { includedCategories: categories, recordMode: "recordContinuously" } });
  return async () => {
    writeFileSync(join(traceDir, `${name}-${Date.now()}.json`), await endTracing(cdp));
    await cdp.detach();
  };
}

/** Starts the page's CPU profiler (PROFILE) and the browser trace (TRACE); the answered function writes them. */
async function profile(page, name) {
  const stopTrace = traceDir ? await trace(page, name) : null;
  if (!profileDir) return async () => stopTrace?.();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Profiler.start");
  return async () => {
    const { profile: p } = await cdp.send("Profiler.stop");
    writeFileSync(join(profileDir, `${name}-${Date.now()}.cpuprofile`), JSON.stringify(p));
    await cdp.detach();
    await stopTrace?.();
  };
}

const fmt = (ms) => `${ms.toFixed(1)} ms`;

/** The model's answer: groups under the target, nine details under each, `count` lines in all. */
function answerLines(count) {
  const lines = [];
  for (let g = 1; lines.length < count; g++) {
    lines.push({ label: `g${g}`, parent: null, topic: `Group ${g} of the expansion` });
    for (let d = 1; d <= 9 && lines.length < count; d++) lines.push({ label: `g${g}d${d}`, parent: `g${g}`, topic: `Detail ${d} of group ${g}, with a comma` });
  }
  return lines;
}

const lines = answerLines(answerNodes);
const answer = lines.map((l) => `${l.label},${l.parent ?? "null"},${l.topic}`).join("\n") + "\n";

// Installed in the page before a road starts: frame intervals, long tasks, each addChild's own time
// and the end of the AI run (its glow goes). With `mark`, each add also sets a user timing mark
// ("zt-add", at its start), which a browser trace shows among the tasks. Frames longer than `lateMs`
// are listed with where they fell.
function installRecorder({ mark, lateMs }) {
  const b = (window.__bench = { frames: [], longest: 0, adds: [], start: 0, end: 0, glowSeen: false, done: false, stepsBefore: 0 });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) if (b.start && !b.end) b.longest = Math.max(b.longest, e.duration);
  }).observe({ type: "longtask", buffered: false });
  let last = 0;
  const frame = (t) => {
    if (b.start && !b.end && last) {
      b.frames.push(t - last);
      if (t - last > lateMs) (b.late ??= []).push(`${(t - last).toFixed(0)} ms at ${(last - b.start).toFixed(0)} ms after ${b.adds.length} nodes`);
    }
    last = t;
    const glow = !!document.querySelector(".ai-screen-glow:not([data-armed])");
    if (glow) b.glowSeen = true;
    else if (b.glowSeen && !b.end) b.end = performance.now();
    if (!b.done) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const zt = window.__zentroveEditor.getState().zti;
  const addChild = zt.addChild;
  zt.addChild = function (...args) {
    const t0 = performance.now();
    if (mark) performance.mark("zt-add");
    const result = addChild.apply(this, args);
    b.adds.push([t0, performance.now()]);
    return result;
  };
}

/** The undo steps the map's history holds (read in the page). */
function historySteps() {
  return window.__zentroveEditor.getState().zti.historyStack?.size ?? 0;
}

function summary(b) {
  const frames = b.frames;
  const sorted = [...frames].sort((x, y) => x - y);
  const addMs = b.adds.reduce((s, [a, z]) => s + (z - a), 0);
  return {
    total: b.end - b.start,
    fromFirst: b.end - b.adds[0][0],
    lastAdd: b.adds.at(-1)[1] - b.start,
    count: b.adds.length,
    addMs,
    frameMedian: sorted[Math.floor(sorted.length / 2)] ?? 0,
    frameP95: sorted[Math.floor(sorted.length * 0.95)] ?? 0,
    frameMax: sorted.at(-1) ?? 0,
    over: frames.filter(overBudget).length,
    frames: frames.length,
    longest: b.longest,
    late: b.late ?? [],
  };
}

const ai = await startAiStandin({ keys: ["sk-bench"], cors: true });
const h = await startEditorHarness();
const model = { id: "m1", name: "Stand-in", provider: "openai", model: "stand-in-small", baseUrl: `${ai.url}/v1` };
const storage = { ...quietStorage, "user-settings": JSON.stringify({ state: { language: "en", aiModels: [model], defaultModelId: "m1" }, version: 0 }) };
const fake = { http: true, secrets: { "aiModelApiKey:m1": "sk-bench" }, files: { [`${APPDATA}/maps/${MAP_ID}`]: mapFile(MAP_ID, balancedTree(nodes)) } };

async function openMap() {
  const { page, errors } = await h.openPage(fake, storage);
  await page.goto(`${h.base}/edit?id=${MAP_ID}`);
  // A map this size takes a while to read and lay out on a busy machine.
  await page.waitForFunction(() => window.__zentroveEditor?.getState().isZtiReady === true, null, { timeout: 300000 });
  await page.waitForTimeout(500);
  await page.evaluate(installRecorder, { mark: !!traceDir, lateMs: LATE_MS });
  return { page, errors };
}

/**
 * Both roads start alike: the target selected and brought into view as a user would (a topic of a
 * big map starts out of sight), its context menu opened by a right click and the pointer on the
 * menu's "AI Create" entry. The pointer stays there, over the map, once the menu has gone; the
 * page then hit-tests it whenever the map moves under it, on both roads.
 */
async function openMenuOnTarget(page) {
  await page.evaluate((id) => {
    const zt = window.__zentroveEditor.getState().zti;
    const el = zt.findEle(id);
    zt.selectNode(el);
    zt.scrollIntoView(el);
  }, TARGET);
  await page.waitForTimeout(300);
  await page.locator(`#map [data-nodeid="zt${TARGET}"]`).click({ button: "right" });
  const entry = page.getByTestId("node-context-menu").getByText("AI Create");
  await entry.hover();
  return entry;
}

/** "AI Create" on the target through its context menu; the stand-in answers at full speed. */
async function aiRoad() {
  ai.configure({ answer, chunkSize: 24, delayMs: 0, usage: false, reasoning: [] });
  const { page, errors } = await openMap();
  await (await openMenuOnTarget(page)).click();
  await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "ai-prompt");
  await page.waitForTimeout(200);
  const stopProfile = await profile(page, "ai");
  await page.evaluate((before) => {
    window.__bench.stepsBefore = before;
    window.__bench.start = performance.now();
    document.querySelector('[data-testid="ai-send"]').click();
  }, await page.evaluate(historySteps));
  await page.waitForFunction(() => window.__bench.end > 0, null, { timeout: 600000 });
  await stopProfile();
  const b = await page.evaluate(() => ((window.__bench.done = true), window.__bench));
  const added = await page.evaluate((id) => window.__zentroveEditor.getState().zti.findEle(id).nodeObj.children.length, TARGET);
  const steps = await page.evaluate(historySteps);
  await page.close();
  if (errors.length) throw new Error(`page errors: ${errors.join("; ")}`);
  if (b.adds.length !== answerNodes) throw new Error(`the AI road added ${b.adds.length} nodes, not ${answerNodes}`);
  return { ...summary(b), added, steps: steps - b.stepsBefore };
}

/** The same nodes under the same parents with addChild alone, one a task, as fast as they go. */
async function addChildRoad() {
  const { page, errors } = await openMap();
  // The menu goes as the AI bar's send leaves it: closed, the keys back on the map, the pointer still.
  await openMenuOnTarget(page);
  await page.keyboard.press("Escape");
  await page.getByTestId("node-context-menu").waitFor({ state: "detached" });
  await page.evaluate(() => window.__zentroveEditor.getState().zti.container?.focus({ preventScroll: true }));
  await page.waitForTimeout(200);
  const stepsBefore = await page.evaluate(historySteps);
  const stopProfile = await profile(page, "plain");
  await page.evaluate(
    async ({ lines, target }) => {
      const zt = window.__zentroveEditor.getState().zti;
      const channel = new MessageChannel();
      const nextTask = () => new Promise((resolve) => ((channel.port1.onmessage = () => resolve()), channel.port2.postMessage(0)));
      const b = window.__bench;
      b.start = performance.now();
      for (const l of lines) {
        const parent = zt.findEle(l.parent ? `b-${l.parent}` : target);
        zt.addChild(parent, { id: `b-${l.label}`, topic: l.topic });
        await nextTask();
      }
      b.end = performance.now();
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
      b.done = true;
    },
    { lines, target: TARGET },
  );
  await stopProfile();
  const b = await page.evaluate(() => window.__bench);
  const steps = (await page.evaluate(historySteps)) - stepsBefore;
  await page.close();
  if (errors.length) throw new Error(`page errors: ${errors.join("; ")}`);
  return { ...summary(b), steps };
}

try {
  const results = { ai: [], plain: [] };
  console.log(`${nodes}-node map, ${answerNodes}-node answer (${answer.length} characters in ${Math.ceil(answer.length / 24)} chunks), ${rounds} rounds after ${warmup} warm-up round(s)`);
  for (let r = -warmup; r < rounds; r++) {
    const order = (r + warmup) % 2 === 0 ? ["ai", "plain"] : ["plain", "ai"];
    for (const road of order) {
      const res = road === "ai" ? await aiRoad() : await addChildRoad();
      if (r < 0) continue;
      results[road].push(res);
      console.log(
        `  round ${r + 1} ${road.padEnd(5)} ${fmt(res.total)} in all, ${fmt(res.total / answerNodes)}/node, addChild ${fmt(res.addMs / res.count)}/node, frames median ${fmt(res.frameMedian)} p95 ${fmt(res.frameP95)} max ${fmt(res.frameMax)} (${res.over} of ${res.frames} over ${FRAME_BUDGET_MS} ms), longest task ${fmt(res.longest)}, ${res.steps} undo steps`,
      );
      for (const late of res.late) console.log(`    late frame: ${late}`);
    }
  }
  const m = (road, key) => median(results[road].map((x) => x[key]));
  const perNodeAi = m("ai", "total") / answerNodes;
  const perNodePlain = m("plain", "total") / answerNodes;
  const ratio = median(results.ai.map((x, i) => x.total / results.plain[i].total));
  const worstFrame = Math.max(...results.ai.map((x) => x.frameMax));
  const worstTask = Math.max(...results.ai.map((x) => x.longest));
  console.log(`medians of ${rounds} rounds:`);
  console.log(`  AI Create      ${fmt(perNodeAi)}/node (${fmt(m("ai", "total"))} from the send to the end; last node at ${fmt(m("ai", "lastAdd"))}), of it addChild ${fmt(m("ai", "addMs") / answerNodes)}/node`);
  console.log(`  addChild alone ${fmt(perNodePlain)}/node (${fmt(m("plain", "total"))}), of it addChild ${fmt(m("plain", "addMs") / answerNodes)}/node`);
  console.log(`  ratio AI/addChild ${ratio.toFixed(3)} (target ≤ 1.25: ${ratio <= 1.25 ? "met" : "missed"})`);
  console.log(`  frames while nodes arrive, AI: median ${fmt(m("ai", "frameMedian"))}, p95 ${fmt(m("ai", "frameP95"))}, longest of all rounds ${fmt(worstFrame)}, longest task ${fmt(worstTask)} (target ≤ ${FRAME_BUDGET_MS} ms: ${overBudget(worstFrame) ? "missed" : "met"})`);
  console.log(`  frames, addChild alone: median ${fmt(m("plain", "frameMedian"))}, p95 ${fmt(m("plain", "frameP95"))}, longest ${fmt(Math.max(...results.plain.map((x) => x.frameMax)))}, longest task ${fmt(Math.max(...results.plain.map((x) => x.longest)))}`);
} finally {
  await h.close();
  await ai.close();
}
