//! View control: zoom, pan, centring, focus mode, directions, expand and collapse, refresh.
import type { Zentrove } from "./Zentrove";
import type { MapData, NodeObj, TopicElement, ExpanderElement } from "./types";
import { addListeners, parseTranslate } from "./dom";
import { linkParents, setExpandedRecursive, isExpanded } from "./model";
import { normalizeMapData, normalizeNodeTree } from "./normalize";
import { mainWrapperOf } from "./branch";
import { rmSubline } from "./operations";
import { redrawAfter } from "./redraw";
import { restoreSetAside, setAside, showWhole } from "./focus";

function writeTransform(zt: Zentrove, x: number, y: number, s: number): void {
  zt.map.style.transform = `translate3d(${x}px, ${y}px, 0px) scale(${s})`;
}

/** The translation that centres the root topic (or the whole tree); sets the transform origin. */
export function centerOffsets(zt: Zentrove, whole = false): { x: number; y: number } {
  const cw = zt.container.offsetWidth;
  const ch = zt.container.offsetHeight;
  if (whole || zt.alignment === "nodes" || zt.direction === 3) {
    zt.map.style.transformOrigin = "50% 50%";
    return { x: (cw - zt.nodes.offsetWidth) / 2, y: (ch - zt.nodes.offsetHeight) / 2 };
  }
  const root = zt.map.querySelector(".zt-root") as HTMLElement | null;
  if (!root) return { x: 0, y: 0 };
  const L = root.offsetLeft;
  const T = root.offsetTop;
  const W = root.offsetWidth;
  const H = root.offsetHeight;
  zt.map.style.transformOrigin = `${L + W / 2}px 50%`;
  return { x: cw / 2 - L - W / 2, y: ch / 2 - T - H / 2 };
}

/** Zooms to `value` keeping `point` (client pixels; 0 means the centre) in place. */
export function scale(this: Zentrove, value: number, point: { x: number; y: number } = { x: 0, y: 0 }): void {
  const S = this.scaleVal;
  // Zoom steps add tenths, so 1.3 + 0.1 lands a hair above 1.4: the bound counts within rounding.
  const eps = 1e-9;
  if ((value < this.scaleMin - eps && value < S) || (value > this.scaleMax + eps && value > S)) return;
  const rect = this.container.getBoundingClientRect();
  const px = point.x ? point.x - rect.left - rect.width / 2 : 0;
  const py = point.y ? point.y - rect.top - rect.height / 2 : 0;
  const c = centerOffsets(this, false);
  const { x, y } = parseTranslate(this.map.style.transform);
  const fx = x - c.x;
  const fy = y - c.y;
  const k = 1 - value / S;
  writeTransform(this, x - (fx - px) * k, y - (fy - py) * k, value);
  this.scaleVal = value;
  this.bus.fire("scale", value);
}

/** Zooms so the whole tree fits (never above 1) and centres it. */
export function scaleFit(this: Zentrove): void {
  const hr = this.nodes.offsetHeight / (this.container.offsetHeight || 1);
  const wr = this.nodes.offsetWidth / (this.container.offsetWidth || 1);
  const s = 1 / Math.max(1, hr, wr);
  this.scaleVal = s;
  const c = centerOffsets(this, true);
  writeTransform(this, c.x, c.y, s);
  this.bus.fire("scale", s);
}

/** How long a smooth pan takes (ms). */
export const SMOOTH_MOVE_MS = 300;

// The running smooth pan of each engine: how to stop it, and what of it is still to come.
interface Glide {
  stop: () => void;
  left: () => { dx: number; dy: number };
}
const gliding = new WeakMap<Zentrove, Glide>();

/** The part of the running smooth pan still to come (zero when none runs): where the map is heading. */
export function glideLeft(zt: Zentrove): { dx: number; dy: number } {
  return gliding.get(zt)?.left() ?? { dx: 0, dy: 0 };
}

/** The CSS "ease" curve, cubic-bezier(0.25, 0.1, 0.25, 1), at time fraction `t`. */
export function ease(t: number): number {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  const x1 = 0.25, y1 = 0.1, x2 = 0.25, y2 = 1;
  const bez = (a: number, b: number, u: number) => 3 * a * u * (1 - u) * (1 - u) + 3 * b * u * u * (1 - u) + u * u * u;
  // Newton steps on x(u) = t, with bisection as the fallback where the slope is flat.
  let u = t;
  for (let i = 0; i < 8; i++) {
    const x = bez(x1, x2, u) - t;
    if (Math.abs(x) < 1e-6) return bez(y1, y2, u);
    const d = 3 * x1 * (1 - u) * (1 - u) + 6 * (x2 - x1) * u * (1 - u) + 3 * (1 - x2) * u * u;
    if (Math.abs(d) < 1e-6) break;
    u -= x / d;
  }
  let lo = 0;
  let hi = 1;
  u = t;
  for (let i = 0; i < 30; i++) {
    const x = bez(x1, x2, u);
    if (Math.abs(x - t) < 1e-6) break;
    if (x < t) lo = u;
    else hi = u;
    u = (lo + hi) / 2;
  }
  return bez(y1, y2, u);
}

/**
 * Moves the map by dx, dy over `SMOOTH_MOVE_MS` along the "ease" curve, a step per frame. Each step
 * adds its share to the transform as it is then, so pans and zooms during the glide add up. A CSS
 * transition would do the same, but a running transform animation makes the browser paint the
 * whole map (every topic, not only those near the window) when it starts and when it ends.
 */
function glide(zt: Zentrove, dx: number, dy: number): void {
  const start = performance.now();
  let done = 0;
  let frameId: number | null = null;
  // Whole-pixel steps (dx and dy are whole): the map keeps the fraction of its offset, so the
  // browser shifts the tiles it drew instead of drawing every visible one again at each new fraction.
  const moved = (share: number) => ({ dx: Math.round(dx * share), dy: Math.round(dy * share) });
  const advance = (share: number) => {
    const { x, y } = parseTranslate(zt.map.style.transform);
    const to = moved(share);
    const from = moved(done);
    writeTransform(zt, x + to.dx - from.dx, y + to.dy - from.dy, zt.scaleVal);
    done = share;
  };
  const stop = () => {
    if (gliding.get(zt) !== self) return false;
    gliding.delete(zt);
    zt.cancelFrame(frameId);
    zt.cancelLater(timer);
    return true;
  };
  const finish = () => {
    if (!stop() || !zt.map) return;
    if (done < 1) advance(1);
    zt.map.style.transition = "none";
  };
  const step = (now: number) => {
    if (!zt.map || gliding.get(zt) !== self) return;
    const share = ease(Math.min(1, (now - start) / SMOOTH_MOVE_MS));
    if (share >= 1) return finish();
    advance(share);
    frameId = zt.frame(step);
  };
  const self: Glide = {
    stop,
    left: () => {
      const from = moved(done);
      return { dx: dx - from.dx, dy: dy - from.dy };
    },
  };
  gliding.set(zt, self);
  frameId = zt.frame(step);
  // A hidden page gets no frames: the glide still ends on time.
  const timer = zt.later(finish, SMOOTH_MOVE_MS + 50);
}

/** Pans by dx, dy within limits (a smooth pan by whole pixels); answers whether it moved. */
export function move(this: Zentrove, dx: number, dy: number, smooth = false): boolean {
  return panWithin(this, dx, dy, smooth, this.container.getBoundingClientRect(), this.nodes.getBoundingClientRect());
}

/**
 * `move` with the window's box `c` and the nodes layer's `n` as already read. A smooth pan asked
 * for while another glides takes over: it starts where the map is now and goes on from where the
 * running one was heading, so the latest pan asked for is the one the map ends at.
 */
export function panWithin(zt: Zentrove, dx: number, dy: number, smooth: boolean, c: DOMRect, n: DOMRect): boolean {
  const { x, y } = parseTranslate(zt.map.style.transform);
  const running = smooth ? gliding.get(zt) : undefined;
  const left = running ? running.left() : { dx: 0, dy: 0 };
  running?.stop();
  dx += left.dx;
  dy += left.dy;
  const cx = c.left + c.width / 2;
  const cy = c.top + c.height / 2;
  if (dx > 0) dx = Math.min(dx, Math.max(0, cx - n.left));
  else if (dx < 0) dx = Math.max(dx, Math.min(0, cx - n.right));
  if (dy > 0) dy = Math.min(dy, Math.max(0, cy - n.top));
  else if (dy < 0) dy = Math.max(dy, Math.min(0, cy - n.bottom));
  // A glide moves by whole pixels (see `glide`); toward zero, so it stays within the limits.
  if (smooth) {
    dx = Math.trunc(dx);
    dy = Math.trunc(dy);
  }
  if (dx || dy) {
    if (smooth) glide(zt, dx, dy);
    else writeTransform(zt, x + dx, y + dy, zt.scaleVal);
  } else if (running) zt.map.style.transition = "none";
  // The running glide's rest was announced with it: the event tells only what this pan changes.
  const added = { dx: dx - left.dx, dy: dy - left.dy };
  if (!added.dx && !added.dy) return false;
  zt.bus.fire("move", added);
  return true;
}

/**
 * Keeps the window box's own scroll at zero: the map moves by its transform alone. The browser
 * still scrolls the box to reveal the caret of a topic being typed in (or an element focused
 * without preventScroll), and an offset left there added to every later pan: a glide to a new topic
 * far away, typed into on the way, overshot by what the caret's reveal scrolled and left the window
 * beyond the map's end. A scroll during a glide is dropped, as the glide brings the topic into view
 * itself; any other becomes a pan, so the view stays where the browser put it. Answers the remover.
 */
export function holdScrollAtOrigin(zt: Zentrove): () => void {
  const box = zt.container;
  const onScroll = () => {
    const dx = box.scrollLeft;
    const dy = box.scrollTop;
    if (!dx && !dy) return;
    box.scrollLeft = 0;
    box.scrollTop = 0;
    if (!zt.map || gliding.has(zt)) return;
    const { x, y } = parseTranslate(zt.map.style.transform);
    writeTransform(zt, x - dx, y - dy, zt.scaleVal);
    zt.bus.fire("move", { dx: -dx, dy: -dy });
  };
  return addListeners([{ dom: box, evt: "scroll", func: onScroll }]);
}

/** Centres the root topic (or the whole tree) at the current zoom. */
export function toCenter(this: Zentrove): void {
  const c = centerOffsets(this, false);
  this.container.scrollLeft = 0;
  this.container.scrollTop = 0;
  writeTransform(this, c.x, c.y, this.scaleVal);
}

/** Shows one subtree alone, in the RIGHT layout. */
export function focusNode(this: Zentrove, tpc: TopicElement): void {
  if (!tpc || !tpc.nodeObj || !tpc.nodeObj.parent) return;
  this.clearSelection();
  setAside(this, tpc.nodeObj);
  this.initRight();
  this.clearHistory?.();
  this.toCenter();
}

/** Leaves focus mode and restores the direction from before it. */
export function cancelFocus(this: Zentrove): void {
  if (restoreSetAside(this)) {
    this.refresh();
    this.clearHistory?.();
    this.toCenter();
  }
}

/** Lays the whole map out in `direction`, centres it and announces the change. */
function layOutMapIn(zt: Zentrove, direction: number): void {
  zt.direction = direction;
  zt.refresh();
  zt.toCenter();
  zt.bus.fire("changeDirection", direction);
}

/** Lays all main nodes to the left. */
export function initLeft(this: Zentrove): void {
  layOutMapIn(this, 0);
}
/** Lays all main nodes to the right. */
export function initRight(this: Zentrove): void {
  layOutMapIn(this, 1);
}
/** Splits the main nodes over both sides. */
export function initSide(this: Zentrove): void {
  layOutMapIn(this, 2);
}
/** Lays the map out top-down. */
export function initDown(this: Zentrove): void {
  layOutMapIn(this, 3);
}

/** Whether setting the subtree of `node` to `expanded` would change anything. */
export function needsExpandChange(node: NodeObj, expanded: boolean): boolean {
  if (isExpanded(node) !== expanded) return true;
  return !!node.children && node.children.some((c) => needsExpandChange(c, expanded));
}

function screenPos(el: Element): { x: number; y: number } {
  const r = el.getBoundingClientRect();
  return { x: r.left, y: r.top };
}

/** Expands, collapses or toggles one node, keeping it where it is on screen. */
export function expandNode(this: Zentrove, tpc: TopicElement, expanded?: boolean, options: { silent?: boolean } = {}): void {
  const node = tpc?.nodeObj;
  if (!node || !node.children || !node.children.length) return;
  // The root has no button and no wrapper: nothing to toggle in place.
  const top = tpc.parentElement;
  const wrapper = top?.parentElement;
  if (!top || !top.classList.contains("zt-parent") || !wrapper) return;
  const current = isExpanded(node);
  const next = typeof expanded === "boolean" ? expanded : !current;
  if (next === current) return;
  node.expanded = next;
  const before = screenPos(tpc);
  const epd = top.children[1] as ExpanderElement | undefined;
  if (epd) {
    epd.expanded = next;
    epd.className = next ? "zt-epd minus" : "zt-epd";
  }
  rmSubline.call(this, tpc);
  if (next) {
    const kids = node.children.map((c) => this.createWrapper(c).grp);
    // Right after the parent box, where the operations look for it: a host's mark may follow.
    top.after(this.createChildren(kids));
  } else {
    const box = wrapper.children[1];
    if (box && box.classList.contains("zt-children")) box.remove();
    // The hidden topics' index entries would only hold detached elements.
    const stack = node.children.slice();
    while (stack.length) {
      const n = stack.pop()!;
      this.nodeIndex.delete(n.id);
      if (n.children) stack.push(...n.children);
    }
  }
  // A branch shown again as it was drawn before takes its earlier lines back.
  redrawAfter(this, next ? "expandNode" : "collapseNode", [mainWrapperOf(tpc)]);
  const after = screenPos(tpc);
  this.move(before.x - after.x, before.y - after.y);
  this.bus.fire("operation", { name: next ? "expandNode" : "collapseNode", target: node, silent: options.silent });
}

/** Expands or collapses a node and its whole subtree. */
export function expandNodeAll(this: Zentrove, tpc: TopicElement, expanded?: boolean, options: { silent?: boolean } = {}): void {
  const node = tpc?.nodeObj;
  if (!node) return;
  const next = typeof expanded === "boolean" ? expanded : !isExpanded(node);
  if (!needsExpandChange(node, next)) return;
  const before = screenPos(tpc);
  setExpandedRecursive(node, next);
  this.refresh();
  const now = this.findEle(node.id);
  const after = screenPos(now);
  this.move(before.x - after.x, before.y - after.y);
  this.bus.fire("operation", {
    name: next ? "expandNode" : "collapseNode",
    target: node,
    recursive: true,
    silent: options.silent,
  });
}

/** Re-renders the map; with data, first replaces its tree, arrows, summaries and meta. */
export function refresh(this: Zentrove, data?: MapData): Error | undefined {
  if (data !== undefined && data !== null) {
    // Data without a tree would leave the engine with nothing to show: refuse it whole, before
    // anything changes.
    const checked = normalizeMapData(data);
    if (!checked.ok) {
      console.error(checked.error.message);
      return checked.error;
    }
    const copy = checked.data;
    this.clearSelection();
    showWhole(this, copy.nodeData);
    this.arrows = copy.arrows ?? [];
    this.summaries = copy.summaries ?? [];
    if (copy.meta) this.meta = copy.meta;
    this.bus.fire("refresh");
  } else {
    this.clearSelection();
    // The live tree may have been changed by hand since: draw only what the engine can hold.
    normalizeNodeTree(this.nodeData);
  }
  linkParents(this.nodeData);
  // Start-up draws the map once its host has prepared it.
  if (this.preparing) return undefined;
  this.layout();
  redrawAfter(this, "refresh", []);
  return undefined;
}

/** Allows the editing gestures. */
export function enableEdit(this: Zentrove): void {
  this.editable = true;
}
/** Blocks the editing gestures. */
export function disableEdit(this: Zentrove): void {
  this.editable = false;
}
/** Calls `plugin` with the engine. */
export function install(this: Zentrove, plugin: (zt: Zentrove) => unknown): void {
  plugin(this);
}
