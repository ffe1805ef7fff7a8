// The editor follows a change of the map id in the address, in Chromium on the in-page fake core:
// the new map opens, and unsaved changes of the map it replaces are written first, never dropped.

import { test } from "node:test";
import assert from "node:assert/strict";
import { APPDATA, editorHarnessPerFile, mapFile, node } from "./harness.mjs";

const h = editorHarnessPerFile();

const A = "1700000000000-aaaaaaaa";
const B = "1700000000000-bbbbbbbb";
const files = () => ({
  [`${APPDATA}/maps/${A}`]: mapFile(A, node("ra", "Map A", [node("a1", "A1")])),
  [`${APPDATA}/maps/${B}`]: mapFile(B, node("rb", "Map B", [node("b1", "B1")])),
});
const readFake = (page, path) => page.evaluate((p) => window.__zentroveFakeShell.readText(p), `${APPDATA}/${path}`);
const topicOf = async (page, id, child) => JSON.parse(await readFake(page, `maps/${id}`)).content.nodeData.children[child].topic;
// The topics on screen, root first, children in order.
const shown = (page) =>
  page.evaluate(() => {
    const zt = window.__zentroveEditor.getState().zti;
    const drawn = (id) => zt.findEle(id)?.textContent;
    return [drawn(zt.nodeData.id), ...(zt.nodeData.children ?? []).map((c) => drawn(c.id))];
  });
const address = (page) => page.evaluate(() => location.pathname + location.search);
const go = (page, to) => page.evaluate((p) => { history.pushState({}, "", p); dispatchEvent(new PopStateEvent("popstate")); }, to);
const edit = (page, id, topic) =>
  page.evaluate(([i, t]) => { const zt = window.__zentroveEditor.getState().zti; return zt.reshapeNode(zt.findEle(i), { topic: t }); }, [id, topic]);
const mapWrites = (page) =>
  page.evaluate(() => window.__zentroveFakeShell.calls.filter((c) => c.command === "plugin:fs|write_file" && /(^|\/)maps\//.test(String(c.args.path))).map((c) => String(c.args.path).split("/").pop()));
const waitShown = (page, root) => page.waitForFunction((r) => window.__zentroveEditor.getState().isZtiReady && window.__zentroveEditor.getState().zti?.nodeData?.topic === r, root);

test("a new id in the address opens that map; a clean map is left as it was", async () => {
  const { page, errors } = await h.openEditor(A, { files: files() });
  const first = await page.evaluate(() => window.__zentroveEditor.getState().zti);
  await go(page, `/edit?id=${B}`);
  await waitShown(page, "Map B");
  assert.deepEqual(await shown(page), ["Map B", "B1"]);
  const s = await page.evaluate(() => ({ file: window.__zentroveEditor.getState().file?.id, unsaved: window.__zentroveEditor.getState().isUnsaved }));
  assert.deepEqual(s, { file: B, unsaved: false });
  assert.notEqual(first, null);
  assert.deepEqual(await mapWrites(page), []);

  // Saving afterwards writes B only.
  await edit(page, "b1", "B1 edited");
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => !window.__zentroveEditor.getState().isUnsaved);
  assert.deepEqual(await mapWrites(page), [B]);
  assert.equal(await topicOf(page, A, 0), "A1");
  assert.equal(await topicOf(page, B, 0), "B1 edited");
  assert.deepEqual(errors, []);
  await page.close();
});

test("unsaved changes of the replaced map are written to its own file before the new map opens", async () => {
  const { page } = await h.openEditor(A, { files: files() });
  await edit(page, "a1", "A1 unsaved");
  await page.waitForFunction(() => window.__zentroveEditor.getState().isUnsaved);
  await go(page, `/edit?id=${B}`);
  await waitShown(page, "Map B");
  assert.equal(await topicOf(page, A, 0), "A1 unsaved");
  assert.equal(await topicOf(page, B, 0), "B1");
  assert.deepEqual(await mapWrites(page), [A]);
  assert.equal(await page.evaluate(() => window.__zentroveEditor.getState().isUnsaved), false);
  assert.equal(await address(page), `/edit?id=${B}`);

  // Back to A: the change is there.
  await go(page, `/edit?id=${A}`);
  await waitShown(page, "Map A");
  assert.deepEqual(await shown(page), ["Map A", "A1 unsaved"]);
  await page.close();
});

test("when that save fails, the map stays on screen with its changes and the address goes back to it", async () => {
  const { page } = await h.openEditor(A, { files: files() });
  await edit(page, "a1", "A1 kept");
  await page.waitForFunction(() => window.__zentroveEditor.getState().isUnsaved);
  await page.evaluate(() => window.__zentroveFakeShell.failNext("plugin:fs|write_file", "maps/", "disk full"));
  await go(page, `/edit?id=${B}`);
  await page.getByText("disk full").waitFor();
  await page.waitForFunction((a) => location.search === `?id=${a}`, A);
  await page.waitForTimeout(300);
  assert.deepEqual(await shown(page), ["Map A", "A1 kept"]);
  const s = await page.evaluate(() => ({ ready: window.__zentroveEditor.getState().isZtiReady, unsaved: window.__zentroveEditor.getState().isUnsaved }));
  assert.deepEqual(s, { ready: true, unsaved: true });
  assert.equal(await topicOf(page, A, 0), "A1");
  // The close guard still warns, and a later save works.
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => !window.__zentroveEditor.getState().isUnsaved);
  assert.equal(await topicOf(page, A, 0), "A1 kept");
  await page.close();
});

test("an agent's new map while the open one has unsaved changes: written first, then the blank map answers", async () => {
  const { page } = await h.openEditor(A, { files: files() });
  await page.evaluate(() => ["unminimize", "show", "set_focus"].forEach((c) => window.__zentroveFakeShell.register(`plugin:window|${c}`, () => null)));
  await edit(page, "a1", "A1 by hand");
  await page.waitForFunction(() => window.__zentroveEditor.getState().isUnsaved);
  const call = (event, data, requestId) =>
    page.evaluate(
      async ([e, d, r]) => {
        const fake = window.__zentroveFakeShell;
        fake.emitToPage("operation", { event: e, data: d, requestId: r });
        for (let i = 0; i < 200; i++) {
          const a = fake.emitted.find((x) => (x.event === "success" || x.event === "error") && x.payload.requestId === r);
          if (a) return { kind: a.event, value: a.payload.payload };
          await new Promise((res) => setTimeout(res, 25));
        }
        return null;
      },
      [event, data, requestId],
    );
  assert.deepEqual(await call("newMindmap", {}, "r1"), { kind: "success", value: "OK" });
  assert.equal(await topicOf(page, A, 0), "A1 by hand");
  const all = await call("getAllNodes", {}, "r2");
  assert.equal(all.value.topic, "New Mind Map");
  assert.match(await address(page), /^\/edit\?id=\d{13}-[0-9a-f]{8}$/);
  assert.notEqual(await address(page), `/edit?id=${A}`);
  await page.close();
});
