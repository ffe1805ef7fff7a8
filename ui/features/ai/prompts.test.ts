import { describe, expect, it } from "vitest";
import { buildExpandPrompt, type ExpandLevel } from "./expandPrompt";
import { buildDocumentPrompt } from "./documentPrompt";

// The expected texts as files, read byte for byte.
const fixtures = import.meta.glob<string>("./fixtures/*", { query: "?raw", import: "default", eager: true });
const fixture = (name: string) => {
  const text = fixtures[`./fixtures/${name}`];
  if (text === undefined) throw new Error(`no fixture ${name}`);
  return text;
};
const outline = "- A\n  - B <- You Should Insert Sub-Node Here\n";

describe("the expansion prompt, byte for byte", () => {
  it.each<[string, string, string | null | undefined, string | null | undefined, ExpandLevel]>([
    ["expand-level1-plain.txt", "Machine Learning", undefined, undefined, 1],
    ["expand-level1-full.txt", "B", "  Focus on history, please \n", outline, 1],
    ["expand-level2-plain.txt", "Machine Learning", "", "", 2],
    ["expand-level2-full.txt", "B", "Three branches", outline, 2],
  ])("%s", (file, topic, instructions, map, level) => {
    expect(buildExpandPrompt(topic, instructions, map, level)).toBe(fixture(file));
  });

  it("leaves three spaces after the label without instructions and keeps the topic as given", () => {
    const text = buildExpandPrompt("  Spaced  topic ", null, null, 1);
    expect(text).toContain("\n- **Additional Instructions (if any):**   \n");
    expect(text).toContain("\n- **Topic:**   Spaced  topic   \n");
    expect(text.startsWith("\nGenerate a structured")).toBe(true);
    expect(text.endsWith("  \n\n\n")).toBe(true);
  });
});

describe("the document prompt", () => {
  it("wraps the Markdown byte for byte", () => {
    expect(buildDocumentPrompt(fixture("document-report.md"))).toBe(fixture("document-report.txt"));
  });

  it("keeps the Markdown whole, however long, and ends with one line feed after it", () => {
    const markdown = `# Big\n${"word ".repeat(200_000)}`;
    const text = buildDocumentPrompt(markdown);
    expect(text.endsWith(`## Document Content\n${markdown}\n`)).toBe(true);
    // Three em dashes in headings and one in the first rule; nothing else beyond ASCII.
    expect(text.replace(/[\x00-\x7f]/g, "")).toBe("————");
  });
});
