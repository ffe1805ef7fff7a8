// Importing from the library through the import dialog: the editor opens on the new map while the
// library draws no picture of it first, and a big import keeps the map's shape.

import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { APPDATA, pagesHarnessPerFile } from "./harness.mjs";

const h = pagesHarnessPerFile();

/** A tree of `count` nodes, eight children a node, breadth first. */
function tree(count) {
  const root = { id: "n0", topic: "Root", children: [] };
  const queue = [root];
  let made = 1;
  while (made < count) {
    const parent = queue.shift();
    for (let i = 0; i < 8 && made < count; i++, made++) {
      const child = { id: `n${made}`, topic: `Topic ${made}`, children: [] };
      parent.children.push(child);
      queue.push(child);
    }
  }
  return root;
}

/** Depth and topic of every node, in document order. */
const outline = (node, depth = 0, out = []) => {
  out.push(`${depth} ${node.topic}`);
  for (const child of node.children ?? []) outline(child, depth + 1, out);
  return out;
};

const asText = (root) => outline(root).map((line) => {
  const [depth, ...topic] = line.split(" ");
  return `${"  ".repeat(Number(depth))}- ${topic.join(" ")}`;
}).join("\n");

/** Drops empty child lists, which the editor's saves and the file's reader treat alike. */
const bare = (node) => ({ id: node.id, topic: node.topic, ...(node.children?.length ? { children: node.children.map(bare) } : {}) });

describe("import from the library", () => {
  for (const [tab, count] of [["File", 300], ["File", 1200], ["Clipboard", 300], ["Clipboard", 1200]]) {
    test(`${tab} tab, ${count} nodes: the editor shows the same map and no card drew it on the way`, async () => {
      const { page, errors } = await h.openAt("/maps");
      const source = tree(count);
      await page.getByRole("button", { name: "Import" }).first().click();
      await page.getByTestId("import-dialog").waitFor();
      if (tab === "File") {
        const buffer = Buffer.from(JSON.stringify({ nodeData: source, arrows: [], summaries: [] }));
        await page.setInputFiles('[data-testid="import-dialog"] input[type=file]', { name: "big.json", mimeType: "application/json", buffer });
      } else {
        await page.getByRole("tab", { name: "Clipboard" }).click();
        await page.fill("#import-paste", asText(source));
      }
      // A card drawing the map for its picture would hold topics inside its preview.
      await page.evaluate(() => {
        window.__cardDrew = false;
        new MutationObserver(() => {
          if (document.querySelector('[data-testid="card-preview"] .zt-tpc')) window.__cardDrew = true;
        }).observe(document.body, { childList: true, subtree: true });
      });
      await page.locator('[data-testid="import-dialog"] button', { hasText: "Import" }).click();
      await page.waitForFunction((n) => location.pathname === "/edit" && document.querySelectorAll("#map .zt-tpc").length === n, count, { timeout: 60000 });
      assert.equal(await page.evaluate(() => window.__cardDrew), false, "no library card drew the imported map");

      const id = await page.evaluate(() => new URLSearchParams(location.search).get("id"));
      const saved = JSON.parse(await page.evaluate((p) => window.__zentroveFakeShell.readText(p), `${APPDATA}/maps/${id}`));
      if (tab === "File") assert.deepEqual(bare(saved.content.nodeData), bare(source));
      else assert.deepEqual(outline(saved.content.nodeData), outline(source));
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});
