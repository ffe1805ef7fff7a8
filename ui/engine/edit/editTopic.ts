//! The inline topic editor: a plain-text box over the topic's text, committed when it ends (see
//! `inlineEditorEnd`).
import type { Zentrove } from "../Zentrove";
import type { TopicElement } from "../types";
import { selectText } from "../dom";
import { forgetEditPlace, takeEditPlace, topicTextOf } from "../editPlace";
import { forgetScrollPlace } from "../scrollPlace";
import { sanitizeTopicHtml } from "../sanitize";
import { redrawAfter } from "../redraw";
import { keyOf } from "../keyboard/keyOf";
import { finishInlineEdit, watchInlineEditor } from "./inlineEditorEnd";

/** Opens the inline editor on a topic; nothing without one. */
export function editTopic(this: Zentrove, tpc: TopicElement): void {
  if (!tpc || !tpc.nodeObj || !this.nodes) return;
  const zt = this;
  // One editor at a time: an open one commits before the next opens.
  if (finishInlineEdit(zt, false)) {
    // Its commit may have re-rendered a topic and moved this one.
    forgetEditPlace();
    forgetScrollPlace();
  }
  const node = tpc.nodeObj;
  const origin = node.topic;
  const X = topicTextOf(tpc);
  // The place first: the computed style below needs no layout, the offsets do.
  const { left: offsetLeft, top: offsetTop, width } = takeEditPlace(zt, tpc);
  const cs = getComputedStyle(tpc);
  const box = document.createElement("div");
  box.id = "input-box";
  box.textContent = origin;
  box.contentEditable = "plaintext-only";
  // Engines that lack the plain-text mode would accept pasted markup; fall back to true there.
  if (box.contentEditable !== "plaintext-only") box.contentEditable = "true";
  box.spellcheck = false;
  box.style.left = `${offsetLeft - parseFloat(cs.paddingLeft || "0")}px`;
  box.style.top = `${offsetTop - parseFloat(cs.paddingTop || "0")}px`;
  box.style.color = cs.color;
  box.style.fontSize = cs.fontSize;
  box.style.padding = cs.padding;
  box.style.margin = cs.margin;
  box.style.border = cs.border;
  box.style.borderRadius = cs.borderRadius;
  if (cs.backgroundColor !== "rgba(0, 0, 0, 0)") box.style.backgroundColor = cs.backgroundColor;
  box.style.minWidth = `${width - 8}px`;
  zt.nodes.appendChild(box);
  X.style.opacity = "0";
  tpc.style.outline = "none";
  // The engine pans the topic into view itself: a focus that scrolled the window's content as well
  // shifted the map under its own transform and left the editor out of sight.
  box.focus({ preventScroll: true });
  selectText(box);
  zt.bus.fire("operation", { name: "beginEdit", target: node });

  const end = watchInlineEditor(zt, box, () => {
    X.style.opacity = "1";
    tpc.style.outline = "";
    const text = (box.innerText ?? box.textContent ?? "").trim();
    box.remove();
    if (!zt.nodes || text === origin || !text) return;
    node.topic = text;
    if (zt.markdown) X.innerHTML = sanitizeTopicHtml(zt.markdown(text, node));
    else X.textContent = text;
    redrawAfter(zt, "finishEdit", [tpc]);
    zt.bus.fire("operation", { name: "finishEdit", target: node, origin });
  });
  box.addEventListener("keydown", (e: KeyboardEvent) => {
    e.stopPropagation();
    if (e.isComposing || e.keyCode === 229) return;
    const key = keyOf(e);
    if ((key === "Enter" || key === "Tab") && !e.shiftKey) {
      e.preventDefault();
      end(true);
    } else if (key === "Escape") {
      e.preventDefault();
      box.textContent = origin;
      end(true);
    }
  });
}
