//! Gives an engine its box-selection component and turns the component's reports into the selection.
import type { Zentrove } from "../Zentrove";
import type { TopicElement } from "../types";
import { applySelectionChange } from "../selection";
import { SelectionArea, type SelectionEvent } from "../boxSelect/SelectionArea";

/** The engine's component as the pointer handling drives it. */
export function areaOf(zt: Zentrove): SelectionArea | undefined {
  return zt.selection instanceof SelectionArea ? zt.selection : undefined;
}

/** Creates the engine's one `SelectionArea` and puts it into `selection`; answers a remover. */
export function installSelection(zt: Zentrove): () => void {
  const area = new SelectionArea({
    selectables: [".map-container .zt-tpc"],
    boundaries: [zt.container],
    container: zt.selectionContainer,
    zentroveInstance: zt,
    behaviour: {
      triggers: [zt.mouseSelectionButton === 2 ? 2 : 0],
      scrolling: { speedDivider: 10, startScrollMargins: { x: 50, y: 50 } },
    },
  });
  const rect = area.getSelectionArea();
  rect.style.background = "#4f90f22d";
  rect.style.border = "1px solid #4f90f2";
  rect.style.borderRadius = "3px";
  area.on("move", ({ store }: SelectionEvent) => {
    applySelectionChange(zt, store.changed.added as TopicElement[], store.changed.removed as TopicElement[]);
  });
  zt.selection = area;
  return () => {};
}
