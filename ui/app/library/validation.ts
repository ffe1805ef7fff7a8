//! Whether a value is acceptable map data, with the fixed texts that say where it is not.
//! The fixed texts are part of the file format's tooling and go to the log untranslated; each
//! fault also has an English wording for those who are answered with it (agents).

import { mapDepthFault, type MapTooDeepError } from "@engine/depth";
import { isObject } from "@engine/isRecord";

/** The verdict of `validateMindMap`; a map refused for its depth carries that refusal as `cause`. */
export type ValidationResult = { isValid: true } | { isValid: false; error: string; cause?: MapTooDeepError };

/** The verdict of `checkMindMap`: the fixed text for the log and the English one for an answer. */
export type MapCheck = { isValid: true } | { isValid: false; error: string; problem: string };

/** One fault: its fixed text and its English wording; a depth refusal rides along as `cause`. */
interface Fault {
  log: string;
  english: string;
  cause?: MapTooDeepError;
}

type Obj = Record<string, unknown>;
const present = (o: Obj, k: string) => o[k] !== undefined;
const isStringList = (v: unknown) => Array.isArray(v) && v.every((x) => typeof x === "string");
// NaN and the infinities are of type number but no size or place: a file saves them as null.
const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const fault = (log: string, english: string): Fault => ({ log, english });
// A fault inside a part: both texts name the part first.
const inside = (log: string, english: string, inner: Fault | null): Fault | null =>
  inner && { log: log + inner.log, english: english + inner.english };

// A member that may be absent and otherwise is a list whose every item passes `itemFault`; a fault
// of an item names it by its place.
function listFault(o: Obj, key: string, itemFault: (item: unknown) => Fault | null): Fault | null {
  if (!present(o, key)) return null;
  const list = o[key];
  if (!Array.isArray(list)) return fault(`${key} 必须是数组`, `\`${key}\` must be a list`);
  for (let i = 0; i < list.length; i++) {
    const found = inside(`${key}[${i}] 无效: `, `${key}[${i}] is invalid: `, itemFault(list[i]));
    if (found) return found;
  }
  return null;
}

function imageFault(image: unknown): Fault | null {
  if (!isObject(image)) return fault("图片必须是对象", "the image must be an object");
  if (typeof image.url !== "string") return fault("图片必须有 url 属性且为字符串", "the image needs a text `url`");
  if (!isNumber(image.width)) return fault("图片必须有 width 属性且为数字", "the image needs a number `width`");
  if (!isNumber(image.height)) return fault("图片必须有 height 属性且为数字", "the image needs a number `height`");
  if (present(image, "fit") && !["fill", "contain", "cover"].includes(image.fit as string)) {
    return fault("fit 属性必须是 fill、contain 或 cover 之一", "`fit` must be one of fill, contain or cover");
  }
  return null;
}

function nodeFault(node: unknown): Fault | null {
  if (!isObject(node)) return fault("节点必须是一个对象", "a node must be an object");
  const hasTopic = typeof node.topic === "string" && node.topic !== "";
  if (!hasTopic && !node.dangerouslySetInnerHTML) {
    return fault("节点必须有 topic 属性且为字符串，或者有 dangerouslySetInnerHTML 属性", "a node needs a non-empty text `topic` (or `dangerouslySetInnerHTML`)");
  }
  if (typeof node.id !== "string" || node.id === "") return fault("节点必须有 id 属性且为字符串", "a node needs a non-empty text `id`");
  const children = listFault(node, "children", nodeFault);
  if (children) return children;
  if (present(node, "style")) {
    if (!isObject(node.style)) return fault("style 必须是对象", "`style` must be an object");
    for (const field of Object.keys(node.style)) {
      const value = node.style[field];
      if (["fontSize", "color", "background", "fontWeight"].includes(field) && value !== undefined && typeof value !== "string") {
        return fault(`style 无效: 样式属性 ${field} 必须是字符串`, `\`style\` is invalid: the style property \`${field}\` must be text`);
      }
    }
  }
  if (present(node, "tags") && !isStringList(node.tags)) return fault("tags 必须是字符串数组", "`tags` must be a list of texts");
  if (present(node, "icons") && !isStringList(node.icons)) return fault("icons 必须是字符串数组", "`icons` must be a list of texts");
  if (present(node, "hyperLink") && typeof node.hyperLink !== "string") return fault("hyperLink 必须是字符串", "`hyperLink` must be text");
  if (present(node, "expanded") && typeof node.expanded !== "boolean") return fault("expanded 必须是布尔值", "`expanded` must be true or false");
  if (present(node, "direction") && !isNumber(node.direction)) return fault("direction 必须是数字", "`direction` must be a number");
  if (present(node, "branchColor") && typeof node.branchColor !== "string") return fault("branchColor 必须是字符串", "`branchColor` must be text");
  if (present(node, "note") && typeof node.note !== "string") return fault("note 必须是字符串", "`note` must be text");
  if (present(node, "image") && node.image !== null) return inside("image 无效: ", "`image` is invalid: ", imageFault(node.image));
  return null;
}

function arrowFault(arrow: unknown): Fault | null {
  if (!isObject(arrow)) return fault("箭头必须是一个对象", "an arrow must be an object");
  const fields = ["id", "label", "from", "to"];
  for (const f of fields) if (!present(arrow, f)) return fault(`箭头缺少必需的 ${f} 属性`, `the arrow lacks the required \`${f}\``);
  if (fields.some((f) => typeof arrow[f] !== "string")) return fault("箭头的 id、label、from、to 必须是字符串", "an arrow's `id`, `label`, `from` and `to` must be texts");
  if (present(arrow, "bidirectional") && typeof arrow.bidirectional !== "boolean") {
    return fault("bidirectional 必须是布尔值", "`bidirectional` must be true or false");
  }
  return null;
}

function summaryFault(summary: unknown): Fault | null {
  if (!isObject(summary)) return fault("摘要必须是一个对象", "a summary must be an object");
  for (const f of ["id", "label", "parent", "start", "end"]) {
    if (!present(summary, f)) return fault(`摘要缺少必需的 ${f} 属性`, `the summary lacks the required \`${f}\``);
  }
  if (["id", "label", "parent"].some((f) => typeof summary[f] !== "string")) {
    return fault("摘要的 id、label、parent 必须是字符串", "a summary's `id`, `label` and `parent` must be texts");
  }
  if (!isNumber(summary.start) || !isNumber(summary.end)) return fault("摘要的 start、end 必须是数字", "a summary's `start` and `end` must be numbers");
  if (summary.start < 0 || summary.end < 0) return fault("start 和 end 必须是非负数", "`start` and `end` must not be negative");
  if (summary.start > summary.end) return fault("start 不能大于 end", "`start` must not be greater than `end`");
  return null;
}

function mapFault(data: unknown): Fault | null {
  if (!isObject(data)) return fault("数据必须是一个对象", "the map must be an object");
  if (!data.nodeData || (isObject(data.nodeData) && Object.keys(data.nodeData).length === 0)) {
    return fault("缺少必需的 nodeData 属性", "the required `nodeData` (the root node) is missing");
  }
  // Before the node check, which goes down the tree once per level: a map too deep to open is
  // refused whatever else it holds. The refusal is English already, for the log and the answer.
  const tooDeep = mapDepthFault(data);
  if (tooDeep) return { log: tooDeep.message, english: tooDeep.message, cause: tooDeep };
  const root = inside("nodeData 无效: ", "`nodeData` is invalid: ", nodeFault(data.nodeData));
  if (root) return root;
  const parts = listFault(data, "arrows", arrowFault) ?? listFault(data, "summaries", summaryFault);
  if (parts) return parts;
  if (present(data, "direction") && !isNumber(data.direction)) return fault("direction 必须是数字", "`direction` must be a number");
  if (present(data, "theme") && data.theme !== null && typeof data.theme !== "object") return fault("theme 必须是对象", "`theme` must be an object");
  return null;
}

/** Checks a node image; answers the fault's text or null. */
export function validateNodeImage(image: unknown): string | null {
  return imageFault(image)?.log ?? null;
}

/** Checks a node and, first, its children; answers the fault's text or null. */
export function validateNode(node: unknown): string | null {
  return nodeFault(node)?.log ?? null;
}

/** Checks an arrow; answers the fault's text or null. */
export function validateArrow(arrow: unknown): string | null {
  return arrowFault(arrow)?.log ?? null;
}

/** Checks a summary; answers the fault's text or null. */
export function validateSummary(summary: unknown): string | null {
  return summaryFault(summary)?.log ?? null;
}

/** Whether a value is acceptable map data; the first fault found is named. */
export function validateMindMap(data: unknown): ValidationResult {
  const found = mapFault(data);
  if (!found) return { isValid: true };
  return found.cause ? { isValid: false, error: found.log, cause: found.cause } : { isValid: false, error: found.log };
}

/** As `validateMindMap`, with the first fault's English wording as well. */
export function checkMindMap(data: unknown): MapCheck {
  const found = mapFault(data);
  return found ? { isValid: false, error: found.log, problem: found.english } : { isValid: true };
}
