//! The engine instance: options, start-up, tear-down, the method table, before-hooks, bus.
import type {
  Arrow,
  BeforeHook,
  BranchGeometry,
  EngineOptions,
  MapData,
  MapMeta,
  NodeObj,
  OperationEvent,
  ReshapeOptions,
  Summary,
  Theme,
  TopicElement,
  UnrecordedChange,
} from "./types";
import type { ChangeRecordsOptions } from "./operations";
import { EventBus } from "./EventBus";
import { generateNodeId, getObjById, linkParents, stringifyData } from "./model";
import { normalizeMapData } from "./normalize";
import type { MapTooDeepError } from "./depth";
import { createGuideLine, createSvgLayer } from "./svg";
import { THEME, DARK_THEME, changeTheme, changeCompact } from "./theme";
import { systemPrefersDark } from "./systemDark";
import { defaultMainBranch, defaultSubBranch, linkDiv, collectSubBranches } from "./branch";
import { afterEditPending, flushAfterEdit, noteLinkDiv, noteScrollIntoView } from "./afterEdit";
import { redrawAfter } from "./redraw";
import { ownDirection, showWhole, wholeTree } from "./focus";
import { layout, createWrapper, createParent, createChildren, createTopic, findEle, findEleIn } from "./layout";
import { renderTopic } from "./render";
import * as view from "./view";
import * as ops from "./operations";
import * as sel from "./selection";
import * as defaults from "./defaults";

/** Listener signatures of the engine's bus events. */
export interface EngineEvents {
  operation: (e: OperationEvent) => void;
  selectNewNode: (n: NodeObj) => void;
  selectNodes: (n: NodeObj[]) => void;
  unselectNodes: (n: NodeObj[]) => void;
  selectArrow: (a: Arrow) => void;
  unselectArrow: () => void;
  selectSummary: (s: Summary) => void;
  unselectSummary: () => void;
  scale: (s: number) => void;
  move: (d: { dx: number; dy: number }) => void;
  changeDirection: (d: number) => void;
  refresh: () => void;
  /**
   * The map changed without an operation: kept outside the steps (`setNodeTopic`), or a step of
   * its own (`changeRecords`), as the payload says.
   */
  unrecordedChange: (change?: UnrecordedChange) => void;
  /** The map-wide look changed: the theme, the compact spacing or `meta` was replaced. */
  changeMapStyle: () => void;
  linkDiv: () => void;
  updateArrowDelta: (a: Arrow) => void;
  showContextMenu: (e: MouseEvent) => void;
  /** An edit was refused because the map would go deeper than `MAX_MAP_DEPTH`; nothing changed. */
  tooDeep: (error: MapTooDeepError) => void;
  [name: string]: (...args: any[]) => void;
}

/** What the core needs of a box-selection component. */
export interface SelectionLike {
  select(els: Element[]): void;
  deselect(els: Element[]): void;
  destroy?(): void;
}

/** A handler installed into an engine; answers its remover. */
export type Installer = (zt: Zentrove) => (() => void) | void;

/** Where extension modules plug their handlers in, in start-up order. */
export type FeatureSlot = "pointer" | "keyboard" | "selection" | "diffRefresh" | "history";

const features: Partial<Record<FeatureSlot, Installer>> = {};
let panHelperFactory: ((zt: Zentrove) => unknown) | null = null;

/**
 * Registers the installer of one slot. "pointer" runs at construction unless `overflowHidden`;
 * at start-up run "keyboard" (unless `keypress` is false), "selection", "diffRefresh" and
 * "history" (when `allowUndo`). Each remover goes into `disposable`.
 */
export function registerFeature(slot: FeatureSlot, installer: Installer | null): void {
  if (installer) features[slot] = installer;
  else delete features[slot];
}

/** Sets the factory of the engine's `panHelper` (made at construction). */
export function registerPanHelper(factory: ((zt: Zentrove) => unknown) | null): void {
  panHelperFactory = factory;
}

/** The fourteen node operations that pass the before-hooks. */
export const HOOKED_OPERATIONS = [
  "addChild",
  "beginEdit",
  "copyNodes",
  "insertParent",
  "insertSibling",
  "moveDownNode",
  "moveNodesAfter",
  "moveNodesBefore",
  "moveNodesIn",
  "moveUpNode",
  "removeNodes",
  "reshapeNode",
  "rmSubline",
  "setNodeTopic",
] as const;
export type HookedOperation = (typeof HOOKED_OPERATIONS)[number];

/** Wraps an operation so that the `before` hook of its name may veto it. */
export function wrapWithBefore(name: string, op: (this: Zentrove, ...args: any[]) => unknown) {
  return async function (this: Zentrove, ...args: any[]): Promise<void> {
    const hook = this.before ? this.before[name] : undefined;
    if (!hook) {
      await op.apply(this, args);
      return;
    }
    const answer = await hook(this, ...args);
    if (!answer) return;
    await op.apply(this, args);
  };
}

/** The plain (unhooked) form of every node operation, for steps that must not ask hooks. */
export const plainOperations: Record<HookedOperation, (this: Zentrove, ...args: any[]) => unknown> = {
  addChild: ops.addChild,
  beginEdit: ops.beginEdit,
  copyNodes: ops.copyNodes,
  insertParent: ops.insertParent,
  insertSibling: ops.insertSibling,
  moveDownNode: ops.moveDownNode,
  moveNodesAfter: ops.moveNodesAfter,
  moveNodesBefore: ops.moveNodesBefore,
  moveNodesIn: ops.moveNodesIn,
  moveUpNode: ops.moveUpNode,
  removeNodes: ops.removeNodes,
  reshapeNode: ops.reshapeNode,
  rmSubline: ops.rmSubline,
  setNodeTopic: ops.setNodeTopic,
};

function resolveHost(el: unknown): HTMLElement {
  if (typeof el === "string") {
    const found = typeof document !== "undefined" ? document.querySelector(el) : null;
    if (found instanceof HTMLElement) return found;
  } else if (typeof HTMLDivElement !== "undefined" && el instanceof HTMLDivElement) {
    return el;
  }
  throw new Error("Zentrove: el is not a valid element");
}

/** The mind-map engine. */
export class Zentrove {
  static readonly LEFT = 0;
  static readonly RIGHT = 1;
  static readonly SIDE = 2;
  static readonly DOWN = 3;
  static readonly THEME = THEME;
  static readonly DARK_THEME = DARK_THEME;
  static readonly version = "1.0.0";
  /** `findEle` without an instance: searches `root` or the whole document. */
  static E(id: string, root?: Element | Document): TopicElement {
    return findEleIn(id, root);
  }
  /** A new one-node map. */
  static new(topic?: string): MapData {
    return { nodeData: { id: generateNodeId(), topic: topic || "new topic", children: [] } };
  }

  el: HTMLElement;
  container: HTMLElement;
  map: HTMLElement;
  nodes: HTMLElement;
  lines: SVGSVGElement;
  summarySvg: SVGSVGElement;
  arrowSvg: SVGSVGElement;
  linkController: SVGSVGElement;
  line1: SVGLineElement;
  line2: SVGLineElement;
  P2: HTMLElement;
  P3: HTMLElement;
  labelContainer: HTMLElement;

  nodeData!: NodeObj;
  arrows: Arrow[] = [];
  summaries: Summary[] = [];
  theme: Theme;
  generateMainBranch: (this: any, g: BranchGeometry) => string = defaultMainBranch;
  generateSubBranch: (this: any, g: BranchGeometry) => string = defaultSubBranch;

  direction: number;
  compact: boolean;
  editable: boolean;
  newTopicName: string;
  before: Record<string, BeforeHook>;
  keypress: EngineOptions["keypress"];
  mouseSelectionButton: 0 | 2;
  selectionContainer: HTMLElement;
  allowUndo: boolean;
  overflowHidden: boolean;
  alignment: "root" | "nodes";
  scaleSensitivity: number;
  scaleMax: number;
  scaleMin: number;
  handleWheel: EngineOptions["handleWheel"];
  markdown?: (text: string, obj: any) => string;
  imageProxy?: (url: string) => string;
  pasteHandler?: (e: ClipboardEvent) => void;

  currentNodes: TopicElement[] = [];
  currentArrow: (SVGGElement & { arrowObj?: Arrow }) | null = null;
  currentSummary: (SVGGElement & { summaryObj?: Summary }) | null = null;
  scaleVal = 1;
  isFocusMode = false;
  nodeDataBackup!: NodeObj;
  tempDirection: number | null = null;
  bus: EventBus<EngineEvents>;
  disposable: (() => void)[] = [];
  pluginsInitialized = false;
  panHelper: unknown;
  spacePressed = false;
  ptState: unknown;
  dragged: TopicElement[] | null = null;
  selection?: SelectionLike;
  helper1?: { destroy?: () => void };
  helper2?: { destroy?: () => void };
  historyStack?: unknown;
  undo?: () => void;
  redo?: () => void;
  clearHistory?: () => void;
  diffRefresh?: (data: MapData) => unknown;

  /** Topic element by node id; a cache that `findEle` checks before it trusts an entry. */
  nodeIndex = new Map<string, TopicElement>();
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private frames = new Set<number>();
  private starting = false;
  /** True while a host prepares the map in `init`: a refresh asked for then waits for start-up's own drawing. */
  preparing = false;
  private ownMeta?: MapMeta;

  /** The map's presentation settings (branch style, text colour, font, …). */
  get meta(): MapMeta | undefined {
    return this.ownMeta;
  }
  // Written whole by every owner (a load, a refresh, the history, the side panel, the fonts): each
  // write is announced, so that what hosts show of it follows the map whoever replaced it.
  set meta(meta: MapMeta | undefined) {
    this.ownMeta = meta;
    this.bus?.fire("changeMapStyle");
  }

  constructor(options: EngineOptions) {
    const host = resolveHost(options ? options.el : undefined);
    host.style.position = "relative";
    host.textContent = "";
    this.el = host;
    this.disposable = [];
    this.pluginsInitialized = false;
    this.direction = options.direction ?? 1;
    this.editable = options.editable ?? true;
    this.keypress = options.keypress ?? true;
    this.mouseSelectionButton = options.mouseSelectionButton === 2 ? 2 : 0;
    this.before = options.before || {};
    this.newTopicName = options.newTopicName || "New Node";
    this.allowUndo = options.allowUndo ?? true;
    this.overflowHidden = options.overflowHidden ?? false;
    this.compact = options.compact ?? false;
    this.alignment = options.alignment ?? "root";
    this.scaleSensitivity = options.scaleSensitivity ?? 0.1;
    this.scaleMax = options.scaleMax ?? 1.4;
    this.scaleMin = options.scaleMin ?? 0.2;
    this.handleWheel = options.handleWheel ?? true;
    if (options.markdown) this.markdown = options.markdown;
    if (options.imageProxy) this.imageProxy = options.imageProxy;

    this.currentNodes = [];
    this.currentArrow = null;
    this.scaleVal = 1;
    this.tempDirection = null;

    this.panHelper = panHelperFactory ? panHelperFactory(this) : null;
    this.bus = new EventBus<EngineEvents>();

    this.container = document.createElement("div");
    this.container.className = "map-container";
    this.selectionContainer = options.selectionContainer ?? this.container;

    this.theme = options.theme ?? (systemPrefersDark() ? DARK_THEME : THEME);

    this.map = document.createElement("div");
    this.map.className = "map-canvas";
    this.container.setAttribute("tabindex", "0");
    this.container.appendChild(this.map);
    this.el.appendChild(this.container);

    this.nodes = document.createElement("div");
    this.nodes.className = "zt-nodes";
    this.lines = createSvgLayer("lines");
    this.summarySvg = createSvgLayer("summary");
    this.linkController = createSvgLayer("linkcontroller");
    this.P2 = document.createElement("div");
    this.P3 = document.createElement("div");
    this.P2.className = this.P3.className = "circle";
    this.P2.style.display = this.P3.style.display = "none";
    this.line1 = createGuideLine();
    this.line2 = createGuideLine();
    this.linkController.appendChild(this.line1);
    this.linkController.appendChild(this.line2);
    this.arrowSvg = createSvgLayer("topiclinks");
    this.labelContainer = document.createElement("div");
    this.labelContainer.className = "label-container";
    this.map.appendChild(this.nodes);
    this.disposable.push(view.holdScrollAtOrigin(this));

    if (this.overflowHidden) {
      this.container.style.overflow = "hidden";
    } else {
      const pointer = features.pointer;
      if (pointer) {
        const remove = pointer(this);
        if (remove) this.disposable.push(remove);
      }
    }
    if (options.pasteHandler) this.pasteHandler = options.pasteHandler;
  }

  /** The last selected topic. */
  get currentNode(): TopicElement | undefined {
    return this.currentNodes && this.currentNodes.length ? this.currentNodes[this.currentNodes.length - 1] : undefined;
  }

  /** Runs `fn` after `ms` unless the engine is destroyed first. */
  later(fn: () => void, ms: number): ReturnType<typeof setTimeout> {
    const id = setTimeout(() => {
      this.timers.delete(id);
      fn();
    }, ms);
    this.timers.add(id);
    return id;
  }

  /** Cancels a timer made by `later`. */
  cancelLater(id: ReturnType<typeof setTimeout> | null | undefined): void {
    if (id == null) return;
    clearTimeout(id);
    this.timers.delete(id);
  }

  /** Runs `fn` on the next animation frame unless the engine is destroyed first. */
  frame(fn: (t: number) => void): number {
    const id = requestAnimationFrame((t) => {
      this.frames.delete(id);
      fn(t);
    });
    this.frames.add(id);
    return id;
  }

  /** Cancels a frame made by `frame`. */
  cancelFrame(id: number | null | undefined): void {
    if (id == null) return;
    cancelAnimationFrame(id);
    this.frames.delete(id);
  }

  /**
   * Starts the engine on a map; works once. `prepare` runs once the map's data is taken in and
   * before it is drawn, so a host's styling of it (`applyMapStyle`) costs no second drawing. With
   * `pause`, the start awaits it between its steps (the topics built, then laid out, then their
   * lines drawn), so a host starting engines while its page is in use holds no frame for a whole
   * start; an engine destroyed during a pause stops there.
   */
  async init(data?: MapData | null, prepare?: (zt: Zentrove) => void, pause?: () => Promise<void>): Promise<Error | undefined> {
    if (this.pluginsInitialized || this.starting) return undefined;
    const checked = normalizeMapData(data);
    if (!checked.ok) return checked.error;
    const copy = checked.data;
    this.starting = true;
    try {
      if (copy.direction !== undefined) this.direction = copy.direction;
      if (copy.compact !== undefined) this.compact = copy.compact;
      this.changeTheme(copy.theme ?? this.theme, false);
      if (copy.meta) this.meta = copy.meta;
      showWhole(this, copy.nodeData);
      linkParents(this.nodeData);
      this.arrows = copy.arrows ?? [];
      this.summaries = copy.summaries ?? [];
      this.tidyArrow();
      if (prepare) {
        this.preparing = true;
        try {
          prepare(this);
        } finally {
          this.preparing = false;
        }
      }
      this.container.style.opacity = "0";
      this.layout();
      if (pause) await pause();
      if (!this.container) return undefined;
      try {
        // Lines are measured in the fonts the topics use. One layout starts the loads they need;
        // the ready promise is awaited only while one runs, since it settles a whole frame late
        // even when nothing loads.
        const fonts = typeof document !== "undefined" ? document.fonts : undefined;
        if (fonts) {
          void this.nodes.offsetHeight;
          if (fonts.status === "loading") await fonts.ready;
        }
      } catch {
        // A failed font load still leaves the system fonts to draw with.
      }
      if (pause && this.container) await pause();
    } finally {
      // A start-up that failed half-way may be tried again.
      this.starting = false;
    }
    if (!this.container) return undefined;
    redrawAfter(this, "start", []);
    this.toCenter();
    this.container.style.opacity = "";
    const install = (slot: FeatureSlot) => {
      const f = features[slot];
      if (!f) return;
      const remove = f(this);
      if (remove) this.disposable.push(remove);
    };
    if (this.keypress !== false) install("keyboard");
    install("selection");
    install("diffRefresh");
    if (this.allowUndo) install("history");
    this.pluginsInitialized = true;
    return undefined;
  }

  /** Removes everything the engine put into its host and releases its handlers. */
  destroy(): void {
    this.pluginsInitialized = true;
    const removers = this.disposable;
    this.disposable = [];
    for (const remove of removers) {
      try {
        remove();
      } catch (e) {
        console.error(e);
      }
    }
    for (const id of this.timers) clearTimeout(id);
    this.timers.clear();
    for (const id of this.frames) cancelAnimationFrame(id);
    this.frames.clear();
    this.helper1?.destroy?.();
    this.helper2?.destroy?.();
    if (this.el) this.el.textContent = "";
    this.nodeIndex.clear();
    const self = this as unknown as Record<string, unknown>;
    for (const key of [
      "el", "nodeData", "arrows", "summaries", "currentArrow", "currentNodes", "currentSummary", "theme",
      "direction", "bus", "container", "map", "lines", "linkController", "arrowSvg", "P2", "P3", "line1",
      "line2", "nodes", "summarySvg", "labelContainer", "nodeDataBackup", "meta", "panHelper", "helper1",
      "helper2", "historyStack",
    ]) {
      self[key] = undefined;
    }
    this.dragged = null;
    this.selection?.destroy?.();
    this.selection = undefined;
  }

  /**
   * Adds or replaces methods of the shared method table (for extension modules).
   * Node operations given here are wrapped with the before-hooks like the built-in ones.
   */
  static extend(methods: Record<string, (this: Zentrove, ...args: any[]) => unknown>): void {
    const proto = Zentrove.prototype as unknown as Record<string, unknown>;
    for (const name of Object.keys(methods)) {
      const fn = methods[name];
      if ((HOOKED_OPERATIONS as readonly string[]).includes(name)) {
        plainOperations[name as HookedOperation] = fn;
        proto[name] = wrapWithBefore(name, fn);
      } else {
        proto[name] = fn;
      }
    }
  }
}

/** Methods of the shared table; extension modules add theirs by augmenting this interface. */
export interface Zentrove {
  getObjById(id: string, node?: NodeObj): NodeObj | null;
  generateNewObj(): NodeObj;
  layout(): void;
  linkDiv(mainWrapper?: HTMLElement | null, changed?: readonly TopicElement[], reshaped?: boolean): void;
  collectSubBranches: typeof collectSubBranches;
  editTopic(tpc: TopicElement): void;
  createWrapper(node: NodeObj, omitChildren?: boolean): { grp: HTMLElement; top: HTMLElement; tpc: TopicElement };
  createParent(node: NodeObj): { p: HTMLElement; tpc: TopicElement };
  createChildren(wrappers: HTMLElement[]): HTMLElement;
  createTopic(node: NodeObj): TopicElement;
  renderTopic(tpc: TopicElement, node: NodeObj): void;
  findEle(id: string, root?: Element): TopicElement;
  changeTheme(theme: Theme, shouldRefresh?: boolean): void;
  changeCompact(compact: boolean): void;
  cancelFocus(): void;
  clearSelection(): void;
  disableEdit(): void;
  enableEdit(): void;
  expandNode(tpc: TopicElement, expanded?: boolean, options?: { silent?: boolean }): void;
  expandNodeAll(tpc: TopicElement, expanded?: boolean, options?: { silent?: boolean }): void;
  focusNode(tpc: TopicElement): void;
  getData(): MapData;
  getDataString(): string;
  initDown(): void;
  initLeft(): void;
  initRight(): void;
  initSide(): void;
  install(plugin: (zt: Zentrove) => unknown): void;
  move(dx: number, dy: number, smooth?: boolean): boolean;
  refresh(data?: MapData): Error | undefined;
  scale(value: number, point?: { x: number; y: number }): void;
  scaleFit(): void;
  scrollIntoView(el: Element): void;
  selectNode(tpc: TopicElement, isNew?: boolean): void;
  selectNodes(els: TopicElement | TopicElement[]): void;
  stringifyData(value: unknown): string;
  toCenter(): void;
  unselectNodes(els: TopicElement | TopicElement[]): void;
  addChild(el?: TopicElement, nodeObj?: NodeObj): Promise<void>;
  beginEdit(el?: TopicElement): Promise<void>;
  copyNodes(sources: { nodeObj: NodeObj }[], target: TopicElement): Promise<void>;
  insertParent(el?: TopicElement, nodeObj?: NodeObj): Promise<void>;
  insertSibling(position: "before" | "after", el?: TopicElement, nodeObj?: NodeObj): Promise<void>;
  moveDownNode(el?: TopicElement): Promise<void>;
  moveNodesAfter(els: TopicElement[], target: TopicElement): Promise<void>;
  moveNodesBefore(els: TopicElement[], target: TopicElement): Promise<void>;
  moveNodesIn(els: TopicElement[], target: TopicElement): Promise<void>;
  moveUpNode(el?: TopicElement): Promise<void>;
  removeNodes(els: TopicElement[]): Promise<void>;
  reshapeNode(el: TopicElement, patch: Partial<NodeObj>, options?: ReshapeOptions): Promise<void>;
  rmSubline(el: TopicElement): Promise<void>;
  setNodeTopic(el: TopicElement, text: string): Promise<void>;
  changeRecords(nodes: NodeObj[], change: () => void, options?: ChangeRecordsOptions): void;
  renderArrow(): void;
  renderSummary(): void;
  tidyArrow(): void;
  unselectArrow(): void;
  unselectSummary(): void;
}

/**
 * The map as it lives in the engine, not copied: its own tree and direction even in focus mode,
 * whatever the view shows.
 */
export function liveMapData(zt: Zentrove): MapData {
  return {
    nodeData: wholeTree(zt),
    arrows: zt.arrows,
    summaries: zt.summaries,
    direction: ownDirection(zt),
    theme: zt.theme,
    compact: zt.compact,
    meta: zt.meta,
  } as MapData;
}

function getDataString(this: Zentrove): string {
  return stringifyData(liveMapData(this));
}

// The method table, in its documented order; node operations go through their before-hooks.
const table: Record<string, unknown> = {
  getObjById(this: Zentrove, id: string, node?: NodeObj) {
    return getObjById(id, node ?? this.nodeData);
  },
  generateNewObj(this: Zentrove): NodeObj {
    return { topic: this.newTopicName || "New Node", id: generateNodeId() };
  },
  layout,
  linkDiv(this: Zentrove, ...args: Parameters<typeof linkDiv>) {
    if (noteLinkDiv(this, args)) return;
    if (afterEditPending(this)) flushAfterEdit(this);
    linkDiv.apply(this, args);
  },
  collectSubBranches,
  editTopic: defaults.editTopic,
  createWrapper,
  createParent,
  createChildren,
  createTopic,
  renderTopic,
  findEle,
  changeTheme,
  changeCompact,
  cancelFocus: view.cancelFocus,
  clearSelection: sel.clearSelection,
  disableEdit: view.disableEdit,
  enableEdit: view.enableEdit,
  expandNode: view.expandNode,
  expandNodeAll: view.expandNodeAll,
  changeRecords: ops.changeRecords,
  focusNode: view.focusNode,
  getData(this: Zentrove): MapData {
    return JSON.parse(getDataString.call(this));
  },
  getDataString,
  initDown: view.initDown,
  initLeft: view.initLeft,
  initRight: view.initRight,
  initSide: view.initSide,
  install: view.install,
  move: view.move,
  refresh: view.refresh,
  scale: view.scale,
  scaleFit: view.scaleFit,
  scrollIntoView(this: Zentrove, el: Element) {
    if (noteScrollIntoView(this, el)) return;
    if (afterEditPending(this)) flushAfterEdit(this);
    sel.scrollIntoView.call(this, el);
  },
  selectNode: sel.selectNode,
  selectNodes: sel.selectNodes,
  stringifyData(value: unknown) {
    return stringifyData(value);
  },
  toCenter: view.toCenter,
  unselectNodes: sel.unselectNodes,
  renderArrow: defaults.renderArrow,
  renderSummary: defaults.renderSummary,
  tidyArrow: defaults.tidyArrow,
  unselectArrow: defaults.unselectArrow,
  unselectSummary: defaults.unselectSummary,
};
for (const name of HOOKED_OPERATIONS) table[name] = wrapWithBefore(name, plainOperations[name]);
Object.assign(Zentrove.prototype, table);
