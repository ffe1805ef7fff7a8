import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startEngineHarness } from "./harness.mjs";

let h;
before(async () => {
  h = await startEngineHarness();
  await h.open();
});
after(async () => h && (await h.close()));

test("mounts a fixture map", async () => {
  const n = await h.page.evaluate(async () => {
    const zt = await window.mount("flat");
    return zt.nodes.querySelectorAll(".zt-tpc").length;
  });
  assert.equal(n, 4);
});
