//! Summaries: braces over runs of siblings, their drawing, nesting, selection and labels.
import { Zentrove } from "../Zentrove";
import type { NodeObj, Summary } from "../types";
import { generateNodeId, getObjById } from "../model";
import { afterHeldEdit } from "../afterEdit";
import { offsetsWithin } from "../places";
import { SVG_NS, createLabel, placeLast, positionLabel } from "../svg";
import { editLabelText } from "../arrows/labelEditor";
import { type Box, type BraceSide, type NestingBox, braceGeometry, summaryNesting, summaryRangeOf } from "./geometry";

/** A summary's group in the summary layer. */
export interface SummaryGroup extends SVGGElement {
  summaryObj: Summary;
  labelEl?: HTMLDivElement;
}

declare module "../Zentrove" {
  interface Zentrove {
    createSummary(options?: { style?: Summary["style"] }): void;
    createSummaryFrom(record: Partial<Summary> & { parent: string; start: number; end: number }): boolean;
    removeSummary(id: string): void;
    selectSummary(group: SummaryGroup): void;
    editSummary(group: SummaryGroup): void;
  }
}

function defaultColor(zt: Zentrove): string {
  return (zt.theme && zt.theme.cssVar && zt.theme.cssVar["--color"]) || "#666";
}

function sideOfTopic(el: Element): BraceSide {
  const column = el.closest(".zt-main");
  if (!column) throw new Error("Node may not be expanded");
  if (column.classList.contains("down")) return "down";
  if (column.classList.contains("lhs")) return "lhs";
  return "rhs";
}

/** The side a summary's brace is drawn on. */
export function summarySide(zt: Zentrove, s: Summary): BraceSide {
  const parentEl = zt.findEle(s.parent);
  const node = parentEl.nodeObj;
  if (node.parent && node !== zt.nodeData) return sideOfTopic(parentEl);
  const child = node.children?.[s.start];
  if (!child) throw new Error("Node may not be expanded");
  return sideOfTopic(zt.findEle(child.id));
}

function coveredBox(zt: Zentrove, child: NodeObj): Box {
  const tpc = zt.findEle(child.id);
  const wrapper = tpc.parentElement!.parentElement as HTMLElement;
  const { L, T } = offsetsWithin(wrapper, zt.nodes);
  return { L, T, W: wrapper.offsetWidth, H: wrapper.offsetHeight };
}

/** Draws one brace; answers its group, or null when a covered child is missing. */
export function drawSummary(zt: Zentrove, s: Summary, enclosed: Summary[], boxes: Map<string, NestingBox>): SummaryGroup | null {
  const parentEl = zt.findEle(s.parent);
  const P = parentEl.nodeObj;
  const side = summarySide(zt, s);
  const covered: Box[] = [];
  for (let i = s.start; i <= s.end; i++) {
    const child = P.children?.[i];
    if (!child) {
      console.warn("Child not found");
      return null;
    }
    covered.push(coveredBox(zt, child));
  }
  const enc = enclosed.map((e) => boxes.get(e.id)).filter((b): b is NestingBox => !!b);
  const brace = braceGeometry({ side, boxes: covered, single: s.start === s.end, parentIsRoot: !P.parent, enclosed: enc });
  const group = document.createElementNS(SVG_NS, "g") as SummaryGroup;
  group.id = "s-" + s.id;
  const path = document.createElementNS(SVG_NS, "path");
  path.setAttribute("d", brace.d);
  path.setAttribute("stroke", s.style?.stroke || defaultColor(zt));
  path.setAttribute("fill", "none");
  path.setAttribute("stroke-linecap", "round");
  path.setAttribute("stroke-width", "2");
  group.appendChild(path);
  const label = createLabel(zt.markdown ? zt.markdown(s.label, s) : s.label, brace.x, brace.y, {
    anchor: brace.anchor,
    color: s.style?.labelColor || defaultColor(zt),
    dataType: "summary",
    svgId: group.id,
  });
  zt.labelContainer.appendChild(label);
  positionLabel(label);
  group.summaryObj = s;
  group.labelEl = label;
  zt.summarySvg.appendChild(group);
  boxes.set(s.id, brace.box(label.offsetWidth, label.offsetHeight));
  return group;
}

function renderSummary(this: Zentrove): void {
  this.summarySvg.textContent = "";
  for (const el of Array.from(this.labelContainer.querySelectorAll('[data-type="summary"]'))) el.remove();
  if (!this.summaries.length) {
    placeLast(this.nodes, this.summarySvg);
    return;
  }
  const { order, contained } = summaryNesting(this.nodeData, this.summaries);
  const boxes = new Map<string, NestingBox>();
  const drop: Summary[] = [];
  for (const s of order) {
    // A reversed range covers nothing: it stays in the data, undrawn.
    if (!(s.start <= s.end)) continue;
    try {
      if (!drawSummary(this, s, contained.get(s.id) ?? [], boxes)) drop.push(s);
    } catch {
      console.warn("Node may not be expanded");
    }
  }
  if (drop.length) {
    this.summaries = this.summaries.filter((s) => !drop.includes(s));
    for (const s of drop) {
      this.summarySvg.querySelector(`#${CSS.escape("s-" + s.id)}`)?.remove();
      this.labelContainer.querySelector(`#${CSS.escape("label-s-" + s.id)}`)?.remove();
    }
  }
  placeLast(this.nodes, this.summarySvg);
}

function groupOf(zt: Zentrove, id: string): SummaryGroup | null {
  for (const g of Array.from(zt.summarySvg.children)) if (g.id === "s-" + id) return g as SummaryGroup;
  return null;
}

function createSummary(this: Zentrove, options: { style?: Summary["style"] } = {}): void {
  const range = summaryRangeOf((this.currentNodes ?? []).map((t) => t.nodeObj).filter(Boolean));
  if (!range) return;
  const record: Summary = { id: generateNodeId(), parent: range.parent, start: range.start, end: range.end, label: "summary" };
  if (options && options.style) record.style = options.style;
  this.summaries.push(record);
  this.renderSummary();
  const group = groupOf(this, record.id);
  if (group) this.editSummary(group);
  this.bus.fire("operation", { name: "createSummary", target: record });
}

/** Why a summary record names no run of children the engine can draw a brace over; null when it does. */
export function summaryFault(zt: Zentrove, record: Partial<Summary> | null | undefined): string | null {
  if (!record || typeof record !== "object" || typeof record.parent !== "string") return "The summary names no parent node";
  const { start, end } = record;
  if (!Number.isInteger(start) || !Number.isInteger(end)) return "The summary's start and end must be whole numbers";
  const parent = getObjById(record.parent, zt.nodeData);
  if (!parent) return "Parent node not found";
  const count = parent.children?.length ?? 0;
  if (count === 0) return "Invalid summary range: the parent node has no children";
  if (start! < 0 || start! > end! || end! >= count) {
    return `Invalid summary range: start ${start} and end ${end} must name the parent's children, from 0 to ${count - 1}, with start not after end`;
  }
  return null;
}

/** Whether a summary record names a run of children the engine can draw a brace over. */
export function drawableSummary(zt: Zentrove, record: Partial<Summary> | null | undefined): boolean {
  return summaryFault(zt, record) === null;
}

/** Adds a summary from a record; answers false (nothing stored, nothing announced) when it cannot be drawn. */
function createSummaryFrom(this: Zentrove, record: Partial<Summary> & { parent: string; start: number; end: number }): boolean {
  if (!drawableSummary(this, record)) {
    console.warn("Zentrove: the summary does not cover children of a node of this map");
    return false;
  }
  const copy = { ...record, id: generateNodeId() } as Summary;
  if (typeof copy.label !== "string") copy.label = copy.label == null ? "summary" : String(copy.label);
  this.summaries.push(copy);
  this.renderSummary();
  // Under a hold of one edit (the agent bridge) the history takes it in after the answer.
  afterHeldEdit(this, () => this.bus.fire("operation", { name: "createSummary", target: copy }));
  return true;
}

function removeSummary(this: Zentrove, id: string): void {
  const record = this.summaries.find((s) => s.id === id);
  if (!record) return;
  this.summaries = this.summaries.filter((s) => s !== record);
  const group = groupOf(this, id);
  group?.labelEl?.remove();
  group?.remove();
  // The removed brace is no longer selected, and listeners hear so.
  const wasSelected = !!this.currentSummary && this.currentSummary.summaryObj?.id === id;
  if (wasSelected) this.currentSummary = null;
  this.renderSummary();
  this.bus.fire("operation", { name: "removeSummary", target: record });
  if (wasSelected) this.bus.fire("unselectSummary");
}

function selectSummary(this: Zentrove, group: SummaryGroup): void {
  if (!group) return;
  group.labelEl?.classList.add("selected");
  this.currentSummary = group;
  this.bus.fire("selectSummary", group.summaryObj);
}

function unselectSummary(this: Zentrove): void {
  const current = this.currentSummary as SummaryGroup | null;
  current?.labelEl?.classList.remove("selected");
  this.currentSummary = null;
  this.bus.fire("unselectSummary");
}

function editSummary(this: Zentrove, group: SummaryGroup): void {
  if (!group || !group.labelEl) return;
  editLabelText(this, group.labelEl, group.summaryObj);
}

Zentrove.extend({
  createSummary,
  createSummaryFrom,
  removeSummary,
  selectSummary,
  unselectSummary,
  editSummary,
  renderSummary,
} as Record<string, (this: Zentrove, ...args: any[]) => unknown>);

export { summaryRangeOf, summaryNesting, braceGeometry };
