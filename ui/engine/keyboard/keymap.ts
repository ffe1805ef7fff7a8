//! The built-in key map: key name (the event's exact `key`) to an engine action.
import type { Zentrove } from "../Zentrove";
import type { Chord } from "./chord";
import { deleteSelection } from "./deleteSelection";
import { firstChildOf, go, middleOf, parentOf, siblingOf, stepSideways } from "./navigation";

/** A key map entry. */
export type KeyHandler = (e: KeyboardEvent) => void;

type Loose = {
  editSummary?: (g: unknown) => unknown;
  editArrowLabel?: (g: unknown) => unknown;
};

const mod = (e: KeyboardEvent) => e.ctrlKey || e.metaKey;

/** The built-in entries for one engine. */
export function builtInKeyMap(zt: Zentrove, chord: Chord): Record<string, KeyHandler> {
  const cur = () => zt.currentNode;
  const down = () => zt.direction === 3;
  const zoomBy = (d: number) => zt.scale(zt.scaleVal + d);
  return {
    Enter: (e) => {
      if (e.shiftKey) void zt.insertSibling("before");
      else if (mod(e)) void zt.insertParent();
      else void zt.insertSibling("after");
    },
    Tab: () => void zt.addChild(),
    F1: () => zt.toCenter(),
    F2: () => {
      const loose = zt as unknown as Loose;
      if (zt.currentSummary) loose.editSummary?.(zt.currentSummary);
      else if (zt.currentArrow) loose.editArrowLabel?.(zt.currentArrow);
      else if (cur()) void zt.beginEdit(cur());
    },
    ArrowUp: (e) => {
      const t = cur();
      if (e.altKey) void zt.moveUpNode();
      else if (mod(e)) zt.initSide();
      else if (t) go(zt, down() ? parentOf(zt, t) : siblingOf(zt, t, -1));
    },
    ArrowDown: (e) => {
      const t = cur();
      if (e.altKey) void zt.moveDownNode();
      else if (!t) return;
      else if (down()) go(zt, t.nodeObj === zt.nodeData ? middleOf(zt, "down") : firstChildOf(zt, t));
      else go(zt, siblingOf(zt, t, 1));
    },
    ArrowLeft: (e) => {
      const t = cur();
      if (mod(e)) zt.initLeft();
      else if (t) go(zt, down() ? siblingOf(zt, t, -1) : stepSideways(zt, t, "lhs"));
    },
    ArrowRight: (e) => {
      const t = cur();
      if (mod(e)) zt.initRight();
      else if (t) go(zt, down() ? siblingOf(zt, t, 1) : stepSideways(zt, t, "rhs"));
    },
    PageUp: () => void zt.moveUpNode(),
    PageDown: () => void zt.moveDownNode(),
    "=": (e) => {
      if (mod(e)) zoomBy(zt.scaleSensitivity);
    },
    // The shortcut reads "Ctrl +": a keyboard with a key of its own for "+" (German, the number pad) reports "+".
    "+": (e) => {
      if (mod(e)) zoomBy(zt.scaleSensitivity);
    },
    "-": (e) => {
      if (mod(e)) zoomBy(-zt.scaleSensitivity);
    },
    "0": (e) => {
      if (mod(e) && !chord.pending) zt.scale(1);
    },
    k: (e) => {
      if (mod(e)) chord.start();
    },
    Delete: () => deleteSelection(zt),
    Backspace: () => deleteSelection(zt),
  };
}
