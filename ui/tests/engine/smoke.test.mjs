import { test } from "node:test";
import assert from "node:assert/strict";
import { engineHarnessPerFile } from "./harness.mjs";

const h = engineHarnessPerFile();

test("mounts a fixture map", async () => {
  const n = await h.page.evaluate(async () => {
    const zt = await window.mount("flat");
    return zt.nodes.querySelectorAll(".zt-tpc").length;
  });
  assert.equal(n, 4);
});
