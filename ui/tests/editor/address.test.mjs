// The editor follows a change of the map id in the address, in Chromium on the in-page fake core:
// the new map opens; unsaved changes of the map it replaces are written first with auto-save on,
// and otherwise kept, written or dropped only as the user answers the question.

import { test } from "node:test";
import assert from "node:assert/strict";
import { APPDATA, editorHarnessPerFile, mapFile, node, quietStorage } from "./harness.mjs";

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
const autoSave = { ...quietStorage, "user-settings": JSON.stringify({ state: { language: "en", autoSaveEnabled: true }, version: 0 }) };
const questions = (page) => page.evaluate(() => window.__zentroveFakeShell.dialogs.filter((d) => d.kind === "message").map((d) => ({ message: d.args.message, buttons: d.args.buttons, answer: d.answer })));
const SWITCH_QUESTION = "Another map is about to open in place of this one, which has unsaved changes. Save the changes first?";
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

test("with auto-save on, unsaved changes of the replaced map are written to its own file before the new map opens", async () => {
  const { page } = await h.openEditor(A, { files: files() }, autoSave);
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
  const { page } = await h.openEditor(A, { files: files() }, autoSave);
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

test("with auto-save on, an agent's new map while the open one has unsaved changes: written first, then the blank map answers", async () => {
  const { page } = await h.openEditor(A, { files: files() }, autoSave);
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

// An agent's call as the core sends it, answered through its request id.
const agentCall = (page, event, data, requestId, waitMs = 10_000) =>
  page.evaluate(
    async ([e, d, r, w]) => {
      const fake = window.__zentroveFakeShell;
      fake.emitToPage("operation", { event: e, data: d, requestId: r });
      for (let i = 0; i < w / 25; i++) {
        const a = fake.emitted.find((x) => (x.event === "success" || x.event === "error") && x.payload.requestId === r);
        if (a) return { kind: a.event, value: a.payload.payload };
        await new Promise((res) => setTimeout(res, 25));
      }
      return null;
    },
    [event, data, requestId, waitMs],
  );
const windowServices = (page) => page.evaluate(() => ["unminimize", "show", "set_focus"].forEach((c) => window.__zentroveFakeShell.register(`plugin:window|${c}`, () => null)));

for (const c of [
  { answer: "Cancel", what: "Stay keeps the open map with its changes, writes nothing and takes the address back", switched: false, written: [] },
  { answer: "No", what: "Don't save drops the changes and opens the other map, writing nothing", switched: true, written: [] },
  { answer: "Yes", what: "Save writes the changes to their own file, then opens the other map", switched: true, written: [A] },
]) {
  test(`with auto-save off, a switch over unsaved changes asks first; ${c.what}`, async () => {
    const { page, errors } = await h.openEditor(A, { files: files() });
    await edit(page, "a1", "A1 by hand");
    await page.waitForFunction(() => window.__zentroveEditor.getState().isUnsaved);
    await page.evaluate((a) => window.__zentroveFakeShell.scriptDialog("message", a), c.answer);
    await go(page, `/edit?id=${B}`);
    await page.waitForFunction(() => window.__zentroveFakeShell.dialogs.length === 1);
    if (c.switched) await waitShown(page, "Map B");
    else await page.waitForFunction((a) => location.search === `?id=${a}`, A);
    await page.waitForTimeout(200);
    assert.deepEqual(await questions(page), [{ message: SWITCH_QUESTION, buttons: "YesNoCancel", answer: c.answer }]);
    assert.deepEqual(await mapWrites(page), c.written);
    assert.equal(await topicOf(page, A, 0), c.written.length ? "A1 by hand" : "A1");
    assert.deepEqual(await shown(page), c.switched ? ["Map B", "B1"] : ["Map A", "A1 by hand"]);
    assert.equal(await address(page), `/edit?id=${c.switched ? B : A}`);
    assert.equal(await page.evaluate(() => window.__zentroveEditor.getState().isUnsaved), !c.switched);
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test("with auto-save off, an agent's new map over unsaved changes: Stay answers the call with an error and keeps the map; Don't save then opens the blank map", async () => {
  const { page, errors } = await h.openEditor(A, { files: files() });
  await windowServices(page);
  // The agent replaces the map, then asks for a new one: the replaced map is the user's file no more.
  const generated = JSON.stringify({ nodeData: { id: "g", topic: "Generated", children: [{ id: "g1", topic: "G1" }] } });
  assert.deepEqual(await agentCall(page, "generateMindmap", { mindmapData: generated }, "g1"), { kind: "success", value: "OK" });
  await page.evaluate(() => window.__zentroveFakeShell.scriptDialog("message", "Cancel"));
  const kept = await agentCall(page, "newMindmap", {}, "n1");
  assert.deepEqual(kept, { kind: "error", value: "The open map has unsaved changes and the user chose to keep it open: no other map was opened" });
  assert.deepEqual(await shown(page), ["Generated", "G1"]);
  assert.equal(await address(page), `/edit?id=${A}`);
  assert.equal(await page.evaluate(() => window.__zentroveEditor.getState().isUnsaved), true);
  // The next call acts on the map that stayed.
  const all = await agentCall(page, "getAllNodes", {}, "r1");
  assert.equal(all.value.topic, "Generated");

  await page.evaluate(() => window.__zentroveFakeShell.scriptDialog("message", "No"));
  assert.deepEqual(await agentCall(page, "newMindmap", {}, "n2"), { kind: "success", value: "OK" });
  assert.equal((await agentCall(page, "getAllNodes", {}, "r2")).value.topic, "New Mind Map");
  assert.deepEqual((await questions(page)).map((q) => q.answer), ["Cancel", "No"]);
  assert.deepEqual(await mapWrites(page), []);
  assert.equal(await topicOf(page, A, 0), "A1");
  assert.deepEqual(errors, []);
  await page.close();
});

test("an agent's calls wait while the question is open, however long the user takes, and run on the map the answer leaves", async () => {
  const { page, errors } = await h.openEditor(A, { files: files() });
  await windowServices(page);
  await edit(page, "a1", "A1 by hand");
  await page.waitForFunction(() => window.__zentroveEditor.getState().isUnsaved);
  // The question stays open until the test answers it: past the editor's own wait of 10 seconds.
  await page.evaluate(() => {
    window.__answerQuestion = null;
    window.__zentroveFakeShell.scriptDialog("message", () => new Promise((r) => (window.__answerQuestion = r)));
  });
  const newMap = agentCall(page, "newMindmap", {}, "w1", 20_000);
  await page.waitForFunction(() => typeof window.__answerQuestion === "function");
  const addChild = agentCall(page, "addChild", { parentId: "ra", topic: "Added meanwhile" }, "w2", 20_000);
  await page.waitForTimeout(10_500);
  assert.deepEqual(await shown(page), ["Map A", "A1 by hand"]);
  await page.evaluate(() => window.__answerQuestion("No"));
  assert.deepEqual(await newMap, { kind: "success", value: "OK" });
  // Queued behind the question, the edit meant for map A finds the blank map that opened instead.
  assert.deepEqual(await addChild, { kind: "error", value: "Parent node not found" });
  const tree = (await agentCall(page, "getAllNodes", {}, "w3")).value;
  assert.equal(tree.topic, "New Mind Map");
  assert.deepEqual(tree.children ?? [], []);
  assert.deepEqual(await mapWrites(page), []);
  assert.deepEqual(errors, []);
  await page.close();
});

test("Back over unsaved changes asks once: after OK, going back to another map drops the changes without a second question", async () => {
  const { page, errors } = await h.openEditor(A, { files: files() });
  await go(page, `/edit?id=${B}`);
  await waitShown(page, "Map B");
  // The editor counts changes a moment after it shows a map.
  await page.waitForTimeout(150);
  await edit(page, "b1", "B1 by hand");
  await page.waitForFunction(() => window.__zentroveEditor.getState().isUnsaved);
  await page.evaluate(() => window.__zentroveFakeShell.scriptDialog("message", "Ok"));
  await page.getByRole("button", { name: "Back" }).click();
  await waitShown(page, "Map A");
  await page.waitForTimeout(200);
  assert.deepEqual((await questions(page)).map((q) => q.buttons), ["OkCancel"]);
  assert.deepEqual(await mapWrites(page), []);
  assert.equal(await topicOf(page, B, 0), "B1");
  assert.deepEqual(errors, []);
  await page.close();
});
