// The page's channel script against a stand-in of the core's channel scheme: a large file write goes
// as parts of the caller's own buffer, one request after another, into one pending write.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import vm from "node:vm";

const here = path.dirname(fileURLToPath(import.meta.url));
const source = readFileSync(path.resolve(here, "../../src/shell/page_scripts.cpp"), "utf8");
const part = 4;
const script = /R"JS\(([\s\S]*?)\)JS"/
  .exec(source)[1]
  .replace("@EMIT_KEY@", '""')
  .replaceAll("@EMIT_HANDLER@", "none")
  .replace("@WRITE_PART@", String(part));

/**
 * A page with the channel script, whose requests reach `core(head, body)`; it answers
 * { status, value } and the page sees it as the channel's JSON answer.
 */
function page(core) {
  const sent = [];
  const fetch = async (url, init) => {
    const address = new URL(url);
    const head = JSON.parse(decodeURIComponent(address.search.slice(1)));
    sent.push({ path: address.pathname, head, body: init.body });
    const { status = 200, value = null } = core(head, init.body, sent.length - 1);
    return {
      ok: status === 200,
      status,
      headers: { get: () => "application/json" },
      text: async () => JSON.stringify(value),
    };
  };
  const window = {};
  vm.runInNewContext(script, { window, fetch });
  return { ipc: window.__ZENTROVE_IPC__, sent };
}

const bytes = (n) => Uint8Array.from({ length: n }, (_, i) => (i * 31 + 7) & 255);
const plain = (v) => JSON.parse(JSON.stringify(v));
const args = { path: "maps/a.bin", options: { baseDir: 14 } };
const opened = (head) => (head.args.more ? { value: { handle: "h1" } } : {});

test("a write larger than a part goes as parts of the caller's buffer into one pending write", async () => {
  const cases = [
    // size, the parts' sizes
    [part + 1, [4, 1]],
    [2 * part, [4, 4]],
    [2 * part + 3, [4, 4, 3]],
  ];
  for (const [size, sizes] of cases) {
    const { ipc, sent } = page(opened);
    const data = bytes(size);
    assert.equal(await ipc.invoke("plugin:fs|write_file", { ...args, data }), null);
    assert.deepEqual(plain(sent.map((s) => s.head)), [
      { command: "plugin:fs|write_file", args: { ...args, more: true }, bytes: "data", size: sizes[0] },
      ...sizes.slice(1).map((n, i) => ({
        command: "plugin:fs|write_file",
        args: { handle: "h1", part: i + 1, more: i + 2 < sizes.length },
        bytes: "data",
        size: n,
      })),
    ]);
    for (const s of sent) {
      assert.equal(s.path, "/invoke-bytes");
      assert.equal(s.body.buffer, data.buffer, "a part is a view of the caller's bytes, not a copy");
    }
    assert.deepEqual([...sent.flatMap((s) => [...s.body])], [...data]);
  }
});

test("a write of one part at most takes one request, as do calls that name their own parts", async () => {
  for (const extra of [{}, { more: true }, { handle: "mine", part: 3 }]) {
    for (const size of [0, 1, part]) {
      const { ipc, sent } = page(() => ({}));
      const data = bytes(extra.more || extra.handle ? part * 3 : size);
      await ipc.invoke("plugin:fs|write_file", { ...args, ...extra, data });
      assert.equal(sent.length, 1);
      assert.deepEqual(plain(sent[0].head.args), { ...args, ...extra });
      assert.equal(sent[0].body.byteLength, data.byteLength);
    }
  }
  // Other commands with bytes are never split.
  const { ipc, sent } = page(() => ({}));
  await ipc.invoke("plugin:zentrove|save_image", { data: bytes(3 * part) });
  assert.equal(sent.length, 1);
});

test("a refused part rejects the write with the core's words and sends nothing after it", async () => {
  const refusals = [
    // the request refused, its words
    [0, "failed to write file /x/maps/a.bin: No such file or directory"],
    [1, "the call's body could not be read"],
    [2, "the write h1 is not pending: it was finished, abandoned or never opened"],
  ];
  for (const [at, words] of refusals) {
    const { ipc, sent } = page((head, _body, index) => (index === at ? { status: 400, value: words } : opened(head)));
    await assert.rejects(ipc.invoke("plugin:fs|write_file", { ...args, data: bytes(3 * part) }), (e) => e === words);
    assert.equal(sent.length, at + 1);
  }
  // An opening that answers no handle is a failure, not a write that went nowhere.
  const { ipc, sent } = page(() => ({ value: null }));
  await assert.rejects(ipc.invoke("plugin:fs|write_file", { ...args, data: bytes(2 * part) }), /was not opened/);
  assert.equal(sent.length, 1);
});
