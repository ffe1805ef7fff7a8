//! The rubber-band rectangle: fed by the engine's pointer handling, reports through events.
import { Emitter } from "./Emitter";
import { edgeAxis, mergeStored, panStep, touches, updateSelection } from "./geometry";
import { RectCache } from "./RectCache";

/** Rectangles read ahead per animation frame while a press waits for the threshold. */
const READ_AHEAD_PER_FRAME = 1500;

/** A selector, an element, or a list of these. */
export type Query = string | Element | null | undefined | (string | Element | null | undefined)[];

/** The engine side the component pans through. */
export interface PannableMap {
  move(dx: number, dy: number): boolean;
  bus?: { addListener(n: string, fn: (...a: any[]) => void): void; removeListener(n: string, fn?: (...a: any[]) => void): void };
  container?: Element;
  /** The element that every selectable moves with (the node area); lets rectangles be kept. */
  nodes?: Element;
}

/** Options of the component; groups are merged over the defaults one level down. */
export interface SelectionAreaOptions {
  selectables?: Query;
  boundaries?: Query;
  startAreas?: Query;
  container?: Query;
  document?: Document;
  selectionAreaClass?: string;
  selectionContainerClass?: string;
  zentroveInstance?: PannableMap;
  behaviour?: {
    triggers?: number[];
    startThreshold?: number | { x?: number; y?: number };
    scrolling?: { speedDivider?: number; startScrollMargins?: { x?: number; y?: number } };
  };
}

/** What every event carries as `store`. */
export interface SelectionStore {
  stored: Element[];
  selected: Element[];
  changed: { added: Element[]; removed: Element[] };
}

/** Payload of every component event. */
export interface SelectionEvent {
  event: PointerEvent | null;
  store: SelectionStore;
  selection: SelectionArea;
}

interface Resolved {
  selectables: Query;
  boundaries: Query;
  startAreas: Query;
  container: Query;
  document: Document;
  selectionAreaClass: string;
  selectionContainerClass?: string;
  zentroveInstance?: PannableMap;
  triggers: number[];
  startThreshold: { x: number; y: number };
  speedDivider: number;
  startScrollMargins: { x: number; y: number };
}

function resolveOptions(o: SelectionAreaOptions): Resolved {
  const b = o.behaviour ?? {};
  const s = b.scrolling ?? {};
  const t = b.startThreshold;
  const threshold = typeof t === "number" ? { x: t, y: t } : { x: t?.x ?? 10, y: t?.y ?? 10 };
  return {
    selectables: o.selectables ?? [],
    boundaries: o.boundaries ?? "html",
    startAreas: o.startAreas ?? "html",
    container: o.container ?? "body",
    document: o.document ?? document,
    selectionAreaClass: o.selectionAreaClass ?? "selection-area",
    selectionContainerClass: o.selectionContainerClass,
    zentroveInstance: o.zentroveInstance,
    triggers: b.triggers ?? [0],
    startThreshold: threshold,
    speedDivider: s.speedDivider ?? 10,
    startScrollMargins: { x: s.startScrollMargins?.x ?? 0, y: s.startScrollMargins?.y ?? 0 },
  };
}

/** Resolves a query into elements, selectors in document order, duplicates dropped. */
export function resolveQuery(q: Query, doc: Document): Element[] {
  const list = Array.isArray(q) ? q : [q];
  const out: Element[] = [];
  const seen = new Set<Element>();
  for (const item of list) {
    if (typeof item === "string") {
      for (const el of Array.from(doc.querySelectorAll(item))) if (!seen.has(el)) seen.add(el), out.push(el);
    } else if (item && typeof (item as Element).getBoundingClientRect === "function") {
      if (!seen.has(item)) seen.add(item), out.push(item);
    }
  }
  return out;
}

function px(el: HTMLElement, styles: Record<string, string | number>): void {
  for (const key of Object.keys(styles)) {
    const v = styles[key];
    (el.style as unknown as Record<string, string>)[key] = typeof v === "number" ? `${v}px` : v;
  }
}

/** The box-selection component. */
export class SelectionArea extends Emitter {
  static readonly version = "zentrove-fork";

  _options: Resolved;
  _store: SelectionStore = { stored: [], selected: [], changed: { added: [], removed: [] } };
  _areaLocation = { x1: 0, y1: 0, x2: 0, y2: 0 };
  _areaRect = { x: 0, y: 0, width: 0, height: 0 };
  _area: HTMLElement;
  _clippingElement: HTMLElement;
  _targetElement: Element | null = null;
  _targetRect: DOMRect | null = null;
  _selectables: Element[] = [];
  _singleClick = true;
  _scrollAvailable = false;
  _scrollingActive = false;
  _scrollSpeed = { x: 0, y: 0 };
  _scrollDelta = { x: 0, y: 0 };
  _pointerTarget: Element | null = null;
  _pointerId: number | null = null;
  _pressed = false;
  private _frameId: number | null = null;
  private _frameEvent: PointerEvent | null = null;
  private _loopId: number | null = null;
  private _loopEvent: PointerEvent | null = null;
  private _rects: RectCache;
  private _readAheadId: number | null = null;

  constructor(options: SelectionAreaOptions = {}) {
    super();
    // Bound once so that methods can be handed out as handlers (the scroll listener is one).
    const proto = SelectionArea.prototype as unknown as Record<string, unknown>;
    for (const name of Object.getOwnPropertyNames(proto)) {
      const v = Object.getOwnPropertyDescriptor(proto, name)?.value;
      if (name !== "constructor" && typeof v === "function") (this as unknown as Record<string, unknown>)[name] = v.bind(this);
    }
    this._options = resolveOptions(options);
    this._rects = new RectCache(this._options.zentroveInstance?.nodes ?? null);
    const doc = this._options.document;
    this._area = doc.createElement("div");
    this._clippingElement = doc.createElement("div");
    this._clippingElement.appendChild(this._area);
    this._area.classList.add(this._options.selectionAreaClass);
    if (this._options.selectionContainerClass) this._clippingElement.classList.add(this._options.selectionContainerClass);
    px(this._area, { position: "fixed", top: 0, left: 0, willChange: "top, left, bottom, right, width, height" });
    px(this._clippingElement, {
      overflow: "hidden",
      position: "fixed",
      transform: "translate3d(0, 0, 0)",
      pointerEvents: "none",
      zIndex: "1",
    });
  }

  /** The store as events see it. */
  get store(): SelectionStore {
    return this._store;
  }

  /** The rectangle element. */
  getSelectionArea(): HTMLElement {
    return this._area;
  }

  private payload(event: PointerEvent | null): SelectionEvent {
    return { event, store: this._store, selection: this };
  }

  private scrollPos(): { x: number; y: number } {
    const doc = this._options.document;
    const el = doc.scrollingElement ?? doc.body;
    return { x: el ? el.scrollLeft : 0, y: el ? el.scrollTop : 0 };
  }

  /** The press; true when a rectangle may follow. */
  start(evt: PointerEvent): boolean {
    const o = this._options;
    if (!o.triggers.includes(evt.button)) return false;
    const pressed = evt.target as Element | null;
    if (!pressed || typeof pressed.getBoundingClientRect !== "function") return false;
    const boundaries = resolveQuery(o.boundaries, o.document);
    const pr = pressed.getBoundingClientRect();
    const target = boundaries.find((b) => touches(pr, b.getBoundingClientRect())) ?? null;
    const path = (typeof evt.composedPath === "function" ? evt.composedPath() : []) as EventTarget[];
    const onPath = path.length ? path : ancestors(pressed);
    const starts = resolveQuery(o.startAreas, o.document);
    if (!target || !boundaries.some((b) => onPath.includes(b)) || !starts.some((s) => onPath.includes(s))) return false;
    this._targetElement = target;
    this._areaLocation = { x1: evt.clientX, y1: evt.clientY, x2: 0, y2: 0 };
    this._scrollDelta = this.scrollPos();
    this._singleClick = true;
    this._pressed = true;
    try {
      pressed.setPointerCapture(evt.pointerId);
    } catch {
      // A synthetic or already released pointer cannot be captured; the press still counts.
    }
    this._pointerTarget = pressed;
    this._pointerId = evt.pointerId;
    this._store.selected = [];
    this._store.changed = { added: [], removed: [] };
    o.document.addEventListener("scroll", this._onScroll, { passive: true });
    this._rects.clear();
    this.resolveSelectables();
    this._rects.prefetch(this._selectables);
    const ahead = () => {
      this._readAheadId = null;
      if (!this._pressed || !this._singleClick) return;
      if (this._rects.readAhead(READ_AHEAD_PER_FRAME)) this._readAheadId = requestAnimationFrame(ahead);
    };
    this._readAheadId = requestAnimationFrame(ahead);
    return true;
  }

  /** A pointer move after a successful `start`. */
  move(evt: PointerEvent): void {
    if (!this._pressed) return;
    const o = this._options;
    const { x1, y1 } = this._areaLocation;
    if (this._singleClick) {
      const dx = Math.abs(evt.clientX - x1);
      const dy = Math.abs(evt.clientY - y1);
      if (dx < o.startThreshold.x && dy < o.startThreshold.y) return;
      if (this.emit("beforedrag", this.payload(evt)) === false) return;
      this._area.style.display = "block";
      const host = resolveQuery(o.container, o.document)[0];
      if (host) host.appendChild(this._clippingElement);
      this.resolveSelectables();
      this._singleClick = false;
      const t = this._targetElement!;
      this._targetRect = t.getBoundingClientRect();
      this._scrollAvailable = t.scrollHeight !== t.clientHeight || t.scrollWidth !== t.clientWidth;
      if (this._scrollAvailable) this._selectables = this._selectables.filter((s) => t.contains(s));
      this.placeClip();
      this.emit("start", this.payload(evt));
    }
    this._areaLocation.x2 = evt.clientX;
    this._areaLocation.y2 = evt.clientY;
    if (this._scrollAvailable && !this._scrollingActive && (this._scrollSpeed.x || this._scrollSpeed.y)) {
      this.startPanLoop(evt);
    } else {
      this.requestFrame(evt);
    }
  }

  /** The release; true when a rectangle had been shown. */
  stop(evt: PointerEvent): boolean {
    return this.finish(evt, true);
  }

  /** Ends a press or a drag without the "stop" event. */
  cancel(): void {
    this.finish(null, false);
  }

  private finish(evt: PointerEvent | null, emitStop: boolean): boolean {
    const shown = this._pressed && !this._singleClick;
    if (this._pointerTarget && this._pointerId != null) {
      try {
        if (this._pointerTarget.hasPointerCapture(this._pointerId)) this._pointerTarget.releasePointerCapture(this._pointerId);
      } catch {
        // Released already.
      }
    }
    this._pointerTarget = null;
    this._pointerId = null;
    this._options.document.removeEventListener("scroll", this._onScroll);
    const st = this._store;
    st.stored = mergeStored(st.stored, st.selected, st.changed.removed);
    // After the merge `stored` is the whole truth: a later select or deselect then reports
    // only what it changes, and the next merge cannot bring back what was left behind.
    st.selected = [];
    st.changed = { added: [], removed: [] };
    if (emitStop && shown) this.emit("stop", this.payload(evt));
    this._scrollSpeed = { x: 0, y: 0 };
    this._clippingElement.remove();
    this.cancelFrame();
    if (this._readAheadId != null) cancelAnimationFrame(this._readAheadId);
    this._readAheadId = null;
    this._rects.clear();
    this._area.style.display = "none";
    this._pressed = false;
    this._singleClick = true;
    return shown;
  }

  /** Resolves `selectables` into the list this drag can select. */
  resolveSelectables(): void {
    let list = resolveQuery(this._options.selectables, this._options.document);
    // A selector such as ".map-container .zt-tpc" matches every map on the page: only this map's count.
    const own = this._options.zentroveInstance?.container;
    if (own) list = list.filter((el) => own.contains(el));
    this._selectables = list;
  }

  /** Adds elements to the selection; answers those newly selected. */
  select(query: Query): Element[] {
    const st = this._store;
    const fresh = resolveQuery(query, this._options.document).filter((el) => !st.selected.includes(el) && !st.stored.includes(el));
    st.stored = [...st.stored, ...fresh];
    st.selected = [...st.selected, ...fresh];
    st.changed = { added: [...st.changed.added, ...fresh], removed: [] };
    this.emit("move", this.payload(null));
    this.emit("stop", this.payload(null));
    return fresh;
  }

  /** Takes elements out of the selection. */
  deselect(query: Query): void {
    const st = this._store;
    const els = resolveQuery(query, this._options.document).filter((el) => st.selected.includes(el) || st.stored.includes(el));
    st.selected = st.selected.filter((el) => !els.includes(el));
    st.stored = st.stored.filter((el) => !els.includes(el));
    const removed = [...st.changed.removed];
    for (const el of els) if (!removed.includes(el)) removed.push(el);
    st.changed = { added: [], removed };
    this.emit("move", this.payload(null));
    this.emit("stop", this.payload(null));
  }

  /** Ends the component. */
  destroy(): void {
    this.cancel();
    if (this._loopId != null) cancelAnimationFrame(this._loopId);
    this._loopId = null;
    this._scrollingActive = false;
    this._clippingElement.remove();
    this.unbindAllListeners();
  }

  private placeClip(): void {
    const clip = this._clippingElement;
    if (this._scrollAvailable && this._targetElement) {
      const r = this._targetElement.getBoundingClientRect();
      px(clip, { top: r.top, left: r.left, width: r.width, height: r.height });
      px(this._area, { marginTop: -r.top, marginLeft: -r.left });
    } else {
      px(clip, { top: 0, left: 0, width: "100%", height: "100%" });
      px(this._area, { marginTop: 0, marginLeft: 0 });
    }
  }

  private requestFrame(evt: PointerEvent | null): void {
    this._frameEvent = evt;
    if (this._frameId != null) return;
    this._frameId = requestAnimationFrame(() => {
      this._frameId = null;
      this.runFrame(this._frameEvent);
    });
  }

  private cancelFrame(): void {
    if (this._frameId != null) cancelAnimationFrame(this._frameId);
    this._frameId = null;
  }

  private runFrame(evt: PointerEvent | null): void {
    if (!this._pressed || this._singleClick) return;
    const R = this._targetRect ?? this._targetElement!.getBoundingClientRect();
    const m = this._options.startScrollMargins;
    const { x1, y1, x2, y2 } = this._areaLocation;
    const ax = edgeAxis(x2, R.left, R.right, m.x);
    const ay = edgeAxis(y2, R.top, R.bottom, m.y);
    this._scrollSpeed = { x: ax.speed, y: ay.speed };
    const left = Math.min(x1, ax.v);
    const top = Math.min(y1, ay.v);
    this._areaRect = { x: left, y: top, width: Math.max(x1, ax.v) - left, height: Math.max(y1, ay.v) - top };
    const A = { left, top, right: left + this._areaRect.width, bottom: top + this._areaRect.height };
    const st = this._store;
    this._rects.beginFrame();
    const next = updateSelection(this._selectables, (t) => touches(A, this._rects.rectOf(t)), st.stored, st.selected);
    st.selected = next.selected;
    st.changed = { added: next.added, removed: next.removed };
    this.emit("move", this.payload(evt));
    px(this._area, { left, top, width: this._areaRect.width, height: this._areaRect.height });
  }

  private startPanLoop(evt: PointerEvent): void {
    this._scrollingActive = true;
    this._loopEvent = evt;
    const step = () => {
      this._loopId = null;
      const sp = this._scrollSpeed;
      if (!sp.x && !sp.y) {
        this._scrollingActive = false;
        return;
      }
      const z = this._options.zentroveInstance;
      if (z) {
        const sx = panStep(sp.x, this._options.speedDivider);
        const sy = panStep(sp.y, this._options.speedDivider);
        if (sx || sy) {
          const applied = this.panBy(z, -sx, -sy);
          this._areaLocation.x1 += applied.dx;
          this._areaLocation.y1 += applied.dy;
        }
      }
      this.requestFrame(this._loopEvent);
      this._loopId = requestAnimationFrame(step);
    };
    step();
  }

  /** Pans the map and answers what it really moved (the engine clamps and reports it on "move"). */
  private panBy(z: PannableMap, dx: number, dy: number): { dx: number; dy: number } {
    let applied = { dx: 0, dy: 0 };
    const note = (d: { dx: number; dy: number }) => (applied = { dx: d.dx, dy: d.dy });
    if (z.bus) z.bus.addListener("move", note);
    let moved = false;
    try {
      moved = z.move(dx, dy);
    } finally {
      if (z.bus) z.bus.removeListener("move", note);
    }
    if (moved && !z.bus) applied = { dx, dy };
    return moved ? applied : { dx: 0, dy: 0 };
  }

  _onScroll(): void {
    const now = this.scrollPos();
    this._areaLocation.x1 += this._scrollDelta.x - now.x;
    this._areaLocation.y1 += this._scrollDelta.y - now.y;
    this._scrollDelta = now;
    if (this._targetElement) this._targetRect = this._targetElement.getBoundingClientRect();
    this.placeClip();
    this.requestFrame(null);
  }
}

function ancestors(el: Element): Element[] {
  const out: Element[] = [];
  for (let e: Element | null = el; e; e = e.parentElement) out.push(e);
  return out;
}
