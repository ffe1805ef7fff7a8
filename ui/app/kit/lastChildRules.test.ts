// WebKit matches a style rule whose last part is a bare structural test (the spacing and divider
// utilities' `> :not(:last-child)`) against every element of the page, and so marks every box as
// styled by its place among its siblings: appending a topic at the end of a branch then restyles
// and lays out the whole branch before it (a new main topic on a large map, ~120 ms). The interface
// spaces and divides with gaps and borders of its own instead.
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const UTILITY = /(?:^|[\s"'`:])((?:[a-z0-9-]+:)*-?(?:space-[xy]|divide-[xy])(?:-[^\s"'`]*)?)(?=[\s"'`]|$)/g;

function sources(dir: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(dir)) {
    const p = path.join(dir, name);
    if (statSync(p).isDirectory()) out.push(...sources(p));
    else if (/\.(tsx?|css|html)$/.test(name) && !/\.test\.tsx?$/.test(name)) out.push(p);
  }
  return out;
}

describe("the interface's style rules", () => {
  it("use no spacing or divider utility that tests every element for being a last child", () => {
    const found: string[] = [];
    for (const dir of ["app", "features", "engine", "assets"]) {
      for (const file of sources(path.join(ui, dir))) {
        const text = readFileSync(file, "utf8");
        for (const m of text.matchAll(UTILITY)) found.push(`${path.relative(ui, file)}: ${m[1]}`);
      }
    }
    expect(found).toEqual([]);
  });

  it("finds such a utility where one is written", () => {
    const hits = (s: string) => [...s.matchAll(UTILITY)].map((m) => m[1]);
    // Spelt in parts: the style build scans this file too, and would make the rules it names.
    const spaceY = "space" + "-y-2";
    const spaceX = "sm:" + "space" + "-x-0";
    const divide = "divide" + "-y";
    expect(hits(`className="flex ${spaceY} text-sm"`)).toEqual([spaceY]);
    expect(hits(`"${spaceX} ${divide}"`)).toEqual([spaceX, divide]);
    expect(hits('"gap-2 rounded-lg [&>li:not(:last-child)]:border-b"')).toEqual([]);
  });
});
