// The built interface in Chromium on the in-page fake core, for the editor's browser tests: one
// development build and one browser per test file, a page per test with its own fake core.

import { builtInterfacePerFile, openFakeCorePage, startBuiltInterface } from "../builtInterface.mjs";

/** The fake core's application data folder. */
export const APPDATA = "/home/tester/.local/share/com.halvern.zentrove";

/** The shortcuts dialog, the first-use tutorial and the onboarding already seen: nothing opens over the map by itself. */
export const seenIntroductions = {
  "zentrove-editor-state": JSON.stringify({ state: { hasSeenShortcutsDialog: true }, version: 0 }),
  "zentrove-has-seen-tutorial": "true",
  hasSeenOnboarding: "true",
};

/** English settings and the introductions already seen, so tests start on a quiet editor. */
export const quietStorage = {
  "user-settings": JSON.stringify({ state: { language: "en" }, version: 0 }),
  "zentrove-ui-theme": "light",
  ...seenIntroductions,
};

// The editor's window size; a test may ask for another pixel density.
const editorView = ({ deviceScaleFactor } = {}) => ({ viewport: { width: 1200, height: 800 }, deviceScaleFactor });

/** The editor's page openers over a started interface (its `browser` and `base` read at each call). */
function editorPages(ui) {
  /** A new page on the fake core with these options and web-storage entries. */
  function openPage(fake = {}, storage = quietStorage) {
    return openFakeCorePage(ui.browser, fake, storage, { once: true });
  }

  /** Opens the editor on a map id and waits until its map is loaded. */
  async function openEditor(mapId, fake = {}, storage = quietStorage, query = "") {
    const { page, errors } = await openPage(fake, storage);
    await page.goto(`${ui.base}/edit?id=${encodeURIComponent(mapId)}${query}`);
    await waitReady(page);
    return { page, errors };
  }

  return { openPage, openEditor };
}

/** Builds the interface, serves it on loopback and starts Chromium. */
export async function startEditorHarness(options) {
  const ui = await startBuiltInterface(editorView(options));
  return { ...ui, ...editorPages(ui) };
}

/** One harness for the whole test file: started before its first test, closed after its last. */
export function editorHarnessPerFile(options) {
  const ui = builtInterfacePerFile(editorView(options));
  return Object.assign(ui, editorPages(ui));
}

/** The fake core's options holding the one map `id` with `nodeData`. */
export const withMapFile = (id, nodeData, extra = {}) => ({ files: { [`${APPDATA}/maps/${id}`]: mapFile(id, nodeData, extra) } });

/** Selects the node `id` in the open editor's engine. */
export const selectNode = (page, id) => page.evaluate((i) => { const zt = window.__zentroveEditor.getState().zti; zt.selectNode(zt.findEle(i)); }, id);
/** Waits until the editor's current node has `topic`. */
export const waitSelected = (page, topic) => page.waitForFunction((t) => window.__zentroveEditor.getState().currentNode?.topic === t, topic);
/** The node `id` as the map file would store it. */
export const nodeOf = (page, id) => page.evaluate((i) => { const zt = window.__zentroveEditor.getState().zti; return JSON.parse(zt.stringifyData(zt.findEle(i).nodeObj)); }, id);
export const isUnsaved = (page) => page.evaluate(() => window.__zentroveEditor.getState().isUnsaved);
export const setUnsaved = (page, v) => page.evaluate((x) => window.__zentroveEditor.getState().setIsUnsaved(x), v);
/** Waits for a toast that contains `text`. */
export const waitToast = (page, text) => page.locator("[data-sonner-toast]").filter({ hasText: text }).first().waitFor();

/** Waits until the editor store says the map is loaded. */
export async function waitReady(page) {
  await page.waitForFunction(() => document.querySelector("#map .map-container") && document.querySelector("#map zt-root, #map .zt-tpc"));
  await page.waitForFunction(() => window.__zentroveEditor?.getState().isZtiReady === true);
}

/** A map file record as the library writes it. */
export function mapFile(id, nodeData, extra = {}) {
  return JSON.stringify({ id, createdAt: 1700000000000, updatedAt: 1700000000000, content: { nodeData, arrows: [], summaries: [], direction: 2, ...extra } }, null, 2);
}

/** A node of a fixture tree. */
export const node = (id, topic, children = [], extra = {}) => ({ id, topic, children, ...extra });
