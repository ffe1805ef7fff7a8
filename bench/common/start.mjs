// What the interface benchmarks share before they measure: the big map they open, the page module
// bundled for the real window, an X display when none is given, and the numbers they print.

import { createRequire } from "node:module";
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { desktopAvailable, repoRoot, webProcessOf } from "../../tests/e2e/harness.mjs";
import { interfaceAliases } from "../../ui/aliases.mjs";

export const uiRoot = path.join(repoRoot, "ui");

/** The root of a balanced tree of exactly `count` nodes, `fan` children a node, as a user's big map grows. */
export function balancedTree(count, { fan = 10, rootTopic = "Root" } = {}) {
  let made = 1;
  const root = { id: "n0", topic: rootTopic, children: [] };
  const queue = [root];
  while (made < count && queue.length) {
    const parent = queue.shift();
    parent.children = [];
    for (let i = 0; i < fan && made < count; i++) {
      const child = { id: `n${made}`, topic: `Topic ${made}` };
      made++;
      parent.children.push(child);
      queue.push(child);
    }
  }
  return root;
}

/**
 * The root of a wide tree: `mains` main topics of `kids` children each (100 x 99 is 10,001 nodes),
 * ids numbered as `balancedTree` numbers them, main topics first.
 */
export function wideTree(mains, kids, { rootTopic = "Root" } = {}) {
  const root = { id: "n0", topic: rootTopic, children: [] };
  for (let i = 0; i < mains; i++) root.children.push({ id: `n${1 + i}`, topic: `Topic ${1 + i}`, children: [] });
  let made = 1 + mains;
  for (const main of root.children) {
    for (let j = 0; j < kids; j++, made++) main.children.push({ id: `n${made}`, topic: `Topic ${made}` });
  }
  return root;
}

/** A text of about `chars` characters of words, which the page breaks into lines. */
export function longText(chars, seed = 0) {
  const words = ["map", "topic", "branch", "idea", "note", "plan", "draft", "review", "summary", "question"];
  let out = "";
  for (let i = seed; out.length < chars; i++) out += (out ? " " : "") + words[(i * 7) % words.length];
  return out.slice(0, chars);
}

/**
 * `balancedTree(count)` with long topics: every `every`th topic `chars` characters long, and the
 * middle main topic's first child one of `longest`.
 */
export function longTopicTree(count, { every = 100, chars = 2000, longest = 10000 } = {}) {
  const root = balancedTree(count);
  const all = [];
  const walk = (n) => {
    all.push(n);
    for (const c of n.children ?? []) walk(c);
  };
  walk(root);
  all.forEach((n, i) => {
    if (i > 0 && i % every === 0) n.topic = longText(chars, i);
  });
  const main = root.children[Math.floor(root.children.length / 2)];
  if (main.children?.length) main.children[0].topic = longText(longest, 1);
  return root;
}

/**
 * `entry` bundled as one script (an IIFE exposing `name`, minified unless `minify` is false: a
 * profile then names the functions) with the interface's aliases, to run inside the real window's page.
 */
export async function bundlePage(entry, name, { minify = true } = {}) {
  const require = createRequire(path.join(uiRoot, "package.json"));
  const { build } = await import(require.resolve("vite"));
  const out = await build({
    configFile: false,
    root: uiRoot,
    logLevel: "warn",
    resolve: { alias: interfaceAliases },
    // Library builds leave these to the consumer; the page has no process object.
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: { write: false, minify, lib: { entry, formats: ["iife"], name } },
  });
  const output = (Array.isArray(out) ? out[0] : out).output;
  return output.find((o) => o.type === "chunk").code;
}

/**
 * Puts the bundled page module into the window and answers a caller of its functions: `call(name, ...args)`
 * runs `window[global][name]` in the page and settles with its value; a throw in the page fails the call.
 */
export async function pageModule(app, script, global) {
  await app.command("POST", "/timeouts", { script: 600000 });
  await app.execute(`${script}; return true;`);
  return async (name, ...args) => {
    const r = await app.executeAsync(
      `const done = arguments[arguments.length - 1]; const [global, name, args] = arguments;
       Promise.resolve(window[global][name](...args)).then((v) => done({ ok: v }), (e) => done({ error: e instanceof Error ? e.message + "\\n" + e.stack : String(e) }));`,
      [global, name, args],
    );
    if (r.error) throw new Error(`${name}: ${r.error}`);
    return r.ok;
  };
}

/** Starts an Xvfb display of its own when $DISPLAY is unset; answers the function that stops it. */
export async function ensureDisplay() {
  if (process.env.DISPLAY) return () => {};
  const display = `:${600 + Math.floor(Math.random() * 300)}`;
  const xvfb = spawn("Xvfb", [display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], { stdio: "ignore" });
  process.env.DISPLAY = display;
  await new Promise((r) => setTimeout(r, 700));
  return () => xvfb.kill("SIGTERM");
}

/**
 * Stores `content` as the map `id` in the profile's library, as the editor saves it (2-space JSON);
 * answers the file's text.
 */
export function storeMap(profile, id, content) {
  const maps = path.join(profile.appData, "maps");
  mkdirSync(maps, { recursive: true });
  const now = Date.now();
  const text = JSON.stringify({ id, createdAt: now, updatedAt: now, content }, null, 2);
  writeFileSync(path.join(maps, id), text);
  return text;
}

export { median } from "./stats.mjs";
export { webProcessOf };

/** Milliseconds, one decimal, right-aligned to `width`. */
export const fmt = (ms, width = 8) => `${ms.toFixed(1).padStart(width)} ms`;

/** Ends the run with code 2 and the reason when the real window cannot run here (no display, no build). */
export function requireDesktop() {
  const missing = desktopAvailable();
  if (missing) {
    console.error(`cannot run: ${missing}`);
    process.exit(2);
  }
}
