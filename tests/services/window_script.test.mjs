// The window service's page script, run against a stand-in of the shell's channel: a close request
// that a listener vetoes is answered with the veto event, any other with "plugin:window|destroy".

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import vm from "node:vm";

const here = path.dirname(fileURLToPath(import.meta.url));
const source = readFileSync(path.resolve(here, "../../src/shell/services/window.cpp"), "utf8");
const script = /R"JS\(([\s\S]*?)\)JS"/.exec(source)[1];

/** A page with the channel the shell injects: listeners run in order, calls are recorded. */
function page() {
  const listeners = new Map();
  const calls = [];
  const ipc = {
    invoke: (command, args) => (calls.push(["invoke", command, args]), Promise.resolve(null)),
    emit: (event, payload) => (calls.push(["emit", event, payload]), Promise.resolve()),
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    dispatch(event, payload) {
      for (const h of [...(listeners.get(event) ?? [])]) h(payload);
    },
  };
  const window = { __ZENTROVE_IPC__: ipc };
  vm.runInNewContext(script, { window, setTimeout });
  return { ipc, calls };
}

// Objects made inside the page's context have that context's prototypes.
const plain = (v) => JSON.parse(JSON.stringify(v));
const settle = () => new Promise((r) => setTimeout(r, 5));

test("an unvetoed close request closes the window", async () => {
  const { ipc, calls } = page();
  let seen = 0;
  ipc.listen("window://close-requested", () => seen++);
  ipc.dispatch("window://close-requested", { label: "main" });
  await settle();
  assert.equal(seen, 1);
  assert.deepEqual(plain(calls), [["invoke", "plugin:window|destroy", { label: "main" }]]);
});

test("a listener that calls preventDefault keeps the window open", async () => {
  const { ipc, calls } = page();
  ipc.listen("window://close-requested", (e) => e.preventDefault());
  ipc.dispatch("window://close-requested", { label: "main" });
  await settle();
  assert.deepEqual(plain(calls), [["emit", "window://close-vetoed", { label: "main" }]]);
});

test("without listeners of its own the page lets the window close", async () => {
  const { ipc, calls } = page();
  ipc.dispatch("window://close-requested", { label: "main" });
  await settle();
  assert.equal(calls.length, 1);
  assert.equal(calls[0][1], "plugin:window|destroy");
});
