// Copy, cut and paste of topics with real key presses and the exact payload text.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useHarness, mount, select, selectedIds, kids, takeOps } from "./helpers.mjs";

const harness = useHarness();
const page = () => harness().page;

/** Records what every copy and cut put under "text/plain", after the engine wrote it. */
async function watchClipboard(p) {
  await p.evaluate(() => {
    window.copied = [];
    if (window.watchingClipboard) return;
    window.watchingClipboard = true;
    for (const type of ["copy", "cut"]) {
      window.addEventListener(type, (e) => window.copied.push({ type, text: e.clipboardData.getData("text/plain"), prevented: e.defaultPrevented }));
    }
  });
}

/** Pastes a text into the map the way the web view does, with its own clipboard data. */
async function pasteText(p, text) {
  return p.evaluate((text) => {
    const dt = new DataTransfer();
    dt.setData("text/plain", text);
    const e = new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true });
    window.zt.container.dispatchEvent(e);
    return e.defaultPrevented;
  }, text);
}

const rich = {
  nodeData: {
    id: "r", topic: "Root",
    children: [
      { id: "a", topic: "A", style: { color: "red" }, tags: ["t"], children: [{ id: "a1", topic: "A1", note: "n" }] },
      { id: "b", topic: "B", expanded: false, children: [{ id: "b1", topic: "B1" }] },
      { id: "c", topic: "C" },
    ],
  },
  arrows: [{ id: "ar", label: "x", from: "a", to: "c", delta1: { x: 0, y: 0 }, delta2: { x: 0, y: 0 } }],
};

test("Ctrl+C writes the exact payload of the topmost selected topics", async () => {
  const p = page();
  await mount(p, rich, { direction: 1 });
  await watchClipboard(p);
  await select(p, "a");
  await p.evaluate(() => window.zt.selectNodes([window.zt.findEle("a1"), window.zt.findEle("c")]));
  await p.keyboard.press("Control+c");
  const [copy] = await p.evaluate(() => window.copied);
  assert.equal(copy.prevented, true);
  assert.equal(
    copy.text,
    '{"magic":"ZENTROVE-WAIT-COPY","data":[{"id":"a","topic":"A","style":{"color":"red"},"tags":["t"],"children":[{"id":"a1","topic":"A1","note":"n"}]},{"id":"c","topic":"C"}]}',
  );
  await p.evaluate(() => (window.copied.length = 0));
  await p.evaluate(() => window.zt.selectNodes(window.zt.findEle("r")));
  await p.keyboard.press("Control+c");
  const [withRoot] = await p.evaluate(() => window.copied);
  assert.equal(withRoot.text, '{"magic":"ZENTROVE-WAIT-COPY","data":[]}', "a selection with the root copies no topics");
  assert.equal(await pasteText(p, withRoot.text), false);
  assert.deepEqual(await takeOps(p), [], "pasting it inserts nothing");
});

test("copy then paste appends fresh copies, twice with other ids, into a collapsed target", async () => {
  const p = page();
  await mount(p, rich, { direction: 1 });
  await select(p, "a");
  await p.evaluate(() => window.zt.selectNodes(window.zt.findEle("c")));
  await p.keyboard.press("Control+c");
  await select(p, "b");
  await p.keyboard.press("Control+v");
  // The pasted topics are now selected: the next paste would go under them.
  await select(p, "b");
  await p.keyboard.press("Control+v");
  const r = await p.evaluate(() => {
    const ids = [];
    const walk = (n) => (ids.push(n.id), (n.children || []).forEach(walk));
    walk(window.zt.nodeData);
    const b = window.zt.getObjById("b");
    return { ids, topics: b.children.map((c) => c.topic), expanded: b.expanded, inner: b.children[1].children[0].topic, arrows: window.zt.arrows.length };
  });
  assert.deepEqual(r.topics, ["B1", "A", "C", "A", "C"]);
  assert.notEqual(r.expanded, false, "the collapsed target was opened");
  assert.equal(r.inner, "A1");
  assert.equal(new Set(r.ids).size, r.ids.length, "no id appears twice");
  assert.equal(r.arrows, 1, "arrows do not travel with the topics");
  assert.deepEqual(await takeOps(p), ["expandNode(silent)", "copyNodes", "copyNodes"]);
  assert.equal((await selectedIds(p)).length, 2, "the selection is the last pasted pair");
});

test("Ctrl+X copies and removes; on a read-only map it only copies and paste inserts nothing", async () => {
  const p = page();
  await mount(p, rich, { direction: 1 });
  await watchClipboard(p);
  await select(p, "c");
  await p.keyboard.press("Control+x");
  assert.deepEqual(await kids(p, "r"), ["a", "b"]);
  assert.equal((await p.evaluate(() => window.copied))[0].text, '{"magic":"ZENTROVE-WAIT-COPY","data":[{"id":"c","topic":"C"}]}');
  await select(p, "a");
  await p.keyboard.press("Control+v");
  assert.deepEqual((await p.evaluate(() => window.zt.getObjById("a").children.map((c) => c.topic))), ["A1", "C"]);

  await mount(p, rich, { direction: 1, editable: false });
  await watchClipboard(p);
  await select(p, "c");
  await p.keyboard.press("Control+x");
  assert.deepEqual(await kids(p, "r"), ["a", "b", "c"]);
  assert.equal((await p.evaluate(() => window.copied)).length, 1);
  await select(p, "a");
  await p.keyboard.press("Control+v");
  assert.deepEqual(await kids(p, "a"), ["a1"]);
});

test("pasted payloads are checked whole, foreign text goes to the host", async () => {
  const p = page();
  await mount(p, "flat", "{ direction: 1, pasteHandler: (e) => window.hostPastes.push(e.clipboardData.getData('text/plain')) }");
  await p.evaluate(() => (window.hostPastes = []));
  await select(p, "A");
  const shared = '{"id":"x","topic":"shared"}';
  const cases = [
    ["not JSON", "hello", "host"],
    ["JSON without the magic", '{"data":[]}', "host"],
    ["magic without an array", '{"magic":"ZENTROVE-WAIT-COPY","data":{}}', "host"],
    ["a record without a topic", '{"magic":"ZENTROVE-WAIT-COPY","data":[{"id":"q"}]}', "refused"],
    ["children that are not a list", '{"magic":"ZENTROVE-WAIT-COPY","data":[{"topic":"t","children":"x"}]}', "refused"],
    ["a child that is not a record", '{"magic":"ZENTROVE-WAIT-COPY","data":[{"topic":"t","children":[3]}]}', "refused"],
    ["a number id", '{"magic":"ZENTROVE-WAIT-COPY","data":[{"id":1,"topic":"t"}]}', "refused"],
    ["an empty payload", '{"magic":"ZENTROVE-WAIT-COPY","data":[]}', "nothing"],
    ["repeated ids", `{"magic":"ZENTROVE-WAIT-COPY","data":[${shared},${shared},{"id":"A","topic":"dup of A","children":[${shared}]}]}`, "inserted"],
  ];
  for (const [what, text, outcome] of cases) {
    const before = await p.evaluate(() => window.hostPastes.length);
    await pasteText(p, text);
    const toHost = (await p.evaluate(() => window.hostPastes.length)) - before;
    const ops = await takeOps(p);
    assert.equal(toHost, outcome === "host" ? 1 : 0, `${what}: host`);
    assert.deepEqual(ops, outcome === "inserted" ? ["copyNodes"] : [], `${what}: operations`);
    await select(p, "A");
  }
  const ids = await p.evaluate(() => {
    const out = [];
    const walk = (n) => (out.push(n.id), (n.children || []).forEach(walk));
    walk(window.zt.nodeData);
    return out;
  });
  assert.equal(ids.length, 4 + 4);
  assert.equal(new Set(ids).size, ids.length, "every pasted node got its own id");
  assert.equal(await p.evaluate(() => document.querySelectorAll(".zt-tpc").length), 8);
});

test("copy inside the inline editor is left to the web view", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  await watchClipboard(p);
  await select(p, "A");
  await p.keyboard.press("F2");
  await p.keyboard.press("Control+c");
  const [copy] = await p.evaluate(() => window.copied);
  assert.equal(copy.prevented, false);
  await p.keyboard.press("Escape");
});
