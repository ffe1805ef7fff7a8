import { describe, expect, it } from "vitest";
import { en } from "./en";
import { languages, localeTables, localeTrees } from "./index";

const namespaces = [
  "common", "aiDialog", "mindmap", "nodeMenu", "arrowSettings", "generalNodeSettings", "imageSelector", "tools",
  "contextMenu", "dialog", "operation", "menu", "shortcuts", "settings", "auth", "error", "import", "search",
  "success", "export", "outliner", "onboarding",
];
const namespaceSizes: Record<string, number> = {
  common: 36, aiDialog: 4, mindmap: 33, nodeMenu: 32, arrowSettings: 10, generalNodeSettings: 9, imageSelector: 22,
  tools: 9, contextMenu: 1, dialog: 9, operation: 16, menu: 9, shortcuts: 24, settings: 149, auth: 5, error: 8,
  import: 9, search: 2, success: 2, export: 2, outliner: 6, onboarding: 20,
};
const placeholders: Record<string, string[]> = {
  "shortcuts.hint": ["{{key}}"],
  "import.batchImportSuccess": ["{{count}}"],
  "import.batchImportPartialSuccess": ["{{success}}", "{{fail}}"],
  "search.results": ["{{current}}", "{{total}}"],
  "settings.ai.topicGone": ["{{topic}}"],
  "settings.fonts.importSuccess": ["{{name}}"],
  "settings.fonts.importNotAFont": ["{{name}}"],
  "settings.s3.stateNotSaved": ["{{reason}}"],
  "settings.s3.stateUnwritable": ["{{reason}}"],
  "settings.storage.migrateMessage": ["{{path}}"],
};
const themeNames = ["Latte", "Dark", "BW", "Dopamine", "Dracula", "Horizon", "Tokyo Night", "Rosé Pine Dawn"];
const s3Actions = ["upload", "download", "delete", "scanning_local", "scanning_remote", "computing_diff", "local_delete"];
const found = (text: string) => (text.match(/\{\{[^{}]*\}\}/g) ?? []).sort();
const enKeys = Object.keys(en);

describe("the English table", () => {
  it("holds the 417 reference keys in namespace order", () => {
    expect(enKeys).toHaveLength(417);
    const order = [...new Set(enKeys.map((k) => k.split(".")[0]))];
    expect(order).toEqual(namespaces);
    for (const ns of namespaces) expect(enKeys.filter((k) => k.startsWith(`${ns}.`)), ns).toHaveLength(namespaceSizes[ns]);
  });

  it("has keys of two to four plain segments, four only under settings.s3.action", () => {
    for (const key of enKeys) {
      const segs = key.split(".");
      expect(segs.length, key).toBeGreaterThanOrEqual(2);
      expect(segs.length, key).toBeLessThanOrEqual(segs[0] === "settings" && segs[1] === "s3" && segs[2] === "action" ? 4 : 3);
      for (const s of segs) expect(s).not.toMatch(/[.:]/);
    }
    expect(enKeys.filter((k) => k.startsWith("settings.s3.action.")).map((k) => k.split(".")[3])).toEqual(s3Actions);
  });

  it("holds no markup or line break, and keeps the blanks at the share texts' edges", () => {
    for (const [key, text] of Object.entries(en)) expect(text, key).not.toMatch(/[<>]\w|\n/);
    expect(en["mindmap.uploadConfirm.beforeLink"].endsWith(" ")).toBe(true);
    expect(en["mindmap.uploadConfirm.afterLink"].startsWith(".")).toBe(true);
    expect(en["settings.fonts.downloadNetworkFailed"]).toContain("Import Font");
  });

  it("uses exactly the placeholders listed for each key", () => {
    for (const [key, text] of Object.entries(en)) expect(found(text), key).toEqual((placeholders[key] ?? []).sort());
  });
});

describe.each(languages.filter((l) => l !== "en"))("the %s table", (lang) => {
  const table = localeTables[lang];
  const withThemes = lang === "zh" || lang === "zh-TW";
  const expected = withThemes
    ? enKeys.flatMap((k) => (k === "nodeMenu.theme" ? [k, ...themeNames.map((n) => `nodeMenu.themes.${n}`)] : [k]))
    : enKeys;

  it("has the reference keys in the same order" + (withThemes ? ", with the theme names after nodeMenu.theme" : ""), () => {
    expect(Object.keys(table)).toEqual(expected);
  });

  it("keeps every placeholder of the English text and adds none", () => {
    for (const key of enKeys) expect(found(table[key]), `${lang} ${key}`).toEqual(found(en[key as keyof typeof en]));
  });

  it("has a non-empty text for every key, and translated texts where English words would stand", () => {
    for (const key of Object.keys(table)) expect(table[key].length, key).toBeGreaterThan(0);
    expect(table["common.save"]).not.toBe(en["common.save"]);
    expect(table["error.general"]).not.toBe(en["error.general"]);
  });
});

describe("the nested tables", () => {
  it("turn keys into namespaces, groups and texts", () => {
    const tree = localeTrees.en as Record<string, Record<string, Record<string, Record<string, string>>>>;
    expect(Object.keys(tree)).toEqual(namespaces);
    expect(tree.settings.s3.action.local_delete).toBe("Delete Locally");
    expect((localeTrees.zh as Record<string, Record<string, Record<string, string>>>).nodeMenu.themes["Tokyo Night"]).toBeTruthy();
  });
});
