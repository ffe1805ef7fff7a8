import { describe, expect, it } from "vitest";
import { formatMapTime, isMapFileName, isValidMapId, newMapId, newUuid } from "./ids";
import { findNodeById, findNodeTag, findTopicContaining } from "./tree";
import { mapTemplates } from "./templates";
import { validateMindMap } from "./validation";
import { applyDefaultTheme, createTipsElement, isEditableTarget } from "./mapUtils";
import { DARK_THEME, THEME } from "@engine/theme";
import type { Theme } from "@engine/types";
import type { NodeObj } from "./types";

describe("ids", () => {
  it("makes map ids of the time, a hyphen and 8 hex digits, different within one millisecond", () => {
    const ids = Array.from({ length: 50 }, newMapId);
    for (const id of ids) expect(id).toMatch(/^\d{13}-[0-9a-f]{8}$/);
    expect(new Set(ids).size).toBe(50);
    expect(newUuid()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it.each([
    ["1700000000000-abcdef01", true],
    ["legacy name with spaces", true],
    ["", false],
    [".", false],
    ["..", false],
    ["a/b", false],
    ["a\\b", false],
    ["a\nb", false],
    [42, false],
  ])("isValidMapId(%j) is %s", (id, ok) => expect(isValidMapId(id)).toBe(ok));

  it.each([
    ["1700000000000-abcdef01", true],
    ["1700000000000-abcdef01.0123456789abcdef.tmp", false],
    ["notes.tmp", true],
    ["a.0123456789abcde.tmp", true],
    ["a.0123456789ABCDEF.tmp", true],
    ["a/b.0123456789abcdef.tmp", false],
  ])("isMapFileName(%j) is %s", (name, ok) => expect(isMapFileName(name)).toBe(ok));

  it("formats times locally with zero-padded fields", () => {
    const t = new Date(2024, 0, 5, 7, 3).getTime();
    expect(formatMapTime(t)).toBe("2024-01-05 07:03");
    expect(formatMapTime(new Date(2024, 11, 25, 23, 59).getTime())).toBe("2024-12-25 23:59");
  });
});

describe("tree searches", () => {
  const tree: NodeObj = {
    id: "r",
    topic: "alpha root",
    children: [
      { id: "a", topic: "beta one", tags: [{ text: "obj" }, "t1"], children: [{ id: "a1", topic: "gamma beta" }] },
      { id: "b", topic: "beta two", tags: ["t2"] },
    ],
  };
  it("finds the first topic depth-first, text tags only, and nodes by id", () => {
    expect(findTopicContaining(tree, "beta")).toBe("beta one");
    expect(findTopicContaining(tree, "gamma")).toBe("gamma beta");
    expect(findTopicContaining(tree, "Beta")).toBeUndefined();
    expect(findNodeTag(tree, "t2")).toBe("t2");
    expect(findNodeTag(tree, "obj")).toBeUndefined();
    expect(findNodeById(tree, "a1")?.topic).toBe("gamma beta");
    expect(findNodeById(tree, "zz")).toBeUndefined();
  });
});

describe("templates", () => {
  it("has ten valid three-level templates of 31 nodes on both sides", () => {
    expect(mapTemplates.map((t) => t.id)).toEqual(Array.from({ length: 10 }, (_, i) => `template-${i + 1}`));
    for (const t of mapTemplates) {
      expect(t.content.direction).toBe(2);
      expect(t.content.theme).toBeUndefined();
      const mains = t.content.nodeData.children!;
      expect(mains).toHaveLength(6);
      for (const m of mains) expect(m.children).toHaveLength(4);
      const withIds = structuredClone(t.content);
      let n = 0;
      const give = (node: NodeObj) => {
        node.id = `id${n++}`;
        node.children?.forEach(give);
      };
      give(withIds.nodeData);
      expect(n).toBe(31);
      expect(validateMindMap(withIds)).toEqual({ isValid: true });
    }
    expect(mapTemplates[0].content.nodeData.topic).toBe("项目计划");
    expect(mapTemplates[9].content.nodeData.children![5].children![3].topic).toBe("盈利预测");
  });
});

describe("page helpers", () => {
  it("gives a map without theme the theme of the interface's mode and leaves others alone", () => {
    const stored = (t: Theme) => JSON.parse(JSON.stringify(t));
    document.documentElement.classList.add("dark");
    const data = applyDefaultTheme({ nodeData: { id: "r", topic: "r" } } as { nodeData: NodeObj; theme?: Theme });
    expect(data.theme).toEqual(stored(DARK_THEME));
    expect(typeof data.theme?.generateMainBranch).toBe("undefined");
    document.documentElement.classList.remove("dark");
    expect(applyDefaultTheme({ theme: null }).theme).toEqual(stored(THEME));
    const own = { theme: { ...THEME, name: "BW" } };
    expect(applyDefaultTheme(own).theme?.name).toBe("BW");
  });

  it("makes a tips box with plain text", () => {
    const el = createTipsElement("<b>Click</b>");
    expect(el.className).toBe("tips");
    expect(el.textContent).toBe("<b>Click</b>");
    expect(el.children).toHaveLength(0);
  });

  it("tells text fields from other targets", () => {
    const editable = document.createElement("div");
    editable.contentEditable = "true";
    document.body.append(editable);
    expect(isEditableTarget(document.createElement("input"))).toBe(true);
    expect(isEditableTarget(document.createElement("textarea"))).toBe(true);
    expect(isEditableTarget(document.createElement("select"))).toBe(true);
    expect(isEditableTarget(editable)).toBe(true);
    expect(isEditableTarget(document.createElement("div"))).toBe(false);
    expect(isEditableTarget(null)).toBe(false);
    expect(isEditableTarget(window)).toBe(false);
    editable.remove();
  });
});
