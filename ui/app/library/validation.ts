//! Whether a value is acceptable map data, with the fixed texts that say where it is not.
//! The texts are part of the file format's tooling and are not translated.

/** The verdict of `validateMindMap`. */
export type ValidationResult = { isValid: true } | { isValid: false; error: string };

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === "object" && v !== null;
const present = (o: Obj, k: string) => o[k] !== undefined;
const isStringList = (v: unknown) => Array.isArray(v) && v.every((x) => typeof x === "string");

/** Checks a node image; answers the fault's text or null. */
export function validateNodeImage(image: unknown): string | null {
  if (!isObject(image)) return "图片必须是对象";
  if (typeof image.url !== "string") return "图片必须有 url 属性且为字符串";
  if (typeof image.width !== "number") return "图片必须有 width 属性且为数字";
  if (typeof image.height !== "number") return "图片必须有 height 属性且为数字";
  if (present(image, "fit") && !["fill", "contain", "cover"].includes(image.fit as string)) return "fit 属性必须是 fill、contain 或 cover 之一";
  return null;
}

/** Checks a node and, first, its children; answers the fault's text or null. */
export function validateNode(node: unknown): string | null {
  if (!isObject(node)) return "节点必须是一个对象";
  const hasTopic = typeof node.topic === "string" && node.topic !== "";
  if (!hasTopic && !node.dangerouslySetInnerHTML) return "节点必须有 topic 属性且为字符串，或者有 dangerouslySetInnerHTML 属性";
  if (typeof node.id !== "string" || node.id === "") return "节点必须有 id 属性且为字符串";
  if (present(node, "children")) {
    if (!Array.isArray(node.children)) return "children 必须是数组";
    for (let i = 0; i < node.children.length; i++) {
      const fault = validateNode(node.children[i]);
      if (fault) return `children[${i}] 无效: ${fault}`;
    }
  }
  if (present(node, "style")) {
    if (!isObject(node.style)) return "style 必须是对象";
    for (const field of Object.keys(node.style)) {
      const value = node.style[field];
      if (["fontSize", "color", "background", "fontWeight"].includes(field) && value !== undefined && typeof value !== "string") {
        return `style 无效: 样式属性 ${field} 必须是字符串`;
      }
    }
  }
  if (present(node, "tags") && !isStringList(node.tags)) return "tags 必须是字符串数组";
  if (present(node, "icons") && !isStringList(node.icons)) return "icons 必须是字符串数组";
  if (present(node, "hyperLink") && typeof node.hyperLink !== "string") return "hyperLink 必须是字符串";
  if (present(node, "expanded") && typeof node.expanded !== "boolean") return "expanded 必须是布尔值";
  if (present(node, "direction") && typeof node.direction !== "number") return "direction 必须是数字";
  if (present(node, "branchColor") && typeof node.branchColor !== "string") return "branchColor 必须是字符串";
  if (present(node, "note") && typeof node.note !== "string") return "note 必须是字符串";
  if (present(node, "image") && node.image !== null) {
    const fault = validateNodeImage(node.image);
    if (fault) return `image 无效: ${fault}`;
  }
  return null;
}

/** Checks an arrow; answers the fault's text or null. */
export function validateArrow(arrow: unknown): string | null {
  if (!isObject(arrow)) return "箭头必须是一个对象";
  const fields = ["id", "label", "from", "to"];
  for (const f of fields) if (!present(arrow, f)) return `箭头缺少必需的 ${f} 属性`;
  if (fields.some((f) => typeof arrow[f] !== "string")) return "箭头的 id、label、from、to 必须是字符串";
  if (present(arrow, "bidirectional") && typeof arrow.bidirectional !== "boolean") return "bidirectional 必须是布尔值";
  return null;
}

/** Checks a summary; answers the fault's text or null. */
export function validateSummary(summary: unknown): string | null {
  if (!isObject(summary)) return "摘要必须是一个对象";
  for (const f of ["id", "label", "parent", "start", "end"]) if (!present(summary, f)) return `摘要缺少必需的 ${f} 属性`;
  if (["id", "label", "parent"].some((f) => typeof summary[f] !== "string")) return "摘要的 id、label、parent 必须是字符串";
  if (typeof summary.start !== "number" || typeof summary.end !== "number") return "摘要的 start、end 必须是数字";
  if (summary.start < 0 || summary.end < 0) return "start 和 end 必须是非负数";
  if (summary.start > summary.end) return "start 不能大于 end";
  return null;
}

/** Whether a value is acceptable map data; the first fault found is named. */
export function validateMindMap(data: unknown): ValidationResult {
  const fail = (error: string): ValidationResult => ({ isValid: false, error });
  if (!isObject(data)) return fail("数据必须是一个对象");
  if (!data.nodeData || (isObject(data.nodeData) && Object.keys(data.nodeData).length === 0)) return fail("缺少必需的 nodeData 属性");
  const nodeFault = validateNode(data.nodeData);
  if (nodeFault) return fail(`nodeData 无效: ${nodeFault}`);
  if (present(data, "arrows")) {
    if (!Array.isArray(data.arrows)) return fail("arrows 必须是数组");
    for (let i = 0; i < data.arrows.length; i++) {
      const f = validateArrow(data.arrows[i]);
      if (f) return fail(`arrows[${i}] 无效: ${f}`);
    }
  }
  if (present(data, "summaries")) {
    if (!Array.isArray(data.summaries)) return fail("summaries 必须是数组");
    for (let i = 0; i < data.summaries.length; i++) {
      const f = validateSummary(data.summaries[i]);
      if (f) return fail(`summaries[${i}] 无效: ${f}`);
    }
  }
  if (present(data, "direction") && typeof data.direction !== "number") return fail("direction 必须是数字");
  if (present(data, "theme") && data.theme !== null && typeof data.theme !== "object") return fail("theme 必须是对象");
  return { isValid: true };
}
