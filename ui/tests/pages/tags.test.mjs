// The tags page in Chromium on the in-page fake core: its sections from the tag cache, the filter,
// the tag view of exact matches with its cards, the recent list, and the error line when the tag
// database cannot be opened.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { exists, go, idOf, mapRecord, node, openCardMenu, pagesHarnessPerFile, pickEntry, topics, waitTopics, where } from "./harness.mjs";

const h = pagesHarnessPerFile();

const [M1, M2, M3, M4, M5, M6] = [1, 2, 3, 4, 5, 6].map(idOf);
const TRASHED = idOf(7);
const at = (id) => Number(id.split("-")[0]);
// Created (and saved) in the order of their numbers.
const files = {
  // "work" twice here and once in M2: 3 in all.
  [`maps/${M1}`]: mapRecord(M1, at(M1), node("r", "Plans", [node("c", "Goals", [], { tags: ["work", "planning"] })], { tags: ["work"] })),
  [`maps/${M2}`]: mapRecord(M2, at(M2), node("r", "Chores", [], { tags: ["work", "Homework"] })),
  [`maps/${M3}`]: mapRecord(M3, at(M3), node("r", "Office", [node("c", "Desk", [], { tags: ["Work"] })])),
  // A tag in record form, as imported data has it: listed, but its view finds no map.
  [`maps/${M4}`]: mapRecord(M4, at(M4), node("r", "Quarter", [], { tags: [{ text: "q1", className: "x" }] })),
  [`maps/${M5}`]: mapRecord(M5, at(M5), node("r", "Spaced", [], { tags: ["my tag"] })),
  [`maps/${M6}`]: mapRecord(M6, at(M6), node("r", "Untagged")),
  "maps/broken-map": "{ not json",
  [`trash/${TRASHED}`]: mapRecord(TRASHED, at(TRASHED), node("r", "Binned", [], { tags: ["archive", "work"] })),
};

/** A section's chips as [tag, count shown or null], in order; null when the section is not shown. */
const chips = (page, testId) =>
  page.evaluate((id) => {
    const section = document.querySelector(`[data-testid="${id}"]`);
    if (!section) return null;
    return [...section.querySelectorAll("[data-tag]")].map((c) => [c.dataset.tag, c.querySelector("span")?.textContent ?? null]);
  }, testId);
const names = (list) => list?.map(([tag]) => tag) ?? null;
const headings = (page) => page.locator('[data-testid="tags-page"] section h3').allTextContents();
const setFilter = (page, text) => page.getByTestId("tag-filter").fill(text);

describe("tags page", () => {
  let page, errors;
  before(async () => {
    ({ page, errors } = await h.openAt("/tags", { files }));
  });
  after(async () => {
    assert.deepEqual(errors, []);
    await page?.close();
  });

  test("the sections: most used with counts, newest, all tags; no recent views before a tag is chosen", async () => {
    await page.getByTestId("tags-all").waitFor();
    assert.deepEqual(await headings(page), ["Most Used", "Newest Tags", "All Tags"]);
    assert.equal(await chips(page, "tags-recent"), null);
    // By count, equal counts by name.
    assert.deepEqual(await chips(page, "tags-most-used"), [["work", "3"], ["Homework", "1"], ["my tag", "1"], ["planning", "1"], ["q1", "1"], ["Work", "1"]]);
    // By the first map's creation, then by the last save: "work" and "planning" share M1, "work" was saved later (M2).
    assert.deepEqual(await chips(page, "tags-newest"), [["my tag", null], ["q1", null], ["Work", null], ["Homework", null], ["work", null], ["planning", null]]);
    // Locale order; both spellings of work; nothing from the bin.
    assert.deepEqual(await chips(page, "tags-all"), [["Homework", null], ["my tag", null], ["planning", null], ["q1", null], ["work", null], ["Work", null]]);
  });

  // filter text, tags shown under All Tags (null: "No tags found."), whether the upper sections show
  const filters = [
    ["WORK", ["Homework", "work", "Work"], false],
    ["or", ["Homework", "work", "Work"], false],
    ["Q", ["q1"], false],
    [" tag", ["my tag"], false],
    ["zzz", null, false],
    ["", ["Homework", "my tag", "planning", "q1", "work", "Work"], true],
  ];
  for (const [text, shown, upper] of filters) {
    test(`the filter ${JSON.stringify(text)} shows ${shown ? shown.join(", ") : "no tag"}`, async () => {
      await setFilter(page, text);
      await page.waitForFunction((want) => {
        const all = document.querySelector('[data-testid="tags-all"]');
        const tags = [...all.querySelectorAll("[data-tag]")].map((c) => c.dataset.tag);
        return JSON.stringify(tags) === want;
      }, JSON.stringify(shown ?? []));
      if (!shown) assert.match(await page.getByTestId("tags-all").textContent(), /No tags found\./);
      assert.deepEqual(await headings(page), upper ? ["Most Used", "Newest Tags", "All Tags"] : ["All Tags"]);
    });
  }

  // tag, the root topics of its view (sorted)
  const views = [
    ["work", ["Chores", "Plans"]],
    ["Work", ["Office"]],
    ["Homework", ["Chores"]],
    ["my tag", ["Spaced"]],
    ["q1", []],
  ];
  for (const [tag, found] of views) {
    test(`choosing ${JSON.stringify(tag)} shows ${found.length ? found.join(", ") : "no map"}, and Back puts it first in Recent Views`, async () => {
      await page.getByTestId("tags-all").locator(`[data-tag="${tag}"]`).click();
      await page.locator('[data-testid="tags-page"][data-view="tag"]').waitFor();
      assert.equal(await where(page), `/tags?tag=${new URLSearchParams({ tag }).toString().slice(4)}`);
      assert.equal(await page.getByTestId("chosen-tag").textContent(), tag);
      if (found.length) {
        await page.waitForFunction((n) => document.querySelectorAll('[data-testid="card-topic"]').length === n, found.length);
        assert.deepEqual((await topics(page)).sort(), found);
      } else {
        await page.getByText("No mind maps with this tag.").waitFor();
      }
      // Every map of the tag in one grid: no page bar.
      assert.equal(await page.getByTestId("pagination-bar").count(), 0);
      await page.getByTestId("tags-back").click();
      await page.locator('[data-testid="tags-page"][data-view="list"]').waitFor();
      assert.equal(await where(page), "/tags");
      await page.waitForFunction((t) => document.querySelector('[data-testid="tags-recent"] [data-tag]')?.dataset.tag === t, tag);
    });
  }

  test("Recent Views holds the chosen tags, the last first, each once", async () => {
    await page.getByTestId("tags-most-used").locator('[data-tag="work"]').click();
    await page.locator('[data-testid="tags-page"][data-view="tag"]').waitFor();
    await page.getByTestId("tags-back").click();
    await page.waitForFunction(() => document.querySelector('[data-testid="tags-recent"] [data-tag]')?.dataset.tag === "work");
    assert.deepEqual(names(await chips(page, "tags-recent")), ["work", "q1", "my tag", "Homework", "Work"]);
    assert.deepEqual(await headings(page), ["Recent Views", "Most Used", "Newest Tags", "All Tags"]);
    // They are kept: the page shown anew reads the same list.
    await go(page, "/maps");
    await page.getByTestId("map-list-page").waitFor();
    await go(page, "/tags");
    await page.getByTestId("tags-recent").waitFor();
    assert.deepEqual(names(await chips(page, "tags-recent")), ["work", "q1", "my tag", "Homework", "Work"]);
  });

  test("arriving with a tag in the address opens its view without recording it; maps in the bin are not listed", async () => {
    await go(page, "/maps");
    await page.getByTestId("map-list-page").waitFor();
    await go(page, "/tags?tag=archive");
    await page.getByText("No mind maps with this tag.").waitFor();
    await go(page, "/tags?tag=planning");
    await waitTopics(page, ["Plans"]);
    await page.getByTestId("tags-back").click();
    await page.getByTestId("tags-recent").waitFor();
    assert.deepEqual(names(await chips(page, "tags-recent")), ["work", "q1", "my tag", "Homework", "Work"]);
  });

  test("a card of the tag view opens the editor with the tag, and Delete takes it out of the grid", async () => {
    await go(page, "/tags?tag=my%20tag");
    await waitTopics(page, ["Spaced"]);
    await page.locator(`[data-map-id="${M5}"] [data-testid="card-preview"]`).click();
    await page.getByTestId("editor-page").waitFor();
    assert.equal(await where(page), `/edit?id=${M5}&tag=my%20tag`);

    await go(page, "/tags?tag=work");
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="card-topic"]').length === 2);
    await openCardMenu(page, M2);
    await pickEntry(page, "Delete");
    await waitTopics(page, ["Plans"]);
    assert.equal(await exists(page, `trash/${M2}`), true);
  });
});

describe("tags page without its database", () => {
  // what keeps the database from opening, the message the line carries
  const faults = [
    ["opening throws", () => (IDBFactory.prototype.open = () => { throw new Error("the database is unavailable"); }), /An error occurred: the database is unavailable/],
    [
      "the stored database is newer than the page's",
      () => {
        const request = indexedDB.open("zentrove-db", 99);
        request.onsuccess = () => request.result.close();
      },
      /An error occurred: .*version/i,
    ],
  ];
  for (const [why, init, message] of faults) {
    test(`an error line instead of the lists when ${why}, in the list and in a tag view`, async () => {
      const { page, errors } = await h.openAt("/tags", { files, init });
      const line = page.getByTestId("tags-error");
      await line.waitFor();
      assert.match(await line.textContent(), message);
      assert.equal(await page.getByTestId("tags-all").count(), 0);
      await go(page, "/tags?tag=work");
      await page.locator('[data-testid="tags-page"][data-view="tag"]').waitFor();
      await line.waitFor();
      assert.match(await line.textContent(), message);
      assert.equal(await page.getByTestId("card-topic").count(), 0);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});
