/*
 * Builds the JavaScript that the shell puts into its pages and the short calls it evaluates there
 * later. The bootstrap script defines window.__ZENTROVE_IPC__, and the dialog, opener and desktop
 * drop scripts look it up once as they start and do nothing without it, so it has to run first.
 * Calls and events from the page go out through that object; events from the core come in through
 * its dispatch, by way of event_dispatch_script. A desktop drag takes a path of its own:
 * desktop_drag_script hands its file list to the function that the drop script installed.
 */
#include "shell/page_scripts.hpp"

#include <nlohmann/json.hpp>

namespace zt::shell {

// Makes the page's channel object, frozen and defined once per window. An event leaves as a script
// message prefixed with the key, or as a POST to "emit" when the key or the handler is absent.
// Long events are split: if the part size were 4000, a text of 4500 characters with one beyond
// Latin-1 would use steps of 2000, sending two parts without a reply and then the last 500
// characters marked "+". An event without a listener set is held, at most 32 per name, so the 33rd
// pushes out the first.
auto ipc_bootstrap_script(std::string_view emit_key) -> std::string {
    // File reads and writes in the script are driven by byte counts. A read in parts asks on until
    // the bytes received equal the size given at opening, so a size of 0 asks for no part, and an
    // empty or overlong part is an error. If the write part were 4 MB, 10 MB would go as 4 with
    // more set, 4 as part 1 with more set, and 2 as part 2 with more false, which marks the end.
    // The script must not contain this literal's closing delimiter.
    std::string script = R"JS((function () {
  if (window.__ZENTROVE_IPC__) return;
  const listeners = new Map();
  // Events of a name the page never listened for yet, in order: the core sends from its start on
  // (an agent's push, a second launch's links), the page listens once its modules ran, and the
  // sender was told the event was taken. The first listener of the name gets them; from then on an
  // event nobody listens for is dropped, as a late one must not act after its listener went.
  const early = new Map();
  const earlyLimit = 32;
  function hold(event, payload) {
    let held = early.get(event);
    if (!held) early.set(event, (held = { payloads: [], dropped: false }));
    held.payloads.push(payload);
    if (held.payloads.length <= earlyLimit) return;
    held.payloads.shift();
    if (!held.dropped) console.warn("Held too many \"" + event + "\" events before the page listened: the oldest are dropped");
    held.dropped = true;
  }
  function deliver(set, payload) {
    for (const handler of [...set]) {
      try { handler(payload); } catch (e) { console.error(e); }
    }
  }
  // Events go to the core as script messages: a request of the channel's scheme passes the
  // engine's loader both ways and reached the core a few milliseconds later. The launch's key,
  // known only to this script (injected into the application's own top frame), marks the sender.
  const emitKey = @EMIT_KEY@;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const toCore = emitKey && handlers && handlers.@EMIT_HANDLER@ ? handlers.@EMIT_HANDLER@ : null;
  const postToCore = toCore ? toCore.postMessage.bind(toCore) : null;
  const partHandler = toCore && handlers.@EMIT_PART_HANDLER@ ? handlers.@EMIT_PART_HANDLER@ : null;
  const postPart = partHandler ? partHandler.postMessage.bind(partHandler) : null;
  // The engine copies a message larger than a few kilobytes through a shared memory block of its
  // own, which cost more than the same text sent as small messages: a long event goes as parts
  // without a reply, then its last part, marked, with the one reply. A text with a character
  // beyond Latin-1 travels as two bytes a character, so its parts are half as long.
  const emitPart = @EMIT_PART@;
  function sendEvent(text) {
    const step = !postPart || text.length <= emitPart >> 1 ? Infinity : /[^\u0000-\u00ff]/.test(text) ? emitPart >> 1 : emitPart;
    if (text.length <= step) return postToCore(emitKey + text);
    let at = 0;
    for (;;) {
      let end = at + step;
      if (end >= text.length) return postToCore(emitKey + "+" + text.slice(at));
      // Never between the two halves of a surrogate pair: each part must stand as text alone.
      const c = text.charCodeAt(end - 1);
      if (c >= 0xd800 && c <= 0xdbff) end--;
      postPart(emitKey + text.slice(at, end));
      at = end;
    }
  }
  async function post(path, body) {
    let response;
    try {
      // text/plain keeps the request simple: no preflight for the channel's scheme.
      response = await fetch("ipc://localhost/" + path, {
        method: "POST",
        headers: { "Content-Type": "text/plain;charset=UTF-8" },
        body: body instanceof Uint8Array ? body : JSON.stringify(body),
      });
    } catch (e) {
      throw String(e && e.message ? e.message : e);
    }
    return answer(response);
  }
  async function answer(response) {
    // Byte answers (file contents) arrive raw, never as a JSON list of numbers.
    if (response.ok && (response.headers.get("Content-Type") || "").startsWith("application/octet-stream")) {
      return new Uint8Array(await response.arrayBuffer());
    }
    const text = await response.text();
    let value = null;
    if (text.length > 0) {
      try { value = JSON.parse(text); } catch (_) { value = text; }
    }
    if (!response.ok) throw value;
    return value;
  }
  // File reads come from the shell's loopback endpoint: the engine takes an answer of the channel's
  // scheme in small pieces, and a file's bytes arrive about twice as fast over loopback. Writes stay
  // on the channel, where a large body reaches the core sooner than over loopback (the engine passes
  // it through its network process first). A read the endpoint does not take goes over the channel.
  let endpoint = null;
  // The endpoint's answer once it came (null: none). A read then leaves in its caller's own turn: one
  // asked for in the middle of a long task of the page runs beside that task, not after it.
  let known;
  function byteEndpoint() {
    if (!endpoint) {
      endpoint = post("invoke", { command: "byte_endpoint", args: {} }).then(
        (v) => (known = v && typeof v.url === "string" && typeof v.key === "string" ? v : null),
        () => (known = null));
    }
    return endpoint;
  }
  // Answers {value} with the read's outcome, or null when it must take the channel instead.
  function readOverLoopback(args) {
    if (known !== undefined) return known ? readFrom(known, args) : Promise.resolve(null);
    return byteEndpoint().then((to) => (to ? readFrom(to, args) : null));
  }
  async function readFrom(to, args) {
    let response;
    try {
      response = await fetch(to.url + "/read_file", {
        method: "POST",
        headers: { "X-Zentrove-Key": to.key, "X-Zentrove-Args": encodeURIComponent(JSON.stringify(args)) },
      });
    } catch (_) {
      return null;
    }
    // The call's own answers are 200 and 400; any other status is the endpoint refusing the transfer.
    if (response.status !== 200 && response.status !== 400) return null;
    return { value: answer(response) };
  }
  function readOnce(args) {
    return readOverLoopback(args).then((r) => (r ? r.value : post("invoke", { command: "plugin:fs|read_file", args: args })));
  }
  // A large file comes as parts of a few MB, each copied into one buffer of the file's size, all read
  // from the file the first call opened: one answer of the whole file was held whole by the engine's
  // network process and again in the page besides the caller's bytes. A file of one part comes whole.
  async function readInParts(args) {
    const opened = await readOnce(Object.assign({}, args, { parts: true }));
    if (opened instanceof Uint8Array) return opened;
    const handle = opened && opened.handle;
    const size = opened && opened.size;
    if (typeof handle !== "string" || !Number.isSafeInteger(size) || size < 0) throw "the read in parts was not opened";
    const whole = new Uint8Array(size);
    let at = 0;
    for (let part = 0; at < size; part++) {
      const bytes = await readOnce({ handle: handle, part: part });
      if (!(bytes instanceof Uint8Array) || bytes.byteLength === 0 || bytes.byteLength > size - at)
        throw "the read in parts did not match the file's size";
      whole.set(bytes, at);
      at += bytes.byteLength;
      // Detached, a part's memory is free at once for the next part, not only at the next collection.
      if (typeof bytes.buffer.transfer === "function") bytes.buffer.transfer(0);
    }
    return whole;
  }
  function sendBytes(command, args, key, data) {
    const head = JSON.stringify({ command: command, args: args, bytes: key, size: data.byteLength });
    return post("invoke-bytes?" + encodeURIComponent(head), data);
  }
  // A large file goes as parts of the caller's own buffer, one after another, into one pending
  // write of the file service: the engine copies a request's whole body in the page and again in
  // the core, so one body of the whole file cost twice its size in each.
  const writePart = @WRITE_PART@;
  async function writeInParts(rest, data) {
    let at = Math.min(writePart, data.byteLength);
    const opened = await sendBytes("plugin:fs|write_file", Object.assign({}, rest, { more: true }), "data",
      data.subarray(0, at));
    const handle = opened && opened.handle;
    if (typeof handle !== "string") throw "the write in parts was not opened";
    for (let part = 1; at < data.byteLength; part++) {
      const end = Math.min(at + writePart, data.byteLength);
      await sendBytes("plugin:fs|write_file", { handle: handle, part: part, more: end < data.byteLength }, "data",
        data.subarray(at, end));
      at = end;
    }
    return null;
  }
  function overChannel(command, all) {
    // One argument of bytes (a typed array or buffer) goes raw as the whole body, the call's head
    // in the address: the page sends the caller's own buffer, never a joined copy of it.
    if (all && typeof all === "object") {
      for (const key of Object.keys(all)) {
        const v = all[key];
        if (v instanceof ArrayBuffer || ArrayBuffer.isView(v)) {
          const rest = Object.assign({}, all);
          delete rest[key];
          const data = v instanceof ArrayBuffer ? new Uint8Array(v) : new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
          if (String(command) === "plugin:fs|write_file" && key === "data" && data.byteLength > writePart &&
              !("more" in rest) && !("handle" in rest))
            return writeInParts(rest, data);
          return sendBytes(String(command), rest, key, data);
        }
      }
    }
    return post("invoke", { command: String(command), args: all });
  }
  const channel = {
    invoke(command, args) {
      const all = args === undefined ? {} : args;
      if (String(command) === "plugin:fs|read_file" && all && typeof all === "object" && !Array.isArray(all))
        return "handle" in all || "parts" in all ? readOnce(all) : readInParts(all);
      return overChannel(command, all);
    },
    emit(event, payload) {
      const body = { event: String(event), payload: payload === undefined ? null : payload };
      if (!postToCore) return post("emit", body).then(() => undefined);
      let sent;
      try {
        sent = sendEvent(JSON.stringify(body));
      } catch (e) {
        return Promise.reject(String(e && e.message ? e.message : e));
      }
      return sent.then(() => undefined, (e) => { throw String(e && e.message ? e.message : e); });
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = (payload) => handler(payload);
      set.add(entry);
      const held = early.get(event);
      if (held) {
        early.delete(event);
        // After the caller's own turn, to whoever listens then, before any later event.
        Promise.resolve().then(() => { for (const payload of held.payloads) deliver(set, payload); });
      }
      return () => { set.delete(entry); };
    },
    dispatch(event, payload) {
      const set = listeners.get(event);
      if (!set) return hold(event, payload);
      deliver(set, payload);
    },
  };
  Object.defineProperty(window, "__ZENTROVE_IPC__", { value: Object.freeze(channel), writable: false, configurable: false });
})();
)JS";
    // Replaces the first occurrence only, so a mark needs one call for each place it stands in the
    // script. A mark that is not found makes replace throw std::out_of_range, so script and calls
    // have to be changed together.
    const auto put = [&script](std::string_view mark, const std::string& text) {
        script.replace(script.find(mark), mark.size(), text);
    };
    // Dumped as JSON, the key arrives as a quoted and escaped JavaScript string. An empty one is
    // falsy there, which turns the message path off and sends events over the channel.
    put("@EMIT_KEY@", nlohmann::json(std::string(emit_key)).dump());
    // Twice, because the script first tests that the handler exists and then takes it. The name
    // follows a dot in the script, so it has to be a valid JavaScript identifier.
    put("@EMIT_HANDLER@", emit_handler);
    put("@EMIT_HANDLER@", emit_handler);
    put("@EMIT_PART_HANDLER@", emit_part_handler);
    put("@EMIT_PART_HANDLER@", emit_part_handler);
    // Counts characters, not bytes; the script halves it for text beyond Latin-1. The closing @
    // keeps this mark from matching inside the one for the part handler.
    put("@EMIT_PART@", std::to_string(emit_part_chars));
    // Both the threshold and the step: a write of exactly this many bytes still goes whole, and
    // one byte more makes two parts.
    put("@WRITE_PART@", std::to_string(write_part_bytes));
    return script;
}

// Routes the page's alert and confirm to the dialog plugin. Neither blocks the page as the
// browser's own would: alert returns at once and ignores a failed call, and confirm returns a
// promise, so its caller has to await the answer.
auto dialog_page_script() -> std::string {
    return R"JS((function () {
  const ipc = window.__ZENTROVE_IPC__;
  if (!ipc) return;
  window.alert = function (message) {
    ipc.invoke("plugin:dialog|message", { message: String(message === undefined ? "" : message) }).catch(() => {});
  };
  window.confirm = function (message) {
    return ipc.invoke("plugin:dialog|confirm", { message: String(message === undefined ? "" : message) });
  };
})();
)JS";
}

// Sends links that would open a new window to the opener plugin. It listens in the bubbling phase,
// so a page handler that already prevented the click wins. For example, a _blank link to another
// https origin is cancelled here and opened outside, while a plain click on the same link without
// _blank, a link to the page's own origin, or a scheme not listed is left to the web view.
auto opener_page_script() -> std::string {
    return R"JS((function () {
  const ipc = window.__ZENTROVE_IPC__;
  if (!ipc) return;
  const external = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const target = e.target instanceof Element ? e.target.closest("a") : null;
    if (!target || !target.href) return;
    if (!(target.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(target.href); } catch (_) { return; }
    if (url.origin === window.location.origin || !external.includes(url.protocol)) return;
    e.preventDefault();
    ipc.invoke("plugin:opener|open_url", { url: url.toString() }).catch(() => {});
  });
})();
)JS";
}

// Gives the page ordinary drag events that carry File objects. The capturing listener stops the
// web view's own event and dispatches a copy with the files on the same target; the copy is not
// trusted, so relay lets it through instead of looping. Before the drop the files are empty and
// carry just name and type. On the drop each is fetched by serial and position in the list, so the
// order of files must match the shell's. The page gets its drop only after all reads have settled,
// without those that failed.
auto desktop_drop_page_script() -> std::string {
    return R"JS((function () {
  if (window.__zentroveDesktopDrag) return;
  const ipc = window.__ZENTROVE_IPC__;
  if (!ipc) return;
  // {serial, files: [{name, type, size}]} of the drag over the page, as the shell told it.
  let drag = null;
  Object.defineProperty(window, "__zentroveDesktopDrag", {
    value: function (d) { drag = d && Array.isArray(d.files) && d.files.length > 0 ? d : null; },
  });
  const carrying = (files) => {
    const data = new DataTransfer();
    for (const f of files) data.items.add(f);
    return data;
  };
  const copyOf = (e, data) => new DragEvent(e.type, {
    bubbles: e.bubbles, cancelable: e.cancelable, composed: e.composed, view: e.view, detail: e.detail,
    screenX: e.screenX, screenY: e.screenY, clientX: e.clientX, clientY: e.clientY,
    ctrlKey: e.ctrlKey, shiftKey: e.shiftKey, altKey: e.altKey, metaKey: e.metaKey,
    button: e.button, buttons: e.buttons, relatedTarget: e.relatedTarget, dataTransfer: data,
  });
  function relay(e) {
    // Only the web view's own events of a desktop drag that came without its files.
    if (!drag || !e.isTrusted || !e.dataTransfer || Array.from(e.dataTransfer.types).includes("Files")) return;
    e.stopImmediatePropagation();
    const target = e.target;
    if (e.type !== "drop") {
      // Until the drop, as in any drag, the names and types only.
      const data = carrying(drag.files.map((f) => new File([], f.name, { type: f.type })));
      const before = data.dropEffect;
      // A page that takes the drag says so on the copy; the web view reads it from the original.
      if (!target.dispatchEvent(copyOf(e, data))) e.preventDefault();
      if (data.dropEffect !== before) e.dataTransfer.dropEffect = data.dropEffect;
      return;
    }
    // Never the web view's default for dropped files: it would leave the interface.
    e.preventDefault();
    const d = drag;
    drag = null;
    Promise.allSettled(d.files.map((f, index) =>
      ipc.invoke("desktop_drop_file", { serial: d.serial, index }).then((bytes) => new File([bytes], f.name, { type: f.type }))))
      .then((read) => {
        const files = [];
        for (const r of read) {
          if (r.status === "fulfilled") files.push(r.value);
          else console.error("Failed to read a dropped file:", r.reason);
        }
        target.dispatchEvent(copyOf(e, carrying(files)));
      });
  }
  for (const type of ["dragenter", "dragover", "dragleave", "drop"]) window.addEventListener(type, relay, true);
})();
)JS";
}

// Tells the page which files the drag over it carries. The JSON goes in as a JavaScript
// expression, so it must be complete and valid; null, or an object with no files, clears the drag
// and relay then leaves events alone. In a page where the drop script has not run, the guard makes
// this do nothing.
auto desktop_drag_script(const std::string& drag_json) -> std::string {
    return "window.__zentroveDesktopDrag && window.__zentroveDesktopDrag(" + drag_json + ");";
}

// Hands one core event to the page's dispatch, which delivers it or holds it until the first
// listener of that name. In a document without the channel object the event is silently lost. The
// payload goes in as it stands, so the caller must pass valid JSON text, as deliver_event does
// with its dump.
auto event_dispatch_script(const std::string& event, const std::string& payload_json) -> std::string {
    const std::string name = nlohmann::json(event).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    return "window.__ZENTROVE_IPC__ && window.__ZENTROVE_IPC__.dispatch(" + name + ", " + payload_json + ");";
}

}  // namespace zt::shell
