import { describe, expect, it } from "vitest";
import { formatShortcut } from "@app/editor/shortcutFormat";
import { keyPassesStep, shownDescription, tutorialSteps } from "@app/editor/tutorialSteps";
import { shortcutRows } from "@app/editor/ShortcutsDialog";
import { arrowValues, lineStyleOf } from "./arrowValues";
import { sizeNumber, tagsFromText, tagsText } from "./nodeReshape";
import { visibleGroup } from "./NodeMenu";
import { branchStyleKeys, previewSampleMap } from "./branchStyleList";

const key = (k: string, code = "", mods: Partial<Record<"ctrlKey" | "metaKey" | "shiftKey", boolean>> = {}) => ({
  key: k,
  code,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  ...mods,
});

describe("shortcuts dialog", () => {
  it.each([
    ["Ctrl K,Ctrl 1-9", ["Ctrl + K", "Ctrl + 1-9"]],
    ["Shift /", ["Shift + /"]],
    ["Tab", ["Tab"]],
    ["Ctrl  Enter", ["Ctrl + Enter"]],
  ])("formats %s", (text, caps) => expect(formatShortcut(text)).toEqual(caps));

  it("lists the six node operations with keys, then the 21 editor shortcuts", () => {
    expect(shortcutRows).toHaveLength(27);
    expect(shortcutRows.slice(0, 6).map((r) => r.label)).toEqual([
      "operation.addChild", "operation.addParent", "operation.addSibling", "operation.remove", "operation.moveUp", "operation.moveDown",
    ]);
    expect(shortcutRows[26].label).toBe("shortcuts.showShortcutsDialog");
  });
});

describe("tutorial steps", () => {
  it("has six steps in order, the node-menu step naming Ctrl + M", () => {
    expect(tutorialSteps.map((s) => s.id)).toEqual(["drag", "tab", "enter", "contextMenu", "nodeMenu", "shortcuts"]);
    expect(shownDescription(tutorialSteps[4])).toContain("Ctrl + M");
  });
  it.each([
    ["tab", key("Tab"), true],
    ["tab", key("Enter"), false],
    ["enter", key("Enter"), true],
    ["nodeMenu", key("M", "KeyM", { ctrlKey: true }), true],
    ["nodeMenu", key("m", "KeyM", { metaKey: true }), true],
    ["nodeMenu", key("m", "KeyM"), false],
    ["shortcuts", key("?", "Slash", { shiftKey: true }), true],
    ["shortcuts", key("/", "Slash"), false],
    ["drag", key("Tab"), false],
  ] as const)("step %s with %o passes: %s", (step, e, passes) => expect(keyPassesStep(step, e)).toBe(passes));
});

describe("link-line values", () => {
  it("an arrow without style shows the drawn colours, width 2, dashed, opacity 1", () => {
    const v = arrowValues({ id: "a", label: "", from: "x", to: "y" } as never, { stroke: "#e37d74", label: "#EB5F52" });
    expect(v).toEqual({ stroke: "#e37d74", labelColor: "#eb5f52", width: 2, lineStyle: "dashed", bidirectional: false, opacity: 1 });
  });
  it("reads texts as numbers and its own colours first", () => {
    const v = arrowValues({ id: "a", label: "", from: "x", to: "y", bidirectional: true, style: { stroke: "#ABC", strokeWidth: "4", opacity: "0.35" } } as never, { stroke: "#000" });
    expect([v.stroke, v.width, v.opacity, v.bidirectional]).toEqual(["#aabbcc", 4, 0.35, true]);
  });
  it.each([["none", "solid"], ["8,2", "dashed"], ["2,2", "dotted"], ["4,4", "dashed"], [undefined, "dashed"]] as const)(
    "dash %s shows %s",
    (dash, style) => expect(lineStyleOf(dash)).toBe(style),
  );
});

describe("general tab helpers", () => {
  it("splits tags at every comma, trimmed, leaving out empty ones; no tag left removes them", () => {
    expect(tagsFromText("work, home")).toEqual(["work", "home"]);
    expect(tagsFromText("a,,b")).toEqual(["a", "b"]);
    expect(tagsFromText(" , ")).toBeUndefined();
    expect(tagsFromText("")).toBeUndefined();
    expect(tagsText(["a", { text: "b" }])).toBe("a,b");
  });
  it("reads the whole-number part of a size, 16 when none", () => {
    expect([sizeNumber("18px"), sizeNumber("12.5px"), sizeNumber(undefined), sizeNumber("")]).toEqual([18, 12, 16, 16]);
  });
  it("shows the node tabs, else the link line, else the map settings", () => {
    expect([visibleGroup(true, true), visibleGroup(false, true), visibleGroup(false, false)]).toEqual(["node", "arrow", "map"]);
  });
});

describe("branch-style previews", () => {
  it("offers seven styles and draws a seven-node sample", () => {
    expect(branchStyleKeys).toEqual(["default", "handDrawn", "markmap", "roundedUnderline", "rounded", "straightUnderline", "straight"]);
    const ids: string[] = [];
    const walk = (n: { id: string; children?: { id: string }[] }) => {
      ids.push(n.id);
      (n.children ?? []).forEach((c) => walk(c as never));
    };
    walk(previewSampleMap().nodeData);
    expect(ids).toEqual(["root", "c1", "c1-1", "c1-2", "c2", "c2-1", "c2-2"]);
  });
});
