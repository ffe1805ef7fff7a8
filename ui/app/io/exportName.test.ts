import { describe, expect, it } from "vitest";
import { exportFileName } from "./exportName";

describe("exportFileName", () => {
  it.each<[string | undefined, string, string]>([
    ["Plan 1/2", "JSON", "Plan 1-2.json"],
    ["Budget", "Markdown", "Budget.markdown"],
    ["", "PNG", "mindmap.png"],
    [undefined, "PDF", "mindmap.pdf"],
    ["  \n ", "JPEG", "mindmap.jpeg"],
    ["/", "WEBP", "-.webp"],
    ['a\\b:c*d?e"f<g>h|i', "JSON", "a-b-c-d-e-f-g-h-i.json"],
    ["First line\nsecond\tline", "PNG", "First line second line.png"],
    ["  Ünïcødé 計画 ", "JSON", "Ünïcødé 計画.json"],
  ])("%j as %s suggests %j", (name, format, expected) => {
    expect(exportFileName(name, format)).toBe(expected);
  });

  it("keeps a long name within what a file system holds, never cutting a character in two", () => {
    const name = exportFileName("😀".repeat(10_000), "Markdown");
    const base = name.slice(0, -".markdown".length);
    expect(new TextEncoder().encode(name).length).toBeLessThanOrEqual(255);
    expect(base).toBe("😀".repeat(50));
  });
});
