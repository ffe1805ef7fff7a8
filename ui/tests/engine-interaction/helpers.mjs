// Shared helpers of the interaction browser tests: one page per file, small page-side probes.
import { engineHarnessPerFile } from "../engine/harness.mjs";

/** Starts the harness for the calling test file; answers a getter of it. */
export function useHarness(size) {
  const h = engineHarnessPerFile(size);
  return () => h;
}

/**
 * Mounts a map and starts recording the bus: `window.log` gets one entry per event,
 * operations as "op:<name>", the others by name.
 */
export async function mount(page, map = "flat", options = {}) {
  await page.evaluate(
    async ([map, options]) => {
      if (typeof options === "string") options = new Function(`return (${options})`)();
      const zt = await window.mount(map, options);
      window.log = [];
      window.ops = [];
      for (const name of ["operation", "selectNewNode", "selectNodes", "unselectNodes", "showContextMenu", "scale", "move"]) {
        zt.bus.addListener(name, (p) => {
          if (name === "operation") {
            window.ops.push(JSON.parse(JSON.stringify(p, (k, v) => (k === "parent" ? undefined : v))));
            window.log.push("op:" + p.name);
          } else window.log.push(name);
        });
      }
      zt.container.focus();
    },
    [map, typeof options === "string" ? options : options],
  );
}

/** Centre of a topic (by node id) in client pixels, and its box. */
export async function topicBox(page, id) {
  return page.evaluate((id) => {
    const r = window.zt.findEle(id).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  }, id);
}

/** Ids of the selected topics in selection order. */
export async function selectedIds(page) {
  return page.evaluate(() => window.zt.currentNodes.map((e) => e.nodeObj.id));
}

/** Child ids of a node in the engine's model. */
export async function kids(page, id) {
  return page.evaluate((id) => (window.zt.getObjById(id)?.children ?? []).map((c) => c.id), id);
}

/** The map's translation and zoom. */
export async function view(page) {
  return page.evaluate(() => {
    const m = /translate3d\(([-\d.]+)px, ([-\d.]+)px/.exec(window.zt.map.style.transform) ?? [0, 0, 0];
    return { x: Number(m[1]), y: Number(m[2]), scale: window.zt.scaleVal };
  });
}

/** Selects a topic through the engine, the way a click would. */
export async function select(page, id) {
  await page.evaluate((id) => {
    window.zt.selectNode(window.zt.findEle(id));
    window.zt.container.focus();
  }, id);
}

/** Operations recorded since the mount (names), and clears the record. */
export async function takeOps(page) {
  return page.evaluate(() => {
    const names = window.ops.map((o) => o.name + (o.silent ? "(silent)" : ""));
    window.ops.length = 0;
    return names;
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Waits until `fn(arg)` holds in the page (timers and frames run late on a busy machine). */
export async function until(page, fn, arg, timeout = 10000) {
  await page.waitForFunction(fn, arg, { timeout, polling: 20 });
}
