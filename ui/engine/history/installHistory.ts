//! Ties a history stack to one engine: records operations, restores snapshots, undo keys.
import { Zentrove, liveMapData, registerFeature } from "../Zentrove";
import type { MapData, NodeObj, OperationEvent, TopicElement, UnrecordedChange } from "../types";
import { HistoryStack, type HistoryEntry, type HistoryLimits, type HistoryMeta, type HistoryTarget } from "./HistoryStack";
import { MapSnapshot, sharedRecords } from "./MapSnapshot";
import { carryOutsideChanges, outsideChangeBetween, type OutsideChange } from "./outsideChanges";
import { diffNodeTree, jsonEqual, type NodePatchOp } from "../diff/diffNodeTree";
import { patchEngine } from "../diff/diffRefresh";
import { stringifyData } from "../model";
import { keyOf } from "../keyboard/keyOf";
import { isFocused, restoreSetAside, setAside } from "../focus";

declare module "../Zentrove" {
  interface Zentrove {
    /** Caps of the history's memory; read when the history is installed. */
    historyLimits?: HistoryLimits;
  }
}

/** What an operation touched, for the selection after undo and redo. */
export function historyTargetOf(e: OperationEvent): HistoryTarget {
  const t = e.target as unknown as { id: string } | { id: string }[];
  switch (e.name) {
    case "createSummary":
    case "finishEditSummary":
    case "removeSummary":
      return { type: "summary", value: (t as { id: string }).id };
    case "createArrow":
    case "finishEditArrowLabel":
    case "removeArrow":
    case "reshapeArrow":
      return { type: "arrow", value: (t as { id: string }).id };
    case "removeNodes":
    case "copyNodes":
    case "moveNodesBefore":
    case "moveNodesAfter":
    case "moveNodesIn":
      return { type: "nodes", value: (Array.isArray(t) ? t : [t]).map((n) => n.id) };
    default:
      return { type: "nodes", value: [(t as { id: string }).id] };
  }
}

const REMOVALS = new Set(["removeNodes", "removeSummary", "removeArrow"]);
const EXPANSIONS = new Set(["expandNode", "collapseNode"]);

function selectIds(zt: Zentrove, ids: string[]): void {
  const found: TopicElement[] = [];
  for (const id of ids) {
    try {
      found.push(zt.findEle(id));
    } catch {
      // Gone, or inside a collapsed branch: skipped silently.
    }
  }
  if (!found.length) return;
  zt.selectNodes(found);
  zt.scrollIntoView(found[found.length - 1]);
}

function restoreSelection(zt: Zentrove, meta: HistoryMeta, direction: "undo" | "redo"): void {
  const op = meta.operation;
  const target = meta.currentTarget;
  const removal = REMOVALS.has(op);
  const useTarget =
    !EXPANSIONS.has(op) &&
    (target.type !== "nodes" || (direction === "undo" && removal) || (direction === "redo" && !removal));
  if (!useTarget) {
    selectIds(zt, meta.currentSelected);
    return;
  }
  if (target.type === "nodes") {
    selectIds(zt, target.value as string[]);
    return;
  }
  const id = (target.type === "summary" ? "s-" : "a-") + target.value;
  const layer = target.type === "summary" ? zt.summarySvg : zt.arrowSvg;
  const group = Array.from(layer?.children ?? []).find((g) => g.id === id);
  if (!group) {
    selectIds(zt, meta.currentSelected);
    return;
  }
  if (target.type === "summary") (zt as unknown as { selectSummary(g: Element): void }).selectSummary(group);
  else (zt as unknown as { selectArrow(g: Element): void }).selectArrow(group);
}


/**
 * The patch from the engine's map (`current`, just taken) to `target`. When the two are the
 * states of one entry, only the records that entry made are compared; otherwise the live tree
 * is compared whole, as a diff refresh of the target's data would.
 */
function patchTo(zt: Zentrove, current: MapSnapshot, target: MapSnapshot, before: MapSnapshot, after: MapSnapshot): { ops: NodePatchOp[]; shared?: Set<NodeObj> } {
  const sideLayout = zt.direction === Zentrove.SIDE;
  const neighbours = after.baseSerial === before.serial && after.walkable && before.walkable;
  if (neighbours && (current === before || current === after) && (target === before || target === after) && current !== target) {
    const shared = sharedRecords(after);
    return { ops: diffNodeTree(current.root, target.root, { sideLayout, unchanged: (n) => shared.has(n) }), shared };
  }
  return { ops: diffNodeTree(zt.nodeData, target.root, { sideLayout }) };
}

/** Installs history on an engine; answers the disposer. */
export function installHistory(zt: Zentrove): () => void {
  const stack = new HistoryStack<MapData>(zt.historyLimits);
  let selected: string[] = [];
  // The map as of the last recorded step, load, restore or clear; the next entry's before. At
  // load only the map's text is kept: the first baseline is made from it in a task after the
  // second frame (the first one shows the map), or when history first needs it. Copying a large
  // map into records took several times as long as writing its text, and held back the first paint.
  let baseline: MapSnapshot | null = null;
  let loaded: string | null = stringifyData(liveMapData(zt));
  // Changes made outside the steps, oldest first; `outside[i]` has the number `dropped + i`. Each
  // snapshot is stamped with the number of changes it already holds, so that a restore carries
  // into it the ones made since.
  let outside: OutsideChange[] = [];
  let dropped = 0;
  const stamps = new WeakMap<MapSnapshot, number>();
  const stamped = (s: MapSnapshot): MapSnapshot => {
    if (!stamps.has(s)) stamps.set(s, dropped + outside.length);
    return s;
  };
  const baselineOf = (): MapSnapshot => {
    if (!baseline) {
      baseline = stamped(MapSnapshot.take(JSON.parse(loaded!) as MapData));
      loaded = null;
    }
    return baseline;
  };
  /** The changes made outside the steps since `s` was taken. */
  const carriedInto = (s: MapSnapshot): OutsideChange[] => outside.slice(Math.max(0, (stamps.get(s) ?? dropped) - dropped));
  /** Forgets the changes that every stored state already holds (the stack drops old entries). */
  const forgetHeldChanges = () => {
    let oldest = dropped + outside.length;
    for (const entry of stack.getEntries()) {
      const stored = stack.snapshotsOf(entry);
      for (const s of [stored?.before, stored?.after]) if (s instanceof MapSnapshot) oldest = Math.min(oldest, stamps.get(s) ?? dropped);
    }
    if (oldest > dropped) {
      outside = outside.slice(oldest - dropped);
      dropped = oldest;
    }
  };
  // Not left to an idle callback: WebKit has none, and a page busy from frame to frame may give
  // none before the first edit, which should not pay for it.
  zt.frame(() =>
    zt.frame(() =>
      zt.later(() => {
        if (loaded !== null) baselineOf();
      }, 0),
    ),
  );
  let restoring = false;
  // The typing session of the newest entry and the entry itself: a reshape of the same session
  // right after it joins that entry instead of making a step of its own.
  let joining: { key: string; entry: HistoryEntry<MapData> } | null = null;

  // Records of the restored state that the patch left alone, so that the new baseline is taken
  // without walking into them.
  let untouched: Set<NodeObj> | undefined;

  /** Loads a stored state by patching; false when only a whole load of the data can do it. */
  const patchFrom = (target: MapSnapshot, before: MapSnapshot, after: MapSnapshot): boolean => {
    if (!zt.diffRefresh || !zt.nodeData || isFocused(zt)) return false;
    // The engine's map now: normally the baseline itself, unless it changed without a step.
    const current = MapSnapshot.take(liveMapData(zt), baselineOf());
    const { ops, shared } = patchTo(zt, current, target, before, after);
    if (ops.some((o) => o.type === "resync")) {
      zt.refresh(target.read());
      return true;
    }
    untouched = shared;
    // Compared with the entry's own records, the live map is one of its walkable states: no id
    // repeats, so the patch finds its nodes without indexing the whole map.
    patchEngine(
      zt,
      ops,
      {
        arrows: () => target.part("arrows") as MapData["arrows"],
        summaries: () => target.part("summaries") as MapData["summaries"],
        meta: () => target.part("meta") as MapData["meta"],
        linesEqual: (live, key) => jsonEqual(live, target.part(key)),
      },
      !!shared,
    );
    return true;
  };

  const restore = (entry: HistoryEntry<MapData>, direction: "undo" | "redo") => {
    // Typing after an undo or redo is a step of its own.
    joining = null;
    const stored = stack.snapshotsOf(entry);
    let target = stored && (direction === "undo" ? stored.before : stored.after);
    // The state to load keeps every change made outside the steps since it was stored.
    let carried = false;
    if (target instanceof MapSnapshot) {
      const pending = carriedInto(target);
      if (pending.length) {
        const data = target.read();
        carryOutsideChanges(data, pending);
        target = stamped(MapSnapshot.take(data, target));
        carried = true;
      }
    }
    const focusedId = isFocused(zt) ? zt.nodeData.id : null;
    untouched = undefined;
    restoring = true;
    try {
      const patched =
        target instanceof MapSnapshot &&
        stored!.before instanceof MapSnapshot &&
        stored!.after instanceof MapSnapshot &&
        patchFrom(target, stored!.before, stored!.after);
      if (!patched) {
        // The snapshot read from the entry is already a private copy.
        const data = carried ? (target as MapSnapshot).read() : direction === "undo" ? entry.before : entry.after;
        if (zt.diffRefresh) (zt.diffRefresh as (d: MapData, owned?: boolean) => unknown)(data, true);
        else zt.refresh(data);
      }
    } finally {
      restoring = false;
    }
    if (focusedId !== null) {
      const focused = zt.getObjById(focusedId, zt.nodeData);
      if (focused) {
        setAside(zt, focused);
        zt.refresh();
      } else if (restoreSetAside(zt)) {
        // The focused branch is gone: the whole map shows again, in its own direction.
        zt.refresh();
        zt.toCenter();
      }
    }
    // Usually the target itself: a patched map equals its data.
    baseline = stamped(MapSnapshot.take(liveMapData(zt), target instanceof MapSnapshot ? target : baselineOf(), focusedId === null ? untouched : undefined));
    untouched = undefined;
    if (!entry.meta) return;
    restoreSelection(zt, entry.meta, direction);
  };
  const unregister = stack.register("map", restore);

  let loadPending = false;
  /** What a step of a change made without an operation records; a load's selects nothing. */
  const loadMeta: HistoryMeta = { operation: "refresh", currentSelected: [], currentTarget: { type: "nodes", value: [] } };
  /**
   * Brings the baseline up to the live map after a change made without an operation, the one road
   * of every such change into the history: kept outside the steps (`keep`, then every state undo
   * and redo load carries it from now on, so no step takes it away or loses it), or a step of its
   * own (undo takes it alone, redo gives it back). A change that cannot be kept (another root) is a
   * step all the same. Answers whether the map had changed.
   */
  const takeChange = (keep: boolean, meta: HistoryMeta): boolean => {
    const before = baselineOf();
    const current = stamped(MapSnapshot.take(liveMapData(zt), before));
    if (current === before) return false;
    const change = keep ? outsideChangeBetween(before, current) : null;
    if (change) {
      outside.push(change);
      stamps.set(current, dropped + outside.length);
    } else {
      stack.pushSnapshots("map", before, current, meta);
      joining = null;
    }
    baseline = current;
    return true;
  };
  // New data from outside becomes a step of its own, so that undo cannot strand it: undo goes
  // back to the map from before the load and redo brings the new one again. The snapshot is
  // taken once the load has finished (diff refresh announces itself before it patches).
  const flushLoad = () => {
    if (!loadPending || !zt.bus) return;
    loadPending = false;
    takeChange(false, loadMeta);
  };
  // A change announced as made outside the steps: an agent's topic edit is kept apart from them,
  // a host's change of the records (an insert) is a step of its own. A change that is not announced
  // cannot be told from the next step's and joins it.
  const takeOutsideChange = (announced?: UnrecordedChange) => {
    if (restoring || !zt.bus || !zt.nodeData) return;
    flushLoad();
    forgetHeldChanges();
    const step = announced?.step;
    takeChange(!step, step ? { operation: step.name, currentSelected: step.selected, currentTarget: { type: "nodes", value: step.nodes } } : loadMeta);
  };
  const onRefresh = () => {
    if (restoring) return;
    loadPending = true;
    queueMicrotask(flushLoad);
  };

  const onOperation = (e: OperationEvent) => {
    if (e.name === "beginEdit") return;
    if (e.silent) return;
    flushLoad();
    const before = baselineOf();
    // The whole map is walked: a change made without an event (a field the host wrote) can be
    // anywhere, and it belongs to this step.
    const snapshot = stamped(MapSnapshot.take(liveMapData(zt), before));
    const key = e.name === "reshapeNode" && typeof e.join === "string" ? e.join : null;
    if (key !== null && joining && joining.key === key && stack.amendLast(joining.entry, snapshot)) {
      joining.entry = stack.last!;
      baseline = snapshot;
      return;
    }
    stack.pushSnapshots("map", before, snapshot, {
      operation: e.name,
      currentSelected: selected,
      currentTarget: historyTargetOf(e),
    });
    joining = key !== null ? { key, entry: stack.last! } : null;
    baseline = snapshot;
  };
  const onSelect = () => {
    selected = (zt.currentNodes ?? []).map((t) => t.nodeObj.id);
  };
  const onKey = (e: KeyboardEvent) => {
    if (!zt.editable || !(e.ctrlKey || e.metaKey)) return;
    const key = keyOf(e).toLowerCase();
    if (key === "z") {
      if (e.shiftKey) zt.redo?.();
      else zt.undo?.();
    } else if (key === "y") zt.redo?.();
  };

  zt.historyStack = stack;
  zt.undo = () => {
    flushLoad();
    stack.undo();
  };
  zt.redo = () => {
    flushLoad();
    stack.redo();
  };
  zt.clearHistory = () => {
    loadPending = false;
    joining = null;
    stack.clear();
    zt.clearSelection();
    baseline = stamped(MapSnapshot.take(liveMapData(zt), baselineOf()));
    // No stored state is left to carry the changes into; the new baseline holds them all.
    dropped += outside.length;
    outside = [];
    stamps.set(baseline, dropped);
  };
  zt.bus.addListener("operation", onOperation);
  zt.bus.addListener("unrecordedChange", takeOutsideChange);
  zt.bus.addListener("refresh", onRefresh);
  zt.bus.addListener("selectNodes", onSelect);
  zt.bus.addListener("unselectNodes", onSelect);
  const container = zt.container;
  container.addEventListener("keydown", onKey);

  return () => {
    loaded = null;
    stack.clear();
    unregister();
    zt.bus?.removeListener("operation", onOperation);
    zt.bus?.removeListener("refresh", onRefresh);
    zt.bus?.removeListener("unrecordedChange", takeOutsideChange);
    zt.bus?.removeListener("selectNodes", onSelect);
    zt.bus?.removeListener("unselectNodes", onSelect);
    container.removeEventListener("keydown", onKey);
    zt.historyStack = undefined;
  };
}

registerFeature("history", installHistory);
