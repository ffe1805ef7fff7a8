// Card pictures in Chromium on the in-page fake core: the first showing of a map version draws it
// once with a hidden engine and stores "snapshots/<id>_<updatedAt>_v3.jpeg", scaled so that its
// larger side is at most 512 px (never enlarged); a later showing reads the file and builds no engine.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { APPDATA, BLANK, exists, go, idOf, inShell, manyMaps, mapRecord, node, pagesHarnessPerFile, readText } from "./harness.mjs";

const h = pagesHarnessPerFile();

const TALL = idOf(1);
const WIDE = idOf(2);
const SMALL = idOf(3);
const time = (id) => Number(id.split("-")[0]);
const children = (n, topic) => Array.from({ length: n }, (_, i) => node(`${topic}${i}`, `${topic} ${i}`));
// Each level one long topic further out: wider than tall.
const chain = (depth) => (depth === 0 ? [] : [node(`w${depth}`, `A rather long topic at depth ${depth}`, chain(depth - 1))]);
const files = {
  [`maps/${TALL}`]: mapRecord(TALL, time(TALL), node("t", "Tall", children(40, "Item"))),
  [`maps/${WIDE}`]: mapRecord(WIDE, time(WIDE), node("w", "Wide", chain(5))),
  [`maps/${SMALL}`]: mapRecord(SMALL, time(SMALL), node("s", "Small", [], {}), {}),
};
const nameOf = (id, updatedAt = time(id)) => `${id}_${updatedAt}_v3.jpeg`;
const urlOf = (name) => `asset://localhost/${encodeURIComponent(`${APPDATA}/snapshots/${name}`)}`;

/** The stored pictures' names, sorted. */
const stored = (page) =>
  inShell(page, (shell, dir) => (shell.fs.exists(dir) ? shell.fs.readDir(dir).map((e) => e.name).sort() : []), `${APPDATA}/snapshots`);
/** Writes of picture files so far. */
const pictureWrites = (page) => inShell(page, (shell) => shell.calls.filter((c) => c.command === "plugin:fs|write_file" && String(c.args.path).includes("/snapshots/")).length);
/** Per card: its picture's address (or null), whether its spinner shows, and whether its engine host holds anything. */
const cards = (page) =>
  page.locator('[data-testid="map-card"]').evaluateAll((list) =>
    Object.fromEntries(
      list.map((c) => [
        c.dataset.mapId,
        { picture: c.querySelector('[data-testid="card-picture"]')?.getAttribute("src") ?? null, spinner: !!c.querySelector('[data-testid="card-spinner"]'), engine: c.querySelector(".map-card-host").childElementCount > 0 },
      ]),
    ),
  );
/** Waits until every card of the page shows a picture and no spinner. */
const waitPictures = (page) =>
  page.waitForFunction(() => {
    const list = [...document.querySelectorAll('[data-testid="map-card"]')];
    return list.length > 0 && list.every((c) => c.querySelector('[data-testid="card-picture"]') && !c.querySelector('[data-testid="card-spinner"]'));
  });
/** Leaves the list and shows it again. */
async function revisit(page, list = "/maps") {
  await go(page, BLANK);
  await page.getByTestId("map-list-page").waitFor({ state: "detached" });
  await go(page, list);
  await page.getByTestId("map-card").first().waitFor();
}

describe("card pictures", () => {
  let page, errors;
  before(async () => {
    ({ page, errors } = await h.openAt("/tags", { files }));
  });
  after(async () => {
    assert.deepEqual(errors, []);
    await page?.close();
  });

  test("the first showing stores one picture per map version, named by id and save time", async () => {
    // Nothing is made before a card needs it.
    assert.equal(await exists(page, "snapshots"), false);
    await go(page, "/maps");
    await waitPictures(page);
    assert.deepEqual(await stored(page), [TALL, WIDE, SMALL].map((id) => nameOf(id)).sort());
    const shown = await cards(page);
    for (const id of [TALL, WIDE, SMALL]) {
      assert.equal(shown[id].picture, urlOf(nameOf(id)), id);
      // The engine that drew it stays, hidden under the picture, while the card is shown.
      assert.equal(shown[id].engine, true, id);
    }
    const alt = await page.locator(`[data-map-id="${TALL}"] [data-testid="card-picture"]`).getAttribute("alt");
    assert.equal(alt, "Tall");
  });

  // map, what its picture is: the node layer brought to at most 512 px, or left at its own size
  const scales = [
    [TALL, "scaled down, its height 512"],
    [WIDE, "scaled down, its width 512"],
    [SMALL, "at its own size"],
  ];
  for (const [id, expected] of scales) {
    test(`the picture of ${id} is a JPEG ${expected}`, async () => {
      const seen = await page.evaluate(
        async ([id, path]) => {
          const layer = document.querySelector(`[data-map-id="${id}"] .map-card-host .zt-nodes`);
          const bytes = window.__zentroveFakeShell.fs.readFile(path);
          const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/jpeg" }));
          return { w: layer.offsetWidth, h: layer.offsetHeight, head: [bytes[0], bytes[1], bytes[2]], width: bitmap.width, height: bitmap.height };
        },
        [id, `${APPDATA}/snapshots/${nameOf(id)}`],
      );
      assert.deepEqual(seen.head, [0xff, 0xd8, 0xff], "a JPEG");
      const scale = Math.min(1, 512 / Math.max(seen.w, seen.h));
      assert.deepEqual([seen.width, seen.height], [Math.round(seen.w * scale), Math.round(seen.h * scale)], JSON.stringify(seen));
      if (expected.startsWith("scaled")) {
        assert.ok(scale < 1, JSON.stringify(seen));
        assert.equal(Math.max(seen.width, seen.height), 512);
        assert.equal(expected.includes("height") ? seen.height : seen.width, 512);
      } else {
        assert.deepEqual([seen.width, seen.height], [seen.w, seen.h]);
      }
    });
  }

  test("a second visit shows the stored pictures and builds no engine", async () => {
    const writes = await pictureWrites(page);
    await revisit(page);
    await waitPictures(page);
    const shown = await cards(page);
    for (const id of [TALL, WIDE, SMALL]) assert.deepEqual(shown[id], { picture: urlOf(nameOf(id)), spinner: false, engine: false }, id);
    assert.equal(await pictureWrites(page), writes);
    // The picture is in the card's first render: no spinner ever showed on the way.
    assert.equal(await page.locator('[data-testid="card-spinner"]').count(), 0);
  });

  test("a map saved again gets a second picture under its new time; the first stays and the others are reused", async () => {
    const record = JSON.parse(await readText(page, `maps/${SMALL}`));
    const later = time(SMALL) + 10;
    await inShell(
      page,
      (shell, [path, text, indexPath, id, at]) => {
        shell.writeFile(path, text);
        const index = shell.fs.exists(indexPath) ? JSON.parse(shell.readText(indexPath)) : {};
        shell.writeFile(indexPath, JSON.stringify({ ...index, [id]: at }));
      },
      [`${APPDATA}/maps/${SMALL}`, JSON.stringify({ ...record, updatedAt: later, content: { ...record.content, nodeData: { ...record.content.nodeData, topic: "Small, saved again" } } }), `${APPDATA}/.map-updated-at.json`, SMALL, later],
    );
    await revisit(page);
    await waitPictures(page);
    const shown = await cards(page);
    assert.deepEqual(shown[SMALL], { picture: urlOf(nameOf(SMALL, later)), spinner: false, engine: true });
    assert.equal(shown[TALL].engine || shown[WIDE].engine, false);
    assert.deepEqual(await stored(page), [nameOf(TALL), nameOf(WIDE), nameOf(SMALL), nameOf(SMALL, later)].sort());
  });

  test("a map in the recycle bin shows the picture it had in the library", async () => {
    await inShell(
      page,
      (shell, [from, to]) => {
        shell.writeFile(to, shell.readText(from));
        shell.fs.remove(from, false);
      },
      [`${APPDATA}/maps/${TALL}`, `${APPDATA}/trash/${TALL}`],
    );
    await revisit(page, "/recycle-bin");
    await waitPictures(page);
    assert.deepEqual((await cards(page))[TALL], { picture: urlOf(nameOf(TALL)), spinner: false, engine: false });
  });

  test("a picture that cannot be stored leaves the card without one, and the next showing tries again", async () => {
    const record = JSON.parse(await readText(page, `maps/${WIDE}`));
    const later = time(WIDE) + 20;
    await inShell(
      page,
      (shell, [path, text, name]) => {
        shell.writeFile(path, text);
        shell.failNext("plugin:fs|write_file", name, "disk full");
      },
      [`${APPDATA}/maps/${WIDE}`, JSON.stringify({ ...record, updatedAt: later }), nameOf(WIDE, later)],
    );
    const failed = page.waitForEvent("console", (m) => m.type() === "error" && m.text().includes("Failed to make the map's snapshot"));
    await revisit(page);
    await failed;
    await page.waitForFunction((id) => !document.querySelector(`[data-map-id="${id}"] [data-testid="card-spinner"]`), WIDE);
    assert.deepEqual((await cards(page))[WIDE], { picture: null, spinner: false, engine: true });
    assert.equal((await stored(page)).includes(nameOf(WIDE, later)), false);

    await revisit(page);
    await waitPictures(page);
    assert.equal((await cards(page))[WIDE].picture, urlOf(nameOf(WIDE, later)));
    assert.equal((await stored(page)).includes(nameOf(WIDE, later)), true);
  });
});

describe("the picture of a styled map", () => {
  const STYLED = idOf(4);
  const tree = node("r", "Root", [node("a", "A", [node("a1", "A1")]), node("b", "B")]);
  const record = mapRecord(STYLED, time(STYLED), tree);
  const styledFiles = {
    [`maps/${STYLED}`]: { ...record, content: { ...record.content, theme: { name: "Dracula", palette: ["#000000"], cssVar: {} }, meta: { branchStyle: "straight", textColor: "#123456" } } },
  };

  test("is drawn once, in the map's theme, branch style and text colour", async () => {
    const { page, errors } = await h.openAt("/tags", { files: styledFiles });
    try {
      // Every topic element that enters a card's engine is counted: a map drawn twice brings each one twice.
      await page.evaluate(() => {
        window.__topicsAdded = 0;
        new MutationObserver((records) => {
          for (const r of records)
            for (const n of r.addedNodes) if (n instanceof Element && n.closest(".map-card-host")) window.__topicsAdded += (n.matches(".zt-tpc") ? 1 : 0) + n.querySelectorAll(".zt-tpc").length;
        }).observe(document, { childList: true, subtree: true });
      });
      await go(page, "/maps");
      await waitPictures(page);
      const look = await page.evaluate((id) => {
        const host = document.querySelector(`[data-map-id="${id}"] .map-card-host`);
        const container = host.querySelector(".map-container");
        const a1 = [...host.querySelectorAll(".zt-tpc")].find((t) => t.textContent === "A1");
        return { attr: container.getAttribute("data-branch-style"), color: getComputedStyle(a1).color, topics: host.querySelectorAll(".zt-tpc").length, added: window.__topicsAdded };
      }, STYLED);
      assert.deepEqual(look, { attr: "straight", color: "rgb(18, 52, 86)", topics: 4, added: 4 });
      assert.deepEqual(await stored(page), [nameOf(STYLED)]);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
});

describe("a page of maps without pictures", () => {
  test("draws its pictures one at a time, the cards on screen first, the smaller maps first", async () => {
    // "Map i" has i topics below its root; the newest, largest, come first on the page.
    const files = Object.fromEntries(Object.entries(manyMaps(12)).map(([name, record], k) => [name, { ...record, content: { ...record.content, nodeData: { ...record.content.nodeData, children: children(k + 1, "Item") } } }]));
    const { page, errors } = await h.openAt("/tags", { files });
    try {
      // Only the first row of cards is on screen.
      await page.setViewportSize({ width: 1280, height: 260 });
      // At every change of the page: how many cards have an engine but no picture yet, and which
      // cards have shown their picture, in order.
      await page.evaluate(() => {
        window.__drawing = 0;
        window.__shown = [];
        new MutationObserver(() => {
          const list = [...document.querySelectorAll('[data-testid="map-card"]')];
          const now = list.filter((c) => c.querySelector(".map-card-host").childElementCount > 0 && !c.querySelector('[data-testid="card-picture"]')).length;
          window.__drawing = Math.max(window.__drawing, now);
          for (const c of list) if (c.querySelector('[data-testid="card-picture"]') && !window.__shown.includes(c.dataset.mapId)) window.__shown.push(c.dataset.mapId);
        }).observe(document, { childList: true, subtree: true });
      });
      await go(page, "/maps");
      await page.getByTestId("map-card").first().waitFor();
      const onScreen = await page.locator('[data-testid="map-card"]').evaluateAll((list) =>
        list.filter((c) => {
          const r = c.querySelector('[data-testid="card-preview"]').getBoundingClientRect();
          return r.bottom > 0 && r.top < innerHeight;
        }).map((c) => c.dataset.mapId),
      );
      await waitPictures(page);
      const order = await page.evaluate(() => window.__shown);
      assert.ok(onScreen.length > 0 && onScreen.length < 12, onScreen.join(" "));
      assert.equal(order.length, 12);
      assert.equal((await stored(page)).length, 12);
      assert.deepEqual(order.slice(0, onScreen.length).sort(), [...onScreen].sort());
      const ids = Array.from({ length: 12 }, (_, k) => idOf(k + 1));
      const bySize = (list) => [...list].sort((a, b) => ids.indexOf(a) - ids.indexOf(b));
      assert.deepEqual(order, [...bySize(onScreen), ...bySize(ids.filter((id) => !onScreen.includes(id)))]);
      assert.equal(await page.evaluate(() => window.__drawing), 1);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
});

describe("leaving the library while a large map's picture is being made", () => {
  const BIG = idOf(5);
  // About 1,500 topics: its picture takes the page seconds of slices.
  const big = node("b", "Big", Array.from({ length: 30 }, (_, i) => node(`b${i}`, `Branch ${i}`, children(50, `Leaf ${i}.`))));
  const bigFiles = { [`maps/${BIG}`]: mapRecord(BIG, time(BIG), big) };

  // Counts the page's picture work: style reads of a card's elements (or of elements a card had),
  // the picture's canvas draws and encodings.
  const countWork = () => {
    window.__work = { styles: 0, canvas: 0 };
    const read = window.getComputedStyle.bind(window);
    window.getComputedStyle = (el, pseudo) => {
      if (!el.isConnected || el.closest(".map-card-host")) window.__work.styles += 1;
      return read(el, pseudo);
    };
    const draw = CanvasRenderingContext2D.prototype.drawImage;
    CanvasRenderingContext2D.prototype.drawImage = function (...args) {
      window.__work.canvas += 1;
      return draw.apply(this, args);
    };
    const encode = HTMLCanvasElement.prototype.toBlob;
    HTMLCanvasElement.prototype.toBlob = function (...args) {
      window.__work.canvas += 1;
      return encode.apply(this, args);
    };
  };
  const work = (page) => page.evaluate(() => ({ ...window.__work }));
  const settle = (page, ms) => page.evaluate((ms) => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, ms)))), ms);

  // when the list is left: what has begun by then
  const moments = [
    ["as soon as its card waits for its picture", () => document.querySelector('[data-testid="card-spinner"]') !== null],
    ["in the middle of the style copy", () => window.__work.styles > 300],
  ];
  for (const [moment, reached] of moments) {
    test(`${moment}: no picture work goes on, and the picture is made at the next visit`, async () => {
      const { page, errors } = await h.openAt("/tags", { files: bigFiles, init: countWork });
      try {
        await go(page, "/maps");
        await page.waitForFunction(reached, null, { polling: 1 });
        await go(page, BLANK);
        await page.getByTestId("map-list-page").waitFor({ state: "detached" });
        // The card's clean-up runs with the page's next effects.
        await settle(page, 50);
        const left = await work(page);
        await settle(page, 1500);
        assert.deepEqual(await work(page), left, "work after leaving");
        assert.deepEqual(await stored(page), []);

        await go(page, "/maps");
        await page.getByTestId("map-card").first().waitFor();
        await waitPictures(page);
        assert.deepEqual(await stored(page), [nameOf(BIG)]);
        assert.equal((await cards(page))[BIG].picture, urlOf(nameOf(BIG)));
        assert.deepEqual(errors, []);
      } finally {
        await page.close();
      }
    });
  }
});
