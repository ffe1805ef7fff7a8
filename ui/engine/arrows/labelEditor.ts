//! The inline editor of arrow and summary labels.
import type { Zentrove } from "../Zentrove";
import type { Arrow, Summary } from "../types";
import { positionLabel } from "../svg";
import { sanitizeTopicHtml } from "../sanitize";
import { selectText } from "../dom";
import { keyOf } from "../keyboard/keyOf";
import { watchInlineEditor } from "../edit/inlineEditorEnd";

/** Fills a label element from its text: the host's Markdown hook when set, else plain text. */
export function writeLabel(zt: Zentrove, labelEl: HTMLElement, text: string, record: Arrow | Summary, asHtml = true): void {
  if (zt.markdown) labelEl.innerHTML = sanitizeTopicHtml(zt.markdown(text, record));
  else if (asHtml) labelEl.innerHTML = sanitizeTopicHtml(text);
  else labelEl.textContent = text;
}

/** Opens the label editor over `labelEl` for an arrow or summary record. */
export function editLabelText(zt: Zentrove, labelEl: HTMLElement | null | undefined, record: Arrow | Summary): void {
  if (!labelEl) return;
  const old = record.label;
  labelEl.style.opacity = "0";
  const div = labelEl.cloneNode(true) as HTMLDivElement;
  div.id = "input-box";
  div.textContent = old;
  try {
    div.contentEditable = "plaintext-only";
  } catch {
    // Browsers without the plain-text mode still edit text.
    div.contentEditable = "true";
  }
  div.spellcheck = false;
  div.removeAttribute("style");
  div.style.left = labelEl.style.left;
  div.style.top = labelEl.style.top;
  div.style.maxWidth = "200px";
  zt.nodes.appendChild(div);
  selectText(div);
  zt.scrollIntoView(div);
  div.focus();

  const end = watchInlineEditor(zt, div, () => {
    // Taken off the page by a redraw: its record and label are no longer the shown ones.
    if (!div.isConnected) return;
    const text = (div.textContent ?? "").trim();
    const label = text === "" ? old : text;
    record.label = label;
    labelEl.style.opacity = "1";
    div.remove();
    if (label === old) return;
    writeLabel(zt, labelEl, label, record, false);
    positionLabel(labelEl);
    if ("parent" in record) {
      zt.renderSummary();
      zt.bus.fire("operation", { name: "finishEditSummary", target: record });
    } else {
      zt.bus.fire("operation", { name: "finishEditArrowLabel", target: record });
    }
  });
  div.addEventListener("keydown", (e) => {
    e.stopPropagation();
    if (e.isComposing) return;
    const key = keyOf(e);
    if ((key === "Enter" || key === "Tab") && !e.shiftKey) {
      e.preventDefault();
      end(true);
    }
  });
  div.addEventListener("keyup", (e) => e.stopPropagation());
  div.addEventListener("keypress", (e) => e.stopPropagation());
}
