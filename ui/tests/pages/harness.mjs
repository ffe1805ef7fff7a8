// The library pages in Chromium on the in-page fake core: one development build and one browser
// per test file, a page per data folder whose in-memory files are seeded with map files.

import { builtInterfacePerFile, openFakeCorePage } from "../builtInterface.mjs";
import { APPDATA, quietStorage } from "../editor/harness.mjs";

export { APPDATA, quietStorage };

/** One harness for the whole test file: started before its first test, closed after its last. */
export function pagesHarnessPerFile() {
  const ui = builtInterfacePerFile({ viewport: { width: 1280, height: 900 } });

  /**
   * A new page on the fake core seeded with `files` (path under the data folder → record or text),
   * opened at `path`. `fake` adds options of the fake core, `init` runs in the page before its scripts,
   * `prepare(page)` before the page is first loaded (routes, listeners).
   */
  async function openAt(path, { files = {}, fake = {}, storage = quietStorage, init, prepare } = {}) {
    const { browser, base } = ui;
    const seeded = {};
    for (const [name, value] of Object.entries(files)) seeded[`${APPDATA}/${name}`] = typeof value === "string" ? value : JSON.stringify(value, null, 2);
    const { page, errors } = await openFakeCorePage(browser, { ...fake, files: { ...seeded, ...(fake.files ?? {}) } }, storage);
    if (init) await page.addInitScript(init);
    if (prepare) await prepare(page);
    await page.goto(`${base}${path}`);
    await page.getByTestId("dashboard").or(page.getByTestId("read-only-viewer")).first().waitFor();
    return { page, errors };
  }

  return {
    get base() {
      return ui.base;
    },
    openAt,
  };
}

/**
 * Replaces the data folder's maps, bin, pictures of maps and index with `files` (as `openAt` takes
 * them), so one page serves several data sets; the page should show no list meanwhile.
 */
export const reseed = (page, files) =>
  page.evaluate(
    ([root, seed]) => {
      const shell = window.__zentroveFakeShell;
      for (const dir of ["maps", "trash", "images"]) {
        if (shell.fs.exists(`${root}/${dir}`)) shell.fs.remove(`${root}/${dir}`, true);
        shell.fs.mkdir(`${root}/${dir}`, true);
      }
      if (shell.fs.exists(`${root}/.map-updated-at.json`)) shell.fs.remove(`${root}/.map-updated-at.json`);
      for (const [name, text] of Object.entries(seed)) shell.writeFile(`${root}/${name}`, text);
    },
    [APPDATA, Object.fromEntries(Object.entries(files).map(([name, value]) => [name, typeof value === "string" ? value : JSON.stringify(value, null, 2)]))],
  );

/** A map file record as the library stores it. */
export function mapRecord(id, updatedAt, root, extra = {}) {
  return { id, content: { nodeData: root, arrows: [], summaries: [], direction: 2 }, createdAt: updatedAt - 100, updatedAt, ...extra };
}

/** A node of a fixture tree. */
export const node = (id, topic, children = [], extra = {}) => ({ id, topic, ...(children.length ? { children } : {}), ...extra });

/** The id of the i-th fixture map: a save time `1765000000000 + i` and a hex tail. */
export const idOf = (i) => `${1765000000000 + i}-${(0xa0000000 + i).toString(16)}`;

/** `count` maps "Map 1" … "Map count", saved in that order (so "Map count" is the newest). */
export function manyMaps(count) {
  const files = {};
  for (let i = 1; i <= count; i++) files[`maps/${idOf(i)}`] = mapRecord(idOf(i), 1765000000000 + i, node(`r${i}`, `Map ${i}`));
  return files;
}

/**
 * `files` with a stored card picture for every map record among them, so that their cards draw no
 * engine (the bytes are a stand-in: the tests read the picture's address, not its pixels).
 */
export function withPictures(files) {
  const out = { ...files };
  for (const value of Object.values(files)) {
    if (typeof value === "object" && value?.id && Number.isFinite(value.updatedAt)) out[`snapshots/${value.id}_${value.updatedAt}_v3.jpeg`] = "jpeg";
  }
  return out;
}

/** A dashboard address that shows no page: leaving a list through it unmounts the list. */
export const BLANK = "/blank";

/** Goes to `to` inside the page, as a link of the page does (the fake core and its files stay). */
export const go = (page, to) =>
  page.evaluate((path) => {
    history.pushState({}, "", path);
    dispatchEvent(new PopStateEvent("popstate"));
  }, to);

/** The page's path and query. */
export const where = (page) => page.evaluate(() => location.pathname + location.search);

/** The root topics of the cards shown, in order. */
export const topics = (page) => page.getByTestId("card-topic").allTextContents();

/** Waits until the cards shown have exactly these topics. */
export async function waitTopics(page, expected) {
  await page.waitForFunction(
    (want) => JSON.stringify([...document.querySelectorAll('[data-testid="card-topic"]')].map((e) => e.textContent)) === want,
    JSON.stringify(expected),
  );
}

/** Calls `fn(shell, arg)` in the page with its fake core. */
export const inShell = (page, fn, arg) =>
  page.evaluate(([f, a]) => new Function("shell", "a", `return (${f})(shell, a)`)(window.__zentroveFakeShell, a), [String(fn), arg]);

/** Whether a file exists under the data folder of the page's fake core. */
export const exists = (page, name) => inShell(page, (shell, p) => shell.fs.exists(p), `${APPDATA}/${name}`);
/** A file under the data folder as text. */
export const readText = (page, name) => inShell(page, (shell, p) => shell.readText(p), `${APPDATA}/${name}`);

/** Opens the menu of the card of `mapId`; answers its entries' texts. */
export async function openCardMenu(page, mapId) {
  await page.locator(`[data-map-id="${mapId}"] [data-testid="card-menu"]`).click();
  const menu = page.getByRole("menu");
  await menu.waitFor();
  return menu.getByRole("menuitem").allTextContents();
}

/** Picks the entry `text` of the open card menu. */
export async function pickEntry(page, text) {
  await page.getByRole("menu").getByRole("menuitem", { name: text, exact: true }).click();
  await page.getByRole("menu").waitFor({ state: "detached" });
}

/** Marks the toasts shown so far as seen: `waitToast` then waits for a new one. */
export const markToasts = (page) => page.evaluate(() => document.querySelectorAll("[data-sonner-toast]").forEach((t) => (t.dataset.seen = "1")));

/**
 * Waits for a toast not seen before that contains `text`, marks it seen and answers its text, so a
 * toast of an earlier step still on screen never answers for a later one.
 */
export async function waitToast(page, text) {
  const toast = page.locator("[data-sonner-toast]:not([data-seen])").filter({ hasText: text }).first();
  await toast.waitFor();
  return toast.evaluate((t) => {
    t.dataset.seen = "1";
    return t.textContent;
  });
}
