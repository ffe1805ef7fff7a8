//! Copy, cut and paste of topics on the engine's container.
import type { Zentrove } from "../Zentrove";
import { deleteSelection } from "../keyboard/deleteSelection";
import { isWellFormed, parsePaste, payloadText } from "./payload";
import { deepestOf, refusedForDepth } from "../operations";
import { addListeners } from "../dom";

function fromEditor(e: Event): boolean {
  const t = e.target as Element | null;
  return !!t && (t as Element).id === "input-box";
}

/** Writes the payload of the selection; answers whether it was written. */
function copy(zt: Zentrove, e: ClipboardEvent): boolean {
  if (fromEditor(e) || !zt.currentNodes.length) return false;
  if (!e.clipboardData) return false;
  e.clipboardData.setData("text/plain", payloadText(zt.currentNodes));
  e.preventDefault();
  return true;
}

/** Adds the "copy", "cut" and "paste" listeners; answers their remover. */
export function installClipboard(zt: Zentrove): () => void {
  const el = zt.container;
  const onCopy = (e: ClipboardEvent) => {
    copy(zt, e);
  };
  const onCut = (e: ClipboardEvent) => {
    if (copy(zt, e) && zt.editable) deleteSelection(zt);
  };
  const onPaste = (e: ClipboardEvent) => {
    const text = e.clipboardData ? e.clipboardData.getData("text/plain") : "";
    const parsed = parsePaste(text);
    if (parsed.kind === "foreign") {
      if (typeof zt.pasteHandler === "function") zt.pasteHandler(e);
      return;
    }
    const target = zt.currentNode;
    if (!parsed.data.length || !target || !zt.editable) return;
    // Topics that would take the map too deep are refused with the reason, however deep they go.
    if (refusedForDepth(zt, target.nodeObj, deepestOf(parsed.data), true)) {
      e.preventDefault();
      return;
    }
    // Outside text is checked whole before anything is inserted: one bad record refuses the paste.
    if (!isWellFormed(parsed.data)) {
      console.warn("Zentrove: the pasted topics are malformed and were not inserted");
      e.preventDefault();
      return;
    }
    e.preventDefault();
    void zt.copyNodes(parsed.data.map((nodeObj) => ({ nodeObj })), target);
  };
  return addListeners([
    { dom: el, evt: "copy", func: onCopy as EventListener },
    { dom: el, evt: "cut", func: onCut as EventListener },
    { dom: el, evt: "paste", func: onPaste as EventListener },
  ]);
}
