// The page's channel script against a stand-in of the core's channel scheme and loopback endpoint: a
// large file write goes as parts of the caller's own buffer, one request after another, into one
// pending write; a large file read comes as parts joined into one buffer of the file's size.
// And against stand-ins of the core's event handlers: a long event goes as parts, then its marked
// last part. And the core's events: those of a name the page never listened for are held for its
// first listener; once a name had one, an event nobody listens for is dropped.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import vm from "node:vm";

const here = path.dirname(fileURLToPath(import.meta.url));
const source = readFileSync(path.resolve(here, "../../src/shell/page_scripts.cpp"), "utf8");
const part = 4;
const eventPart = 32;
const bootstrap = /R"JS\(([\s\S]*?)\)JS"/.exec(source)[1];
const scriptWith = (key) =>
  bootstrap
    .replace("@EMIT_KEY@", JSON.stringify(key))
    .replaceAll("@EMIT_HANDLER@", "emit")
    .replaceAll("@EMIT_PART_HANDLER@", "part")
    .replace("@EMIT_PART@", String(eventPart))
    .replace("@WRITE_PART@", String(part));
const script = scriptWith("");

const endpoint = { url: "http://127.0.0.1:9", key: "k" };

/**
 * A page with the channel script, whose requests reach `core(head, body)`; it answers
 * { status, value } (the channel's JSON answer) or { bytes } (a byte answer). With `loopback`, the
 * core answers the loopback endpoint's address and reads take it; else reads take the channel.
 */
function page(core, { loopback = false } = {}) {
  const sent = [];
  const fetch = async (url, init) => {
    const address = new URL(url);
    let head;
    if (url.startsWith(endpoint.url)) {
      head = { command: "plugin:fs" + address.pathname.replace("/", "|"), args: JSON.parse(decodeURIComponent(init.headers["X-Zentrove-Args"])) };
    } else if (address.pathname === "/invoke") {
      head = JSON.parse(init.body);
    } else {
      head = JSON.parse(decodeURIComponent(address.search.slice(1)));
    }
    let answer;
    if (head.command === "byte_endpoint") {
      answer = loopback ? { value: endpoint } : { status: 400, value: "Command byte_endpoint not found" };
    } else {
      sent.push({ path: url.startsWith(endpoint.url) ? "loopback" : address.pathname, head, body: init.body });
      answer = core(head, init.body, sent.length - 1);
    }
    const { status = 200, value = null, bytes } = answer;
    return {
      ok: status === 200,
      status,
      headers: { get: () => (bytes ? "application/octet-stream" : "application/json") },
      text: async () => JSON.stringify(value),
      arrayBuffer: async () => bytes.slice().buffer,
    };
  };
  const window = {};
  vm.runInNewContext(script, { window, fetch, Uint8Array });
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

/** A core that reads `file` in parts of `part` bytes, as the file service does; `alter` may change an answer. */
const reader = (file, alter = (_head, _index, a) => a) => (head, _body, index) => {
  const a = head.args;
  let answer;
  if (a.parts && file.length <= part) answer = { bytes: file };
  else if (a.parts) answer = { value: { handle: "r1", size: file.length } };
  else answer = { bytes: file.subarray(a.part * part, (a.part + 1) * part) };
  return alter(head, index, answer);
};

test("a read of a large file joins its parts into one buffer of the file's size, on either road", async () => {
  const cases = [
    // size, how many parts follow the opening (none: it answers the file whole)
    [0, 0],
    [part, 0],
    [part + 1, 2],
    [2 * part, 2],
    [2 * part + 3, 3],
  ];
  for (const loopback of [true, false]) {
    for (const [size, parts] of cases) {
      const file = bytes(size);
      const { ipc, sent } = page(reader(file), { loopback });
      const got = await ipc.invoke("plugin:fs|read_file", args);
      assert.ok(got instanceof Uint8Array);
      assert.deepEqual([...got], [...file], `${size} bytes`);
      assert.deepEqual(plain(sent.map((s) => s.head)), [
        { command: "plugin:fs|read_file", args: { ...args, parts: true } },
        ...Array.from({ length: parts }, (_, i) => ({ command: "plugin:fs|read_file", args: { handle: "r1", part: i } })),
      ]);
      for (const s of sent) assert.equal(s.path, loopback ? "loopback" : "/invoke");
    }
  }
});

test("once the loopback endpoint is known, a read's request leaves in its caller's own turn", async () => {
  const file = bytes(3);
  const { ipc, sent } = page(reader(file), { loopback: true });
  // The first read asks for the endpoint first.
  assert.deepEqual([...(await ipc.invoke("plugin:fs|read_file", args))], [...file]);
  const pending = ipc.invoke("plugin:fs|read_file", args);
  assert.equal(sent.length, 2, "sent before the caller's turn ends");
  assert.equal(sent[1].path, "loopback");
  assert.deepEqual([...(await pending)], [...file]);
});

test("a read that names its own parts takes one request", async () => {
  for (const own of [{ ...args, parts: true }, { handle: "mine", part: 2 }]) {
    const { ipc, sent } = page(() => ({ bytes: bytes(3) }), { loopback: true });
    assert.deepEqual([...(await ipc.invoke("plugin:fs|read_file", own))], [...bytes(3)]);
    assert.deepEqual(plain(sent.map((s) => s.head.args)), [own]);
  }
});

test("a refused or mismatched part rejects the read and asks for nothing after it", async () => {
  const file = bytes(3 * part);
  const changed = "failed to read file /x/maps/a.bin: the file changed while it was read";
  const cases = [
    // the request altered, its answer, the rejection
    [0, { status: 400, value: "failed to read file /x/maps/a.bin: No such file or directory" }, "failed to read file /x/maps/a.bin: No such file or directory"],
    [2, { status: 400, value: changed }, changed],
    [1, { status: 400, value: "the read r1 is not pending: it was finished, abandoned or never opened" }, /is not pending/],
    [0, { value: null }, /was not opened/],
    [0, { value: { handle: "r1", size: -1 } }, /was not opened/],
    [1, { bytes: bytes(0) }, /did not match the file's size/],
    [3, { bytes: bytes(part + 1) }, /did not match the file's size/],
  ];
  for (const [at, altered, rejection] of cases) {
    const { ipc, sent } = page(reader(file, (_head, index, a) => (index === at ? altered : a)));
    await assert.rejects(ipc.invoke("plugin:fs|read_file", args), (e) =>
      typeof rejection === "string" ? e === rejection : rejection.test(String(e)),
    );
    assert.equal(sent.length, at + 1, `after request ${at}`);
  }
});

/**
 * A page with the channel script and the launch's key, whose event messages reach stand-ins of the
 * core's two handlers: `messages` records [handler, text]; the handler with a reply answers `reply`.
 */
function eventPage(reply = () => Promise.resolve(undefined)) {
  const messages = [];
  const handler = (name) => ({
    postMessage(text) {
      messages.push([name, text]);
      return name === "emit" ? reply(text) : undefined;
    },
  });
  const window = { webkit: { messageHandlers: { emit: handler("emit"), part: handler("part") } } };
  vm.runInNewContext(scriptWith("KEY"), { window, fetch: () => assert.fail("an event took the channel's scheme") });
  return { ipc: window.__ZENTROVE_IPC__, messages };
}

test("a long event goes as parts without a reply, then its last part marked, on the handler with the reply", async () => {
  const textOf = (payload) => JSON.stringify({ event: "e", payload });
  const cases = [
    // payload, the parts' lengths (the last one's included)
    ["", [26]],
    ["a".repeat(40), [32, 32, 2]],
    // A character beyond Latin-1 halves the parts.
    ["\u4e00" + "a".repeat(20), [16, 16, 15]],
    // A surrogate pair at a part's end goes whole into the next part.
    ["x".repeat(7) + "\u{1F600}" + "y".repeat(5), [16, 15, 9]],
  ];
  for (const [payload, lengths] of cases) {
    const { ipc, messages } = eventPage();
    assert.equal(await ipc.emit("e", payload), undefined);
    const text = textOf(payload);
    const last = messages.length - 1;
    assert.deepEqual(messages.map(([name], i) => name), messages.map((_, i) => (i === last ? "emit" : "part")), JSON.stringify(payload));
    const bodies = messages.map(([, m], i) => {
      assert.ok(m.startsWith("KEY"));
      const body = m.slice(3);
      return i === last && last > 0 ? (assert.equal(body[0], "+"), body.slice(1)) : body;
    });
    assert.deepEqual(bodies.map((b) => b.length), lengths, JSON.stringify(payload));
    assert.equal(bodies.join(""), text);
    for (const b of bodies) assert.ok(!/[\ud800-\udbff]$|^[\udc00-\udfff]/.test(b), "no part splits a surrogate pair");
  }
});

test("an event's refusal by the core rejects its emit with the core's words", async () => {
  for (const payload of ["ab", "a".repeat(30)]) {
    const { ipc, messages } = eventPage(() => Promise.reject(new Error("the command channel takes a JSON object")));
    await assert.rejects(ipc.emit("e", payload), (e) => e === "the command channel takes a JSON object");
    assert.equal(messages.at(-1)[0], "emit");
  }
});

/** A page with the channel script, the core's events dispatched as the core's script does. */
function listeningPage() {
  const warnings = [];
  const window = {};
  vm.runInNewContext(script, { window, console: { warn: (m) => warnings.push(m), error: () => undefined } });
  const ipc = window.__ZENTROVE_IPC__;
  return { ipc, warnings, dispatch: (event, payload) => ipc.dispatch(event, payload) };
}
const turn = () => new Promise((r) => setTimeout(r, 0));

test("events before the page first listens for their name reach its first listeners, in order, after their turn", async () => {
  const { ipc, dispatch } = listeningPage();
  dispatch("create-mindmap", { mindmap: "1" });
  dispatch("login", { token: "t" });
  dispatch("create-mindmap", { mindmap: "2" });
  const got = [];
  ipc.listen("create-mindmap", (p) => got.push(["a", p.mindmap]));
  // Listeners that start in the same turn as the first get them too; none runs inside `listen`.
  ipc.listen("create-mindmap", (p) => got.push(["b", p.mindmap]));
  assert.deepEqual(got, []);
  await turn();
  assert.deepEqual(got, [["a", "1"], ["b", "1"], ["a", "2"], ["b", "2"]]);
  dispatch("create-mindmap", { mindmap: "3" });
  assert.deepEqual(got.slice(4), [["a", "3"], ["b", "3"]]);

  // Each name is held on its own; a listener that throws keeps none of the others from theirs.
  const logins = [];
  ipc.listen("login", () => {
    throw new Error("boom");
  });
  ipc.listen("login", (p) => logins.push(p.token));
  await turn();
  assert.deepEqual(logins, ["t"]);
});

test("once a name had a listener, an event nobody listens for is dropped, never replayed later", async () => {
  const { ipc, dispatch } = listeningPage();
  const got = [];
  // The listener went before the held event's delivery: nobody gets it.
  dispatch("login", { token: "early" });
  ipc.listen("login", (p) => got.push(p.token))();
  await turn();
  // Then a logged-out page: a login nobody listens for is dropped, not kept for the next listener.
  dispatch("login", { token: "late" });
  const unlisten = ipc.listen("login", (p) => got.push(p.token));
  await turn();
  dispatch("login", { token: "now" });
  unlisten();
  dispatch("login", { token: "after" });
  ipc.listen("login", (p) => got.push(p.token));
  await turn();
  assert.deepEqual(got, ["now"]);
});

test("at most 32 events of a name are held: the oldest go, with one warning", async () => {
  const { ipc, dispatch, warnings } = listeningPage();
  for (let i = 0; i < 40; i++) dispatch("deep-link://new-url", [`zentrove://open?n=${i}`]);
  dispatch("create-mindmap", { mindmap: "kept" });
  assert.equal(warnings.length, 1);
  assert.match(warnings[0], /deep-link:\/\/new-url/);
  const links = [];
  const maps = [];
  ipc.listen("deep-link://new-url", (urls) => links.push(urls[0]));
  ipc.listen("create-mindmap", (p) => maps.push(p.mindmap));
  await turn();
  assert.deepEqual(links, Array.from({ length: 32 }, (_, i) => `zentrove://open?n=${i + 8}`));
  assert.deepEqual(maps, ["kept"]);
});
