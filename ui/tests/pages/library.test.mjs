// The library and the recycle bin in Chromium on the in-page fake core: the page bar's items for
// page counts and current pages, the `page` query, and each card kind's menu with what its
// entries do to the files.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { APPDATA, exists, go, idOf, inShell, manyMaps, mapRecord, node, openCardMenu, pagesHarnessPerFile, pickEntry, readText, reseed, topics, BLANK, withPictures, waitToast, waitTopics, where } from "./harness.mjs";

const h = pagesHarnessPerFile();

/** The page bar as text ("‹ 1 2 … 10 ›", the current page in brackets), or "" when there is none. */
const bar = (page) =>
  page.evaluate(() => {
    const nav = document.querySelector('[data-testid="pagination-bar"] nav');
    if (!nav) return "";
    const items = [...nav.querySelectorAll("li")].map((li) => {
      if (li.querySelector("[data-ellipsis]")) return "…";
      const b = li.querySelector("button");
      return b.getAttribute("aria-current") === "page" ? `[${b.textContent}]` : b.textContent;
    });
    const edge = (label) => (nav.querySelector(`[aria-label="${label}"]`).disabled ? "-" : label === "Go to previous page" ? "‹" : "›");
    return [edge("Go to previous page"), ...items, edge("Go to next page")].join(" ");
  });

/** Goes to `to` (through an empty page, so no card of before is left) and waits for its first card. */
async function show(page, to, firstTopic) {
  await go(page, BLANK);
  await page.getByTestId("map-list-page").waitFor({ state: "detached" });
  await go(page, to);
  await page.waitForFunction((t) => document.querySelector('[data-testid="card-topic"]')?.textContent === t, firstTopic);
}

describe("the page bar", () => {
  let page, errors;
  before(async () => {
    ({ page, errors } = await h.openAt(BLANK));
  });
  after(async () => {
    assert.deepEqual(errors, []);
    await page?.close();
  });

  // Pages of 12 maps, newest first: page p starts with map `count - 12 (p - 1)`.
  const first = (count, p) => `Map ${count - 12 * (p - 1)}`;

  const cases = [
    // maps, address, expected bar
    [120, "/maps", "- [1] 2 … 10 ›"],
    [120, "/maps?page=3", "‹ 1 2 [3] 4 … 10 ›"],
    [120, "/maps?page=4", "‹ 1 … 3 [4] 5 … 10 ›"],
    [120, "/maps?page=5", "‹ 1 … 4 [5] 6 … 10 ›"],
    [120, "/maps?page=8", "‹ 1 … 7 [8] 9 10 ›"],
    [120, "/maps?page=10", "‹ 1 … 9 [10] -"],
    [60, "/maps?page=4", "‹ 1 … 3 [4] 5 ›"],
    [60, "/maps?page=2", "‹ 1 [2] 3 … 5 ›"],
    [48, "/maps?page=3", "‹ 1 2 [3] 4 ›"],
    [36, "/maps?page=2", "‹ 1 [2] 3 ›"],
    [13, "/maps", "- [1] 2 ›"],
    [13, "/maps?page=2", "‹ 1 [2] -"],
  ];
  const byCount = new Map();
  for (const row of cases) byCount.set(row[0], [...(byCount.get(row[0]) ?? []), row]);

  for (const [count, rows] of byCount) {
    test(`${count} maps: ${rows.map(([, to]) => to).join(", ")}`, async () => {
      await go(page, BLANK);
      await reseed(page, withPictures(manyMaps(count)));
      for (const [, to, expected] of rows) {
        const p = Number(new URL(to, "http://x").searchParams.get("page") ?? 1);
        await show(page, to, first(count, p));
        assert.equal(await bar(page), expected, to);
        assert.equal((await topics(page)).length, Math.min(12, count - 12 * (p - 1)), to);
      }
    });
  }

  test("one page of maps has no bar, and an empty library neither", async () => {
    await go(page, BLANK);
    await reseed(page, withPictures(manyMaps(12)));
    await show(page, "/maps", "Map 12");
    await waitTopics(page, Array.from({ length: 12 }, (_, i) => `Map ${12 - i}`));
    assert.equal(await bar(page), "");
    await go(page, BLANK);
    await reseed(page, {});
    await go(page, "/maps");
    await page.getByTestId("create-new-tile").waitFor();
    assert.equal(await bar(page), "");
  });

  test("a page query that is not a positive whole number shows page 1; one past the end steps back to the last page", async () => {
    await go(page, BLANK);
    await reseed(page, withPictures(manyMaps(40)));
    for (const query of ["0", "-3", "abc", "1.5", "", "1e3", "+2", "0x2", "2abc", " "]) {
      await show(page, `/maps?page=${encodeURIComponent(query)}`, "Map 40");
      assert.equal(await bar(page), "- [1] 2 … 4 ›", `page=${query}`);
    }
    // Four pages: page 7 steps back one page at a time to page 4.
    await show(page, "/maps?page=7", "Map 4");
    assert.equal(await where(page), "/maps?page=4");
    assert.equal(await bar(page), "‹ 1 … 3 [4] -");
  });

  test("the bar's buttons set the page in the address and keep the other parameters", async () => {
    await go(page, BLANK);
    await reseed(page, withPictures(manyMaps(40)));
    await show(page, "/maps?x=1", "Map 40");
    const nav = page.getByTestId("pagination-bar");
    const firstIs = (t) => page.waitForFunction((x) => document.querySelector('[data-testid="card-topic"]')?.textContent === x, t);
    await nav.getByLabel("Go to next page").click();
    await firstIs("Map 28");
    assert.equal(await where(page), "/maps?x=1&page=2");
    await nav.getByRole("button", { name: "4", exact: true }).click();
    await firstIs("Map 4");
    assert.equal(await where(page), "/maps?x=1&page=4");
    assert.equal(await nav.getByLabel("Go to next page").isDisabled(), true);
    await nav.getByLabel("Go to previous page").click();
    await firstIs("Map 16");
    assert.equal(await where(page), "/maps?x=1&page=3");
    await nav.getByRole("button", { name: "1", exact: true }).click();
    await firstIs("Map 40");
    assert.equal(await where(page), "/maps?x=1");
    assert.equal(await nav.getByLabel("Go to previous page").isDisabled(), true);
    // Every page change was a history entry of its own.
    await page.goBack();
    await firstIs("Map 16");
    assert.equal(await where(page), "/maps?x=1&page=3");
  });
  test("emptying the bin while its page 3 is shown ends on page 1 with No Data; Cancel leaves it as it was", async () => {
    await go(page, BLANK);
    const binned = Object.fromEntries(Object.entries(manyMaps(30)).map(([name, record]) => [name.replace(/^maps\//, "trash/"), record]));
    await reseed(page, withPictures(binned));
    await show(page, "/recycle-bin?page=3", "Map 6");
    assert.equal(await bar(page), "‹ 1 2 [3] -");
    const dialog = page.getByTestId("clear-recycle-bin-dialog");
    await page.getByTestId("empty-recycle-bin").click();
    assert.match(await dialog.textContent(), /Confirm Deletion.*Are you sure you want to clear the recycle bin\? This action cannot be undone\./s);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal((await topics(page)).length, 6);
    assert.equal(await exists(page, `trash/${idOf(30)}`), true);

    await page.getByTestId("empty-recycle-bin").click();
    await page.getByTestId("clear-recycle-bin-confirm").click();
    await page.getByText("No Data").waitFor();
    assert.equal(await where(page), "/recycle-bin");
    assert.equal(await bar(page), "");
    assert.deepEqual(await inShell(page, (shell, dir) => shell.fs.readDir(dir), `${APPDATA}/trash`), []);
    // The pictures stay: the same maps restored later show them again.
    assert.equal(await exists(page, `snapshots/${idOf(30)}_${1765000000030}_v3.jpeg`), true);
  });
});

describe("card menus", () => {
  const [MAP, DELETED, FAILING, RESTORED, PURGED] = [1, 2, 3, 4, 5].map(idOf);
  const BROKEN_TEXT = '{ "id": "broken-map", "content": ';
  const files = {
    [`maps/${MAP}`]: mapRecord(MAP, 1765000000005, node("r", "Root", [node("a", "Child A", [node("a1", "Grandchild")]), node("b", "Child B")])),
    [`maps/${DELETED}`]: mapRecord(DELETED, 1765000000004, node("r", "To delete")),
    [`maps/${FAILING}`]: mapRecord(FAILING, 1765000000003, node("r", "Stays")),
    "maps/broken-map": BROKEN_TEXT,
    // Parses, but holds no map.
    "maps/no-root": JSON.stringify({ id: "no-root", content: {} }),
    [`trash/${RESTORED}`]: mapRecord(RESTORED, 1765000000002, node("t", "To restore")),
    [`trash/${PURGED}`]: mapRecord(PURGED, 1765000000001, node("t", "To purge")),
    "trash/broken-restored": "{ not json",
    "trash/broken-purged": "{ not json either",
    [`images/${RESTORED}/pic.png`]: "png-bytes",
    [`images/${PURGED}/pic.png`]: "png-bytes",
  };
  let page, errors;
  before(async () => {
    ({ page, errors } = await h.openAt("/maps", { files }));
  });
  after(async () => {
    assert.deepEqual(errors, []);
    await page?.close();
  });

  // card kind, list, card id, menu entries
  const menus = [
    ["map", "/maps", MAP, ["Delete", "Share", "Copy Plaintext"]],
    ["damaged", "/maps", "broken-map", ["Delete"]],
    ["holds no map", "/maps", "no-root", ["Delete"]],
    ["map", "/recycle-bin", RESTORED, ["Restore", "Delete permanently"]],
    ["damaged", "/recycle-bin", "broken-restored", ["Restore", "Delete permanently"]],
  ];

  for (const [kind, list, id, entries] of menus) {
    test(`a ${kind} card in ${list} offers ${entries.join(", ")}`, async () => {
      await go(page, list);
      await page.locator(`[data-map-id="${id}"]`).waitFor();
      assert.deepEqual(await openCardMenu(page, id), entries);
      await page.keyboard.press("Escape");
      await page.getByRole("menu").waitFor({ state: "detached" });
    });
  }

  test("a damaged card's preview opens nothing; a map card opens the editor, a trashed one the viewer", async () => {
    await go(page, "/maps");
    await page.locator('[data-map-id="no-root"]').waitFor();
    assert.match(await page.locator('[data-map-id="broken-map"]').textContent(), /Data Corrupted.*Cannot preview.*broken-map.*Error: /s);
    assert.match(await page.locator('[data-map-id="no-root"]').textContent(), /Error: no mind map data/);
    await page.locator('[data-map-id="broken-map"]').click({ position: { x: 40, y: 60 } });
    await page.locator('[data-map-id="no-root"]').click({ position: { x: 40, y: 60 } });
    assert.equal(await where(page), "/maps");
    await page.locator(`[data-map-id="${MAP}"] [data-testid="card-preview"]`).click();
    await page.getByTestId("editor-page").waitFor();
    assert.equal(await where(page), `/edit?id=${MAP}`);
    await go(page, "/recycle-bin");
    await page.locator(`[data-map-id="${RESTORED}"] [data-testid="card-preview"]`).click();
    await page.getByTestId("read-only-viewer").waitFor();
    assert.equal(await where(page), `/trash?id=${RESTORED}`);
  });

  test("a card opens by keyboard: Tab goes from its menu to its preview, never into the map drawn for its picture, and Enter opens it", async () => {
    await go(page, "/maps");
    await page.locator(`[data-map-id="${MAP}"] [data-testid="card-menu"]`).focus();
    await page.keyboard.press("Tab");
    const focused = () => page.evaluate(() => ({ testid: document.activeElement?.getAttribute("data-testid"), inHost: !!document.activeElement?.closest(".map-card-host") }));
    assert.deepEqual(await focused(), { testid: "card-preview", inHost: false });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Root");
    await page.keyboard.press("Enter");
    await page.getByTestId("editor-page").waitFor();
    assert.equal(await where(page), `/edit?id=${MAP}`);
  });

  test("the trash viewer shows the map read-only, offers no Save locally, and Back returns to the bin", async () => {
    await go(page, "/recycle-bin");
    await page.locator(`[data-map-id="${RESTORED}"] [data-testid="card-preview"]`).click();
    await page.locator('[data-testid="read-only-viewer"][data-ready="true"]').waitFor();
    const shown = () => page.locator("#map .zt-tpc").allTextContents();
    assert.deepEqual(await shown(), ["To restore"]);
    assert.equal(await page.getByTestId("viewer-save-locally").count(), 0);
    const topic = page.locator("#map .zt-tpc").first();
    await topic.click();
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Delete");
    await topic.dblclick();
    assert.equal(await page.locator("#map [contenteditable=true]").count(), 0);
    assert.deepEqual(await shown(), ["To restore"]);
    // Its outline is read-only too, inside the interface's scroll area.
    await page.getByTestId("viewer-toggle").click();
    const row = page.locator('[data-testid="viewer-outline"] .outliner-scroll-area [data-radix-scroll-area-viewport] .outline-item-topic');
    await row.first().waitFor();
    assert.deepEqual(await row.allTextContents(), ["To restore"]);
    assert.equal(await row.first().getAttribute("contenteditable"), null);
    await page.getByTestId("viewer-toggle").click();
    await page.getByTestId("viewer-outline").waitFor({ state: "detached" });
    await page.getByTestId("viewer-back").click();
    await page.locator(`[data-map-id="${RESTORED}"]`).waitFor();
    assert.equal(await where(page), "/recycle-bin");
    // A file gone meanwhile shows the placeholder.
    await go(page, "/trash?id=gone-meanwhile");
    await page.locator('[data-testid="read-only-viewer"][data-ready="true"]').waitFor();
    assert.deepEqual(await shown(), ["New Mind Map"]);
  });

  test("Copy Plaintext puts the indented map on the clipboard; Share opens the dialog for that map", async () => {
    await go(page, "/maps");
    await openCardMenu(page, MAP);
    await pickEntry(page, "Copy Plaintext");
    await waitToast(page, "Copied as Plaintext");
    assert.equal(await inShell(page, (shell) => shell.clipboard), "- Root\n  - Child A\n    - Grandchild\n  - Child B\n");
    await openCardMenu(page, MAP);
    await pickEntry(page, "Share");
    const dialog = page.getByTestId("share-dialog");
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /Share Notice.*You are about to share this mind map to/s);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    // Neither the menu nor the dialog passed its click on to the card under it.
    assert.equal(await where(page), "/maps");
  });

  // card id, list, entry, what the files hold afterwards (exists, or the text)
  const effects = [
    [DELETED, "/maps", "Delete", { [`maps/${DELETED}`]: false, [`trash/${DELETED}`]: true }],
    ["broken-map", "/maps", "Delete", { "maps/broken-map": false, "trash/broken-map": BROKEN_TEXT }],
    [RESTORED, "/recycle-bin", "Restore", { [`trash/${RESTORED}`]: false, [`maps/${RESTORED}`]: true, [`images/${RESTORED}/pic.png`]: true }],
    [PURGED, "/recycle-bin", "Delete permanently", { [`trash/${PURGED}`]: false, [`maps/${PURGED}`]: false, [`images/${PURGED}`]: false }],
    ["broken-restored", "/recycle-bin", "Restore", { "trash/broken-restored": false, "maps/broken-restored": "{ not json" }],
    ["broken-purged", "/recycle-bin", "Delete permanently", { "trash/broken-purged": false, "maps/broken-purged": false }],
  ];

  for (const [id, list, entry, want] of effects) {
    test(`${entry} on ${id} in ${list} acts at once and the list reloads without it`, async () => {
      await go(page, list);
      await page.locator(`[data-map-id="${id}"]`).waitFor();
      const others = (await page.locator("[data-map-id]").evaluateAll((cards) => cards.map((c) => c.dataset.mapId))).filter((x) => x !== id);
      await openCardMenu(page, id);
      await pickEntry(page, entry);
      await page.locator(`[data-map-id="${id}"]`).waitFor({ state: "detached" });
      for (const [name, value] of Object.entries(want)) {
        if (typeof value === "string") assert.equal(await readText(page, name), value, name);
        else assert.equal(await exists(page, name), value, name);
      }
      assert.deepEqual(await page.locator("[data-map-id]").evaluateAll((cards) => cards.map((c) => c.dataset.mapId)), others);
      // Nothing asked for a confirmation.
      assert.equal(await page.getByRole("alertdialog").count(), 0);
    });
  }

  test("a restored map and a restored damaged file are back in the library", async () => {
    await go(page, "/maps");
    await page.locator(`[data-map-id="${RESTORED}"]`).waitFor();
    assert.match(await page.locator('[data-map-id="broken-restored"]').textContent(), /Data Corrupted/);
  });

  test("a failing action leaves the card and shows no message", async () => {
    await go(page, "/maps");
    await page.locator(`[data-map-id="${FAILING}"]`).waitFor();
    // The move into the bin renames the file, or copies it where a rename cannot work: both fail.
    await inShell(page, (shell, id) => {
      shell.failNext("plugin:fs|rename", `trash/${id}`, "permission denied");
      shell.failNext("plugin:fs|write_file", `trash/${id}`, "permission denied");
    }, FAILING);
    const failed = page.waitForEvent("console", (m) => m.type() === "error" && m.text().includes("Card action moveToTrash failed"));
    const listings = () => inShell(page, (shell) => shell.calls.filter((c) => c.command === "plugin:fs|read_dir" && String(c.args.path).endsWith("/maps")).length);
    const before = await listings();
    await openCardMenu(page, FAILING);
    await pickEntry(page, "Delete");
    await failed;
    // The failure is logged and onDone is not called: the list was not read again.
    assert.equal(await listings(), before);
    assert.equal(await exists(page, `maps/${FAILING}`), true);
    assert.equal(await exists(page, `trash/${FAILING}`), false);
    assert.ok((await topics(page)).includes("Stays"));
    assert.equal(await page.locator("[data-sonner-toast]", { hasText: "permission denied" }).count(), 0);
  });
});
