//! What of the lines each operation redraws, in one table, and the one place that redraws after an
//! operation. An operation names itself, never a scope: a new operation without an entry here does
//! not compile, and the subject an operation hands over is the one its scope needs. Whatever the
//! scope, `linkDiv` also draws every other main branch whose line layer no longer fits it (a main
//! topic inserted, moved or removed before it shifts its palette colour; a branch dealt to the other
//! side draws its lines the other way), and every redraw draws the arrows and summaries again.
import type { Zentrove } from "./Zentrove";
import type { OperationName, TopicElement } from "./types";
import { linkAfterRender, mainWrapperOf } from "./branch";
import { flushDrawings, settleDrawings } from "./branchDrawings";
import { noteEditPlace } from "./editPlace";
import { noteScrollPlace } from "./scrollPlace";
import { afterEditHeld } from "./afterEdit";

/** How much of the lines an operation's change may have moved. */
export type RedrawScope =
  /** No branch line: the operation draws its own arrow or summary, or changes nothing drawn. */
  | "none"
  /** Colours written onto a topic in place (the writes made here): no box moved, no line is drawn; views hear the look changed. */
  | "paint"
  /** One topic rendered again in place: in a main branch the lines it moved, on the root the main lines, else the map. */
  | "topic"
  /** Subtrees added inside one main branch, or one main branch added: that branch measured again; null, the map. */
  | "branch"
  /** Wrappers added, moved or removed inside one main branch: its earlier drawings tried first; null, the map. */
  | "branchShape"
  /** The diff's patch: topics rendered again, and wrappers changed when reshaped, in one main branch; null, the map. */
  | "patch"
  /** Every branch measured again. */
  | "map";

/** What causes a redraw: the operations announced on the bus, and the engine's own redraws. */
export type RedrawCause =
  | OperationName
  /** `setNodeTopic`, which announces nothing. */
  | "setNodeTopic"
  /** A `reshapeNode` of colours only. */
  | "repaintTopic"
  /** The first drawing of `init`. */
  | "start"
  /** `refresh`, with new data or without. */
  | "refresh"
  /** The diff refresh's patch (undo, redo, a change from elsewhere). */
  | "patch";

/** The redraw scope of each cause. */
export const redrawScopes = {
  beginEdit: "none",
  finishEdit: "topic",
  reshapeNode: "topic",
  repaintTopic: "paint",
  setNodeTopic: "topic",
  // A new main topic is a branch of its own; the branches after it take their new colours above.
  insertSibling: "branch",
  // The branch moves one level down under the new topic: every box in it moves.
  insertParent: "map",
  addChild: "branch",
  copyNodes: "branch",
  removeNodes: "branchShape",
  moveNodesIn: "map",
  moveNodesBefore: "map",
  moveNodesAfter: "map",
  expandNode: "branchShape",
  collapseNode: "branchShape",
  finishEditArrowLabel: "none",
  finishEditSummary: "none",
  createArrow: "none",
  removeArrow: "none",
  reshapeArrow: "none",
  createSummary: "none",
  removeSummary: "none",
  start: "map",
  refresh: "map",
  patch: "patch",
} as const satisfies Record<RedrawCause, RedrawScope>;

/** What the redraw of each scope is handed. */
interface ScopeSubject {
  none: [];
  /** The topic, and the writes of its new colours. */
  paint: [topic: TopicElement, write: () => void];
  /** The topic rendered again. */
  topic: [topic: TopicElement];
  /** The main wrapper holding the whole change, or null when it reaches the root's own level. */
  branch: [mainWrapper: HTMLElement | null];
  branchShape: [mainWrapper: HTMLElement | null];
  /** That main wrapper (or null), the topics rendered again, and whether wrappers changed too. */
  patch: [mainWrapper: HTMLElement | null, rendered: readonly TopicElement[], reshaped: boolean];
  map: [];
}

/** The subject a cause's redraw is handed. */
export type RedrawSubject<C extends RedrawCause> = ScopeSubject[(typeof redrawScopes)[C]];

/**
 * Places read while the line redraw measures, for work later in the same task: written after the
 * redraw's writes, each read made the browser lay the whole map out once more before the frame.
 */
export interface PlaceReads {
  /** A topic the inline editor opens on. */
  edit?: TopicElement | null;
  /** An added topic, for the scroll check that selecting it makes (not while the engine is held: it redraws later). */
  added?: TopicElement;
}

/** Redraws the lines after `cause`, as far as its scope in `redrawScopes` says, reading `reads` first. */
export function redrawAfter<C extends RedrawCause>(zt: Zentrove, cause: C, subject: RedrawSubject<C>, reads?: PlaceReads): void {
  if (reads?.edit) noteEditPlace(zt, reads.edit);
  if (reads?.added && !afterEditHeld(zt)) noteScrollPlace(zt, reads.added);
  const scope: RedrawScope = redrawScopes[cause];
  const s = subject as ScopeSubject[RedrawScope];
  switch (scope) {
    case "none":
      return;
    case "paint": {
      const [topic, write] = s as ScopeSubject["paint"];
      // The branch's remembered drawing does not count the writes as a change: they move no box.
      const w = mainWrapperOf(topic);
      if (w) flushDrawings([w]);
      write();
      if (w) settleDrawings([w]);
      zt.bus.fire("linkDiv");
      return;
    }
    case "topic":
      linkAfterRender(zt, (s as ScopeSubject["topic"])[0]);
      return;
    case "branch":
      zt.linkDiv((s as ScopeSubject["branch"])[0]);
      return;
    case "branchShape": {
      const [mainWrapper] = s as ScopeSubject["branchShape"];
      if (mainWrapper) zt.linkDiv(mainWrapper, [], true);
      else zt.linkDiv();
      return;
    }
    case "patch": {
      const [mainWrapper, rendered, reshaped] = s as ScopeSubject["patch"];
      zt.linkDiv(mainWrapper, mainWrapper ? rendered : undefined, reshaped);
      return;
    }
    case "map":
      zt.linkDiv();
      return;
    default: {
      const unhandled: never = scope;
      throw new Error(`Zentrove: no redraw for the scope ${String(unhandled)}`);
    }
  }
}
