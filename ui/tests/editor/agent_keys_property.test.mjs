// The user's keys and agents' edits, interleaved by a seed: real key events (Tab, Return, Left on a
// selected topic, typed text, Enter for a sibling, undo and redo) while agents' add_child and
// edit_topic calls arrive through the fake core's "operation" event at seeded moments: inside a
// keydown or keyup listener of the capture phase, in its microtask, its next task, its next frame,
// or a seeded 1–40 ms after it, one call or several at once. A model built from the schedule says
// what the map holds (the user's children under Inbox in their order with their texts, the agents'
// children and texts, nothing else); the live tree, the file written by Ctrl+S, the selection and
// every agent's answer are checked against it. A failing seed prints its whole schedule.
//
// ZT_KEYPROP_SEEDS (how many, default 8), ZT_KEYPROP_FIRST (first seed, default 1) and
// ZT_KEYPROP_STEPS (user actions per seed, default 24) widen the search locally.
// In Chromium on the in-page fake core.

import { test } from "node:test";
import assert from "node:assert/strict";
import { APPDATA, editorHarnessPerFile, mapFile, node, seenIntroductions } from "./harness.mjs";

const h = editorHarnessPerFile();

const ID = "1700000000000-4b4b4b4b";
const SEEDS = Number(process.env.ZT_KEYPROP_SEEDS ?? 8);
const FIRST = Number(process.env.ZT_KEYPROP_FIRST ?? 1);
const STEPS = Number(process.env.ZT_KEYPROP_STEPS ?? 24);

// Inbox on the right of the root, so Left from its child goes back to it; the agents' own topics
// on the left.
const tree = () =>
  node("root", "Root", [node("inbox", "Inbox", [], { direction: 1 }), node("agA", "Agent A", [], { direction: 0 }), node("agB", "Agent B", [], { direction: 0 })]);

const settings = (autoSaveEnabled) => ({
  "user-settings": JSON.stringify({ state: { language: "en", autoSaveEnabled }, version: 0 }),
  "zentrove-ui-theme": "light",
  ...seenIntroductions,
});

/** A small seeded generator (mulberry32): the engine's `seededRandom`, which this file, run by node without a TypeScript step, cannot import. */
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { next, int: (n) => Math.floor(next() * n), pick: (list) => list[Math.floor(next() * list.length)] };
}

/**
 * The page's side: a capture listener on the window counts the keydowns of the armed step and
 * sends the calls planned for each one at its moment. Every sent call is recorded in arrival order.
 */
function installAgents({ writeDelay, claimDelay }) {
  const fake = window.__zentroveFakeShell;
  // The real channel answers in a later task, and a write takes its time: a seeded delay for both.
  const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  fake.intercept(async (command, args, next) => {
    if (writeDelay && command.startsWith("plugin:fs|write")) await later(writeDelay);
    if (claimDelay !== null && command === "agent_claim_operation") await later(claimDelay);
    return next();
  });
  const agents = { sent: [], plans: [], downs: 0, ups: 0 };
  window.__agents = agents;
  const send = (calls) => {
    for (const c of calls) {
      const envelope = { event: c.event, data: c.data, requestId: c.requestId };
      // As the core sends them: with its deadline (claimed on arrival) or, now and then, without.
      if (c.deadline) Object.assign(envelope, { timeoutMs: 60_000, deadlineMs: Date.now() + 60_000 });
      agents.sent.push(c.requestId);
      fake.emitToPage("operation", envelope);
    }
  };
  const at = (how, delay, calls) => {
    if (how === "sync") send(calls);
    else if (how === "microtask") queueMicrotask(() => send(calls));
    else if (how === "task") setTimeout(() => send(calls), 0);
    else if (how === "frame") requestAnimationFrame(() => send(calls));
    else setTimeout(() => send(calls), delay);
  };
  const run = (phase, index) => {
    for (const p of agents.plans) if (p.phase === phase && p.key === index) at(p.how, p.delay, p.calls);
  };
  window.addEventListener("keydown", () => run("down", agents.downs++), true);
  window.addEventListener("keyup", () => run("up", agents.ups++), true);
  agents.arm = (plans) => {
    agents.plans = plans;
    agents.downs = 0;
    agents.ups = 0;
  };
  agents.answers = () =>
    Object.fromEntries(fake.emitted.filter((x) => x.event === "success" || x.event === "error").map((x) => [x.payload.requestId, { kind: x.event, value: x.payload.payload }]));
}

const ACTIONS = ["plain", "plain", "typed", "typed", "sibling", "undoRedo"];
const MOMENTS = ["sync", "microtask", "task", "frame", "delay", "delay"];

/** The keys of a user action: [key, how to send it], each one keydown. */
function keysOf(action, label) {
  const type = (text) => [...text].map((ch) => ["type", ch]);
  if (action === "plain") return [["press", "Tab"], ["press", "Enter"], ["press", "ArrowLeft"]];
  if (action === "typed") return [["press", "Tab"], ...type(label), ["press", "Enter"], ["press", "ArrowLeft"]];
  if (action === "sibling")
    return [["press", "Tab"], ...type(label), ["press", "Enter"], ["press", "Enter"], ...type(`${label}b`), ["press", "Enter"], ["press", "ArrowLeft"]];
  return [["press", "Control+z"], ["press", "Control+y"]];
}

/** The whole schedule of a seed: user actions, and per action the agents' calls keyed to its keys. */
function scheduleOf(seed) {
  const r = generator(seed);
  let call = 0;
  const steps = [];
  for (let i = 0; i < STEPS; i++) {
    // An undo or redo undoes whatever step is last: only at a quiet moment, and not first.
    const action = i === 0 || i === STEPS - 1 ? "plain" : r.pick(ACTIONS);
    const label = `u${i}`;
    const keys = keysOf(action, label);
    // Ctrl+Z and Ctrl+Y are two keydowns each (Control, then the letter).
    const downs = action === "undoRedo" ? 4 : keys.length;
    const plans = [];
    if (action !== "undoRedo") {
      for (let n = r.int(3); n > 0; n--) {
        const calls = [];
        for (let c = 1 + (r.next() < 0.3 ? r.int(3) : 0); c > 0; c--) {
          const agent = r.pick(["A", "B"]);
          const own = agent === "A" ? "agA" : "agB";
          const where = r.next() < 0.35 ? "inbox" : own;
          const requestId = `${agent}-${++call}`;
          const deadline = r.next() < 0.8;
          if (r.next() < 0.75) calls.push({ requestId, deadline, event: "addChild", data: { parentId: where, topic: `${agent}${call}` } });
          else calls.push({ requestId, deadline, event: "editTopic", data: { nodeId: where, topic: `${agent} edit ${call}` } });
        }
        plans.push({ phase: r.next() < 0.75 ? "down" : "up", key: r.int(downs), how: r.pick(MOMENTS), delay: 1 + r.int(40), calls });
      }
    }
    // Now and then the user waits a little between keys.
    const gaps = keys.map(() => (r.next() < 0.3 ? r.int(25) : 0));
    steps.push({ action, label, keys, gaps, plans });
  }
  const writeDelay = r.pick([0, 0, 5, 20, 40]);
  const claimDelay = r.pick([null, null, 0, 3, 15]);
  return { seed, autoSave: r.next() < 0.5, writeDelay, claimDelay, steps };
}

/** What the map must hold after the schedule, given the order the calls arrived in. */
function modelOf(schedule, arrival, ids, newTopic) {
  const calls = new Map(schedule.steps.flatMap((s) => s.plans.flatMap((p) => p.calls)).map((c) => [c.requestId, c]));
  const topic = { inbox: "Inbox", agA: "Agent A", agB: "Agent B" };
  const children = { inbox: [], agA: [], agB: [] };
  for (const rid of arrival) {
    const c = calls.get(rid);
    if (c.event === "editTopic") topic[c.data.nodeId] = c.data.topic;
    else children[c.data.parentId].push({ id: ids[rid], topic: c.data.topic });
  }
  const user = [];
  for (const s of schedule.steps) {
    if (s.action === "plain") user.push(newTopic);
    else if (s.action === "typed") user.push(s.label);
    else if (s.action === "sibling") user.push(s.label, `${s.label}b`);
  }
  return { topic, children, user };
}

/** The map as id, topic and children only. */
const plain = (n) => ({ id: n.id, topic: n.topic, children: (n.children ?? []).map(plain) });

/** The faults of a tree against the model; none: an empty list. */
function faultsOf(root, model, where) {
  const faults = [];
  const main = root.children.map((c) => c.id);
  if (JSON.stringify(main) !== JSON.stringify(["inbox", "agA", "agB"])) faults.push(`${where}: the root holds ${JSON.stringify(root.children.map((c) => [c.id, c.topic]))}`);
  for (const id of ["inbox", "agA", "agB"]) {
    const n = root.children.find((c) => c.id === id);
    if (!n) continue;
    if (n.topic !== model.topic[id]) faults.push(`${where}: ${id} reads ${JSON.stringify(n.topic)}, not ${JSON.stringify(model.topic[id])}`);
    const agents = new Set(model.children[id].map((c) => c.id));
    const theirs = n.children.filter((c) => agents.has(c.id)).map((c) => ({ id: c.id, topic: c.topic }));
    if (JSON.stringify(theirs) !== JSON.stringify(model.children[id])) faults.push(`${where}: the agents' children of ${id} are ${JSON.stringify(theirs)}, not ${JSON.stringify(model.children[id])}`);
    const others = n.children.filter((c) => !agents.has(c.id));
    const want = id === "inbox" ? model.user : [];
    if (JSON.stringify(others.map((c) => c.topic)) !== JSON.stringify(want)) faults.push(`${where}: the user's children of ${id} are ${JSON.stringify(others.map((c) => c.topic))}, not ${JSON.stringify(want)}`);
    for (const c of n.children) if (c.children.length) faults.push(`${where}: ${c.id} (${c.topic}) has children ${JSON.stringify(c.children)}`);
  }
  return faults;
}

const liveTree = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.__zentroveEditor.getState().zti.nodeData, (k, v) => (k === "parent" ? undefined : v))));
const selection = (page) =>
  page.evaluate(() => {
    const zt = window.__zentroveEditor.getState().zti;
    return { id: zt.currentNode?.nodeObj.id ?? null, keysToMap: document.activeElement === zt.container, editorOpen: !!document.querySelector("#input-box") };
  });

/** Waits until `count` calls are sent, and every one of them is answered. */
const allAnswered = (page, count) =>
  page.waitForFunction((n) => {
    const answers = window.__agents.answers();
    return window.__agents.sent.length === n && window.__agents.sent.every((rid) => rid in answers);
  }, count);

const callsOf = (steps) => steps.reduce((n, s) => n + s.plans.reduce((m, p) => m + p.calls.length, 0), 0);

/** Runs one seed; answers its faults (none: an empty list). */
async function runSeed(seed) {
  const schedule = scheduleOf(seed);
  const { page, errors } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, tree()) } }, settings(schedule.autoSave));
  try {
    await page.evaluate(installAgents, { writeDelay: schedule.writeDelay, claimDelay: schedule.claimDelay });
    // The user's hand puts the selection on Inbox, and the keys go to the map.
    await page.locator('[data-nodeid="ztinbox"]').click();
    await page.waitForFunction(() => window.__zentroveEditor.getState().zti.currentNode?.nodeObj.id === "inbox");
    const faults = [];
    for (const [i, step] of schedule.steps.entries()) {
      if (step.action === "undoRedo") await allAnswered(page, callsOf(schedule.steps.slice(0, i)));
      await page.evaluate((plans) => window.__agents.arm(plans), step.plans);
      for (const [k, [how, key]] of step.keys.entries()) {
        if (how === "press") await page.keyboard.press(key);
        else await page.keyboard.type(key);
        if (step.gaps[k]) await page.waitForTimeout(step.gaps[k]);
      }
      if (step.action === "undoRedo") {
        // The history puts the selection back where the undone step had it: the user takes Inbox again.
        const s = await selection(page);
        if (s.id !== "inbox") {
          await page.evaluate(() => {
            const zt = window.__zentroveEditor.getState().zti;
            zt.selectNode(zt.findEle("inbox"));
            zt.container.focus({ preventScroll: true });
          });
        }
      }
      const s = await selection(page);
      if (s.id !== "inbox" || !s.keysToMap || s.editorOpen) {
        faults.push(`after step ${i} (${step.action}): the selection is ${JSON.stringify(s)}`);
        break;
      }
    }
    await allAnswered(page, callsOf(schedule.steps));
    const { sent, answers, newTopic } = await page.evaluate(() => ({ sent: window.__agents.sent, answers: window.__agents.answers(), newTopic: window.__zentroveEditor.getState().zti.newTopicName }));
    const ids = {};
    for (const rid of sent) {
      const a = answers[rid];
      if (a.kind !== "success") faults.push(`call ${rid} answered ${JSON.stringify(a)}`);
      const m = /New Node's ID is (.+)\.$/.exec(String(a.value));
      if (m) ids[rid] = m[1];
    }
    const model = modelOf(schedule, sent, ids, newTopic);
    if (!faults.length) faults.push(...faultsOf(plain(await liveTree(page)), model, "live map"));
    const stored = () => page.evaluate((p) => JSON.parse(window.__zentroveFakeShell.readText(p)), `${APPDATA}/maps/${ID}`);
    if (!faults.length && schedule.autoSave) {
      // Auto-save writes every change on its own: well past its delay, the file holds the whole map.
      const written = await page
        .waitForFunction(() => !window.__zentroveEditor.getState().isUnsaved, undefined, { timeout: 8000 })
        .then(() => true, () => false);
      if (!written) faults.push("auto-save: the map stays unsaved, and its last changes are not in the file");
      else faults.push(...faultsOf(plain((await stored()).content.nodeData), model, "auto-saved file"));
    }
    await page.keyboard.press("Control+s");
    await page.waitForFunction(() => !window.__zentroveEditor.getState().isUnsaved);
    const saved = await stored();
    if (!faults.length) faults.push(...faultsOf(plain(saved.content.nodeData), model, "saved file"));
    const s = await selection(page);
    if (!faults.length && (s.id !== "inbox" || !s.keysToMap)) faults.push(`after Ctrl+S the selection is ${JSON.stringify(s)}`);
    if (errors.length) faults.push(`page errors: ${errors.join(" | ")}`);
    return { faults, schedule, arrival: sent };
  } finally {
    await page.close();
  }
}

/** A schedule as lines a person can replay by hand. */
function describe({ schedule, arrival }) {
  const claims = schedule.claimDelay === null ? "at once" : `after ${schedule.claimDelay} ms`;
  const lines = [`seed ${schedule.seed}, auto-save ${schedule.autoSave ? "on" : "off"}, writes take ${schedule.writeDelay} ms, claims answered ${claims}`];
  for (const [i, s] of schedule.steps.entries()) {
    lines.push(`  step ${i}: ${s.action}: ${s.keys.map(([, k], j) => k + (s.gaps[j] ? ` (+${s.gaps[j]} ms)` : "")).join(" ")}`);
    for (const p of s.plans)
      lines.push(`    at key${p.phase} #${p.key}, ${p.how}${p.how === "delay" ? ` ${p.delay} ms` : ""}: ${p.calls.map((c) => `${c.requestId} ${c.event}(${JSON.stringify(c.data)})${c.deadline ? "" : " no deadline"}`).join(", ")}`);
  }
  lines.push(`  arrival: ${arrival.join(" ")}`);
  return lines.join("\n");
}

for (let seed = FIRST; seed < FIRST + SEEDS; seed++) {
  test(`seed ${seed}: every key of the user and every agent's call lands, in the map and in its file`, async () => {
    const result = await runSeed(seed);
    assert.deepEqual(result.faults, [], `${result.faults.join("\n")}\n${describe(result)}`);
  });
}
