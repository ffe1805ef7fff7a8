//! Dev/test page entry: mounts an engine on a fixture map and exposes it on `window`.
import "../style.css";
import "../branch-styles.css";
import * as engine from "../index";
import { Zentrove } from "../index";
import { fixtures, balanced, node, tree, wideMap } from "./fixtures";
import * as kit from "./testkit";
import { plainKids, plainStyle, plainTree } from "./plain";
import * as walk from "./drawingWalk";
import type { EngineOptions, MapData } from "../types";

/** Creates a fresh engine on #host with the given map (fixture name or data). */
async function mount(map: string | MapData = "flat", options: Partial<EngineOptions> = {}): Promise<Zentrove> {
  const w = window as unknown as { zt?: Zentrove };
  w.zt?.destroy();
  const host = document.getElementById("host") as HTMLDivElement;
  const zt = new Zentrove({ el: host, theme: Zentrove.THEME, ...options });
  const data = typeof map === "string" ? fixtures[map]() : map;
  const err = await zt.init(data);
  if (err) throw err;
  w.zt = zt;
  return zt;
}

/**
 * Draws a map of 11 nodes on one side of a benchmark ("engine" or the plain floor) and takes it away,
 * so that compiling that side's code once per page stays outside the measure.
 */
async function warmUp(side: string, host: HTMLElement): Promise<void> {
  if (side === "engine") {
    const warm = new Zentrove({ el: host as HTMLDivElement, theme: Zentrove.THEME, direction: 2 });
    await warm.init(balanced(11, 10));
    warm.destroy();
  } else {
    host.appendChild(plainTree(balanced(11, 10).nodeData));
    void host.offsetHeight;
  }
  host.textContent = "";
}

Object.assign(window, { engine, Zentrove, fixtures, balanced, wideMap, node, tree, mount, warmUp, kit, walk, plain: { tree: plainTree, kids: plainKids, style: plainStyle } });
const params = new URLSearchParams(location.search);
if (!params.has("manual")) {
  void mount(params.get("map") ?? "sides", { direction: Number(params.get("direction") ?? 2) }).then(() => {
    document.body.dataset.ready = "1";
  });
} else {
  document.body.dataset.ready = "1";
}
