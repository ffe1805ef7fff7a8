//! Page-side helpers for the browser tests: structure snapshots and expected branch paths.
import type { Zentrove } from "../Zentrove";
import type { BranchGeometry, TopicElement } from "../types";
import { getOffsetWithin } from "../dom";

/** Seeded random numbers, so a page-side property test can be replayed from its seed. */
export { seededRandom } from "../testing/seededRandom";

/** A text form of the node area: elements, classes, ids, topic texts and branch paths. */
export function snapshot(zt: Zentrove): string {
  const out: string[] = [];
  const walk = (el: Element, depth: number) => {
    if (el.id === "input-box") return; // an open inline editor is not part of the tree
    const cls = (el.getAttribute("class") ?? "")
      .split(/\s+/)
      .filter((c) => c && c !== "selected")
      .join(".");
    let line = "  ".repeat(depth) + el.tagName.toLowerCase() + (cls ? "." + cls : "");
    const id = el.getAttribute("data-nodeid");
    if (id) line += ` [${id}] ${JSON.stringify((el as HTMLElement).innerText ?? el.textContent)}`;
    if (el.tagName.toLowerCase() === "path") line += ` d=${el.getAttribute("d")} stroke=${el.getAttribute("stroke")} w=${el.getAttribute("stroke-width")}`;
    if (el.classList.contains("zt-epd")) line += ` expanded=${(el as unknown as { expanded: boolean }).expanded}`;
    if (el.classList.contains("zt-tpc")) line += ` border=${(el as HTMLElement).style.borderColor}`;
    out.push(line);
    if (id) return; // a topic's content is covered by its text
    for (const child of Array.from(el.children)) walk(child, depth + 1);
  };
  walk(zt.nodes, 0);
  return out.join("\n");
}

function box(el: HTMLElement, within: Element) {
  const { offsetLeft, offsetTop } = getOffsetWithin(within, el);
  return { T: offsetTop, L: offsetLeft, W: el.offsetWidth, H: el.offsetHeight };
}

/**
 * The branch paths recomputed independently from measured boxes and the engine's generators:
 * main paths in `lines`, and for each main wrapper the sub-branch paths in the order they are drawn.
 */
export function expectedBranches(zt: Zentrove): { main: string[]; sub: string[][] } {
  const nodes = zt.nodes;
  const rootBox = nodes.querySelector(".zt-root") as HTMLElement;
  const r = box(rootBox, nodes);
  const wrappers = Array.from(nodes.querySelectorAll(":scope > .zt-main > .zt-wrapper")) as HTMLElement[];
  const main: string[] = [];
  const sub: string[][] = [];
  for (const w of wrappers) {
    const col = w.parentElement!;
    const side = col.classList.contains("down") ? "down" : col.classList.contains("lhs") ? "lhs" : "rhs";
    const tpc = w.querySelector(".zt-tpc") as HTMLElement;
    const c = box(tpc, nodes);
    main.push(
      zt.generateMainBranch.call(zt, {
        pT: r.T, pL: r.L, pW: r.W, pH: r.H, cT: c.T, cL: c.L, cW: c.W, cH: c.H,
        direction: side, containerHeight: nodes.offsetHeight, containerWidth: nodes.offsetWidth,
      } as BranchGeometry),
    );
    // Drawn as the engine joins them: each parent's lines of one colour together, in the order
    // those groups start in the walk.
    const groups = new Map<string, string[]>();
    let parents = 0;
    const visit = (wrapper: HTMLElement, isFirst: boolean, color: string) => {
      const kids = wrapper.querySelector(":scope > .zt-children");
      if (!kids) return;
      const p = box(wrapper.firstElementChild as HTMLElement, w);
      const at = parents++;
      for (const cw of Array.from(kids.children) as HTMLElement[]) {
        const cb = box(cw.firstElementChild as HTMLElement, w);
        const g: BranchGeometry = { pT: p.T, pL: p.L, pW: p.W, pH: p.H, cT: cb.T, cL: cb.L, cW: cb.W, cH: cb.H, direction: side };
        if (isFirst) g.isFirst = true;
        const own = (cw.querySelector(".zt-tpc") as TopicElement | null)?.nodeObj?.branchColor || color;
        const key = at + " " + own;
        if (!groups.has(key)) groups.set(key, []);
        groups.get(key)!.push(zt.generateSubBranch.call(zt, g));
        visit(cw, false, own);
      }
    };
    visit(w, true, "");
    sub.push([...groups.values()].flat());
  }
  return { main, sub };
}

/** The drawn paths: main paths, and per main wrapper the sub-branch path data split back into segments. */
export function drawnBranches(zt: Zentrove): { main: string[]; sub: string[] [] ; mainStrokes: string[] } {
  const main = Array.from(zt.lines.querySelectorAll("path")).map((p) => p.getAttribute("d")!);
  const mainStrokes = Array.from(zt.lines.querySelectorAll("path")).map((p) => p.getAttribute("stroke")!);
  const wrappers = Array.from(zt.nodes.querySelectorAll(":scope > .zt-main > .zt-wrapper")) as HTMLElement[];
  const sub = wrappers.map((w) => {
    const layer = w.lastElementChild;
    if (!layer || layer.tagName.toLowerCase() !== "svg") return [];
    return Array.from(layer.querySelectorAll("path")).map((p) => p.getAttribute("d")!);
  });
  return { main, sub, mainStrokes };
}

/** Every drawn line and stroke as one comparable text. */
export function drawnLines(zt: Zentrove): string {
  const d = drawnBranches(zt);
  const strokes = Array.from(zt.nodes.querySelectorAll("svg path")).map((p) => p.getAttribute("stroke"));
  return JSON.stringify([d.main, d.sub, d.mainStrokes, strokes]);
}

/** The line layers of the main branches, to tell kept layers from redrawn ones. */
export function subLineLayers(zt: Zentrove): Element[] {
  return Array.from(zt.nodes.querySelectorAll(":scope > .zt-main > .zt-wrapper > svg"));
}

/** Topic element of an id, or null. */
export function tpcOf(zt: Zentrove, id: string): TopicElement | null {
  try {
    return zt.findEle(id);
  } catch {
    return null;
  }
}
