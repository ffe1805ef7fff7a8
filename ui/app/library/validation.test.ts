import { describe, expect, it } from "vitest";
import { checkMindMap, validateMindMap } from "./validation";
import { MAX_MAP_DEPTH, MapTooDeepError } from "@engine/depth";
import { chain, chainText } from "@engine/testing/chain";

const root = (extra: Record<string, unknown> = {}) => ({ id: "r", topic: "Root", ...extra });
const valid = { isValid: true };
const fault = (error: string) => ({ isValid: false, error });

const cases: [string, unknown, unknown][] = [
  ["a minimal map", { nodeData: root() }, valid],
  ["null", null, fault("数据必须是一个对象")],
  ["a number", 3, fault("数据必须是一个对象")],
  ["a list", [], fault("缺少必需的 nodeData 属性")],
  ["an empty nodeData", { nodeData: {} }, fault("缺少必需的 nodeData 属性")],
  ["raw HTML instead of a topic", { nodeData: root({ topic: "", dangerouslySetInnerHTML: "<b>x</b>" }) }, valid],
  ["neither topic nor HTML", { nodeData: root({ topic: "", dangerouslySetInnerHTML: "" }) }, fault("nodeData 无效: 节点必须有 topic 属性且为字符串，或者有 dangerouslySetInnerHTML 属性")],
  ["a node without id", { nodeData: { topic: "x" } }, fault("nodeData 无效: 节点必须有 id 属性且为字符串")],
  ["an image of null", { nodeData: root({ image: null }) }, valid],
  ["fontSize as a number", { nodeData: root({ style: { fontSize: 12 } }) }, fault("nodeData 无效: style 无效: 样式属性 fontSize 必须是字符串")],
  ["other style fields of any type", { nodeData: root({ style: { width: 3, color: "red" } }) }, valid],
  ["a null style", { nodeData: root({ style: null }) }, fault("nodeData 无效: style 必须是对象")],
  [
    "a bad root style and a child without id (children first)",
    { nodeData: root({ style: 5, children: [root(), { topic: "c" }] }) },
    fault("nodeData 无效: children[1] 无效: 节点必须有 id 属性且为字符串"),
  ],
  [
    "a fault two levels down",
    { nodeData: root({ children: [root({ children: [root(), root({ expanded: "yes" })] })] }) },
    fault("nodeData 无效: children[0] 无效: children[1] 无效: expanded 必须是布尔值"),
  ],
  ["object tags", { nodeData: root({ tags: [{ text: "a" }] }) }, fault("nodeData 无效: tags 必须是字符串数组")],
  ["icons not texts", { nodeData: root({ icons: [1] }) }, fault("nodeData 无效: icons 必须是字符串数组")],
  ["hyperLink not text", { nodeData: root({ hyperLink: 1 }) }, fault("nodeData 无效: hyperLink 必须是字符串")],
  ["node direction not a number", { nodeData: root({ direction: "1" }) }, fault("nodeData 无效: direction 必须是数字")],
  ["branchColor not text", { nodeData: root({ branchColor: 1 }) }, fault("nodeData 无效: branchColor 必须是字符串")],
  ["note not text", { nodeData: root({ note: 1 }) }, fault("nodeData 无效: note 必须是字符串")],
  ["an image without url", { nodeData: root({ image: { width: 1, height: 1 } }) }, fault("nodeData 无效: image 无效: 图片必须有 url 属性且为字符串")],
  ["an image with a bad fit", { nodeData: root({ image: { url: "u", width: 1, height: 1, fit: "tile" } }) }, fault("nodeData 无效: image 无效: fit 属性必须是 fill、contain 或 cover 之一")],
  ["children not a list", { nodeData: root({ children: {} }) }, fault("nodeData 无效: children 必须是数组")],
  ["arrows not a list", { nodeData: root(), arrows: {} }, fault("arrows 必须是数组")],
  ["an arrow lacking label", { nodeData: root(), arrows: [{ id: "a", label: "", from: "r", to: "r" }, { id: "b", from: "r", to: "r" }] }, fault("arrows[1] 无效: 箭头缺少必需的 label 属性")],
  ["an arrow with a number end", { nodeData: root(), arrows: [{ id: "a", label: "", from: 1, to: "r" }] }, fault("arrows[0] 无效: 箭头的 id、label、from、to 必须是字符串")],
  ["an arrow with a text bidirectional", { nodeData: root(), arrows: [{ id: "a", label: "", from: "r", to: "r", bidirectional: "y" }] }, fault("arrows[0] 无效: bidirectional 必须是布尔值")],
  ["summaries not a list", { nodeData: root(), summaries: 1 }, fault("summaries 必须是数组")],
  ["a summary start after end", { nodeData: root(), summaries: [{ id: "s", label: "", parent: "r", start: 2, end: 1 }] }, fault("summaries[0] 无效: start 不能大于 end")],
  ["a negative summary start", { nodeData: root(), summaries: [{ id: "s", label: "", parent: "r", start: -1, end: 1 }] }, fault("summaries[0] 无效: start 和 end 必须是非负数")],
  ["a summary without parent", { nodeData: root(), summaries: [{ id: "s", label: "", start: 0, end: 1 }] }, fault("summaries[0] 无效: 摘要缺少必需的 parent 属性")],
  ["a summary with text positions", { nodeData: root(), summaries: [{ id: "s", label: "", parent: "r", start: "0", end: 1 }] }, fault("summaries[0] 无效: 摘要的 start、end 必须是数字")],
  ["a null direction", { nodeData: root(), direction: null }, fault("direction 必须是数字")],
  // NaN and the infinities are numbers to `typeof` only: a saved file holds them as null.
  ["a NaN summary start", { nodeData: root(), summaries: [{ id: "s", label: "", parent: "r", start: NaN, end: NaN }] }, fault("summaries[0] 无效: 摘要的 start、end 必须是数字")],
  ["an infinite summary end", { nodeData: root(), summaries: [{ id: "s", label: "", parent: "r", start: 0, end: Infinity }] }, fault("summaries[0] 无效: 摘要的 start、end 必须是数字")],
  ["a NaN image width", { nodeData: root({ image: { url: "u", width: NaN, height: 1 } }) }, fault("nodeData 无效: image 无效: 图片必须有 width 属性且为数字")],
  ["an infinite image height", { nodeData: root({ image: { url: "u", width: 1, height: -Infinity } }) }, fault("nodeData 无效: image 无效: 图片必须有 height 属性且为数字")],
  ["a NaN node direction", { nodeData: root({ direction: NaN }) }, fault("nodeData 无效: direction 必须是数字")],
  ["an infinite map direction", { nodeData: root(), direction: Infinity }, fault("direction 必须是数字")],
  ["a null theme", { nodeData: root(), theme: null }, valid],
  ["a text theme", { nodeData: root(), theme: "dark" }, fault("theme 必须是对象")],
];

describe("validateMindMap", () => {
  it.each<[string, unknown, unknown]>(cases)("%s", (_name, data, expected) => {
    expect(validateMindMap(data)).toEqual(expected);
  });
});

describe("checkMindMap", () => {
  it.each(cases)("%s: the same verdict and fixed text, with an English wording", (_name, data, expected) => {
    const check = checkMindMap(data);
    expect(check.isValid).toBe((expected as { isValid: boolean }).isValid);
    if (check.isValid) return;
    expect(check.error).toBe((expected as { error: string }).error);
    expect(check.problem).toMatch(/^[\x20-\x7e]+$/);
  });

  it.each<[string, unknown, string]>([
    ["null", null, "the map must be an object"],
    ["a list", [], "the required `nodeData` (the root node) is missing"],
    ["a child without id", { nodeData: root({ children: [root(), { topic: "c" }] }) }, "`nodeData` is invalid: children[1] is invalid: a node needs a non-empty text `id`"],
    ["fontSize as a number", { nodeData: root({ style: { fontSize: 12 } }) }, "`nodeData` is invalid: `style` is invalid: the style property `fontSize` must be text"],
    ["an image with a bad fit", { nodeData: root({ image: { url: "u", width: 1, height: 1, fit: "tile" } }) }, "`nodeData` is invalid: `image` is invalid: `fit` must be one of fill, contain or cover"],
    ["an arrow lacking label", { nodeData: root(), arrows: [{ id: "b", from: "r", to: "r" }] }, "arrows[0] is invalid: the arrow lacks the required `label`"],
    ["a summary start after end", { nodeData: root(), summaries: [{ id: "s", label: "", parent: "r", start: 2, end: 1 }] }, "summaries[0] is invalid: `start` must not be greater than `end`"],
    ["a text theme", { nodeData: root(), theme: "dark" }, "`theme` must be an object"],
  ])("words %s in English", (_name, data, problem) => {
    expect(checkMindMap(data)).toMatchObject({ isValid: false, problem });
  });
});

describe("validateMindMap and the depth limit", () => {
  it("takes the deepest allowed map", () => {
    expect(validateMindMap({ nodeData: chain(MAX_MAP_DEPTH) })).toEqual(valid);
  });

  it.each<[string, () => unknown, string]>([
    ["one level deeper", () => ({ nodeData: chain(MAX_MAP_DEPTH + 1) }), `The map is ${MAX_MAP_DEPTH + 1} levels deep; at most ${MAX_MAP_DEPTH} levels are supported.`],
    ["a chain of 100,000 topics", () => JSON.parse(`{"nodeData":${chainText(100_000)}}`), `The map is 100000 levels deep; at most ${MAX_MAP_DEPTH} levels are supported.`],
    ["a deep fault as well (the depth is named first)", () => JSON.parse(`{"nodeData":${chainText(5_000).replace('"topic":"n4999"', '"topic":""')}}`), "The map is 5000 levels deep; at most 100 levels are supported."],
    ["meta nested 10,000 lists deep", () => JSON.parse(`{"nodeData":{"id":"r","topic":"R"},"meta":${"[".repeat(10_000)}${"]".repeat(10_000)}}`), "The map's data is nested more than 256 levels deep; at most 256 are supported."],
  ])("refuses %s without exhausting the stack, carrying the refusal", (_what, make, error) => {
    const verdict = validateMindMap(make());
    expect(verdict).toMatchObject({ isValid: false, error });
    expect(verdict.isValid === false && verdict.cause).toBeInstanceOf(MapTooDeepError);
    // The refusal is English already: an agent is answered with the same text.
    expect(checkMindMap(make())).toEqual({ isValid: false, error, problem: error });
  });
});
