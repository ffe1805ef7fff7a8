//! Using fonts: lookup by id, loading a face into the page, switching and restoring a map's font,
//! and the inline face that card snapshots embed.

import * as fs from "@app/shell/fs";
import { bytesToBase64 } from "@app/shell/http";
import { dataFsOptions, dataPath } from "@app/library/paths";
import { useEditorStateStore, type EngineInstance } from "@app/stores/editorState";
import { toast } from "@app/start/toast";
import type { MapMeta } from "@engine/types";
import { parseFontMetadata } from "./fontParser";
import { noteMapChanged } from "@app/editor/mapChanges";
import { CUSTOM_PREFIX, fontMediaType, presetFonts, type FontConfig } from "./presets";
import { dataFileUrl, fontFileName, fontFilePath, isFontInstalled, isPlainFileName, resolveFontFile, scanCustomFonts, FONTS_DIR } from "./localFonts";

const loadedFamilies = new Set<string>();
const inlineCache = new Map<string, Promise<string | null>>();
const INLINE_CACHE_SIZE = 2;

const notInstalled = (font: FontConfig) => new Error(`Font "${font.label}" is not installed locally.`);

/** Whether a preset is offered for the interface language. */
export function fontMatchesLanguage(font: FontConfig, language: string): boolean {
  if (!font.languages || font.languages.length === 0) return true;
  const l = language.toLowerCase();
  const langs = font.languages.map((x) => x.toLowerCase());
  if (langs.includes(l)) return true;
  if (l.startsWith("zh-")) return false;
  return langs.includes(l.split("-")[0]);
}

/** The font of an id (preset, custom, or a bare file name in "fonts"), or null. */
export async function findFontConfig(id: string | null | undefined): Promise<FontConfig | null> {
  if (!id || id === "default") return null;
  const preset = presetFonts.find((f) => f.id === id);
  if (preset) return preset;
  const custom = (await scanCustomFonts()).find((f) => f.id === id);
  if (custom) return custom;
  const file = id.startsWith(CUSTOM_PREFIX) ? id.slice(CUSTOM_PREFIX.length) : id;
  // A font id comes from a map file: it must never name anything outside the folder.
  if (!isPlainFileName(file)) return null;
  try {
    const path = dataPath(`${FONTS_DIR}/${file}`);
    if (!(await fs.exists(path, dataFsOptions()))) return null;
    const bytes = await fs.readFile(path, dataFsOptions());
    const { family, fullName } = parseFontMetadata(bytes, file);
    const dot = file.lastIndexOf(".");
    const ext = (dot < 0 ? file : file.slice(dot + 1)).toLowerCase() || "ttf";
    return { id: CUSTOM_PREFIX + file, label: fullName || family, family, fileName: file, ext };
  } catch (error) {
    console.warn("[cjkFonts] Failed to construct fallback font entry:", id, error);
    return null;
  }
}

async function faceUrl(font: FontConfig): Promise<{ url: string; revoke?: () => void }> {
  const path = (await resolveFontFile(font)) ?? fontFilePath(font);
  try {
    return { url: await dataFileUrl(path) };
  } catch {
    const bytes = await fs.readFile(dataPath(path), dataFsOptions());
    const url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>]));
    return { url, revoke: () => URL.revokeObjectURL(url) };
  }
}

/** Registers the font's face with the page once per family. */
export async function loadFontFace(font: FontConfig): Promise<void> {
  if (loadedFamilies.has(font.family)) return;
  if (!(await isFontInstalled(font))) throw notInstalled(font);
  const { url } = await faceUrl(font);
  const face = new FontFace(font.family, `url("${url.replace(/"/g, '\\"')}")`);
  await face.load();
  document.fonts.add(face);
  loadedFamilies.add(font.family);
}

/** Loads the face of an installed font; nothing for an unknown id; fails for a known one not installed. */
export async function ensureFontLoaded(id: string): Promise<void> {
  const font = await findFontConfig(id);
  if (!font) return;
  if (!(await isFontInstalled(font))) throw notInstalled(font);
  await loadFontFace(font);
}

/** Sets (or, for an empty family, clears) the map container's font and redraws the lines once fonts are ready. */
export function applyFontToContainer(zti: EngineInstance | null | undefined, family: string): void {
  if (!zti || !zti.container) return;
  if (family) zti.container.style.fontFamily = `'${family}', sans-serif`;
  else zti.container.style.removeProperty("font-family");
  if (!zti.nodeData) return;
  void document.fonts.ready.then(() => {
    requestAnimationFrame(() => {
      if (!zti.container || !zti.map || !zti.nodes || !zti.lines) return;
      try {
        zti.linkDiv();
      } catch (error) {
        console.warn("[cjkFonts] linkDiv ignored:", error);
      }
    });
  });
}

function setMeta(zti: EngineInstance, fontFamily: string | undefined): void {
  const meta: MapMeta = { ...(zti.meta ?? {}) };
  if (fontFamily === undefined) delete meta.fontFamily;
  else meta.fontFamily = fontFamily;
  // Replaced as a whole: the history bridge compares meta objects.
  zti.meta = meta;
}

/** The user's choice of the map's font; failures become toasts. */
export async function switchMapFont(zti: EngineInstance | null | undefined, id: string): Promise<void> {
  if (!zti) return;
  const store = useEditorStateStore.getState();
  if (!id || id === "default") {
    applyFontToContainer(zti, "");
    setMeta(zti, undefined);
    store.setCurrentFont("default");
    noteMapChanged();
    return;
  }
  const font = await findFontConfig(id);
  if (!font) {
    console.warn("[cjkFonts] Font not found, keep current font:", id);
    toast.error(`Font not found: ${id}`);
    return;
  }
  const previous = zti.meta?.fontFamily;
  setMeta(zti, font.id);
  store.setCurrentFont(font.id);
  noteMapChanged();
  try {
    await ensureFontLoaded(font.id);
    if (zti.container) applyFontToContainer(zti, font.family);
  } catch (error) {
    setMeta(zti, previous);
    store.setCurrentFont(previous ?? "default");
    console.error("[cjkFonts] Failed to switch font:", error);
    const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
    toast.error(message || "Failed to load font");
  }
}

/** Applies a stored font id without marking the map unsaved; a font that cannot load is only logged. */
export async function restoreMapFont(zti: EngineInstance | null | undefined, id?: string, updateStore = true): Promise<void> {
  if (!zti) return;
  const effective = id !== undefined ? id : (zti.meta?.fontFamily ?? "default");
  if (updateStore) useEditorStateStore.getState().setCurrentFont(effective);
  if (!effective || effective === "default") {
    applyFontToContainer(zti, "");
    setMeta(zti, undefined);
    return;
  }
  setMeta(zti, effective);
  const font = await findFontConfig(effective);
  if (!font) return;
  try {
    await ensureFontLoaded(effective);
    applyFontToContainer(zti, font.family);
  } catch (error) {
    console.warn("[cjkFonts] Failed to restore font:", error);
  }
}

async function buildInlineFace(id: string): Promise<string | null> {
  try {
    const font = await findFontConfig(id);
    if (!font || !(await isFontInstalled(font))) return null;
    const bytes = await fs.readFile(dataPath((await resolveFontFile(font)) ?? fontFilePath(font)), dataFsOptions());
    const file = fontFileName(font);
    const dot = file.lastIndexOf(".");
    const ext = (font.ext || (dot >= 0 ? file.slice(dot + 1) : "") || "ttf").toLowerCase();
    return `@font-face{font-family:'${font.family}';src:url(data:${fontMediaType(ext)};base64,${bytesToBase64(bytes)})}`;
  } catch (error) {
    console.warn("[cjkFonts] Failed to build inline @font-face:", error);
    return null;
  }
}

/** One `@font-face` rule with the font file inlined, or null; at most two fonts are kept. */
export async function getInlineFontFace(id: string | null | undefined): Promise<string | null> {
  if (!id || id === "default") return null;
  let pending = inlineCache.get(id);
  if (!pending) {
    pending = buildInlineFace(id);
    inlineCache.set(id, pending);
    if (inlineCache.size > INLINE_CACHE_SIZE) inlineCache.delete(inlineCache.keys().next().value as string);
  }
  try {
    const text = await pending;
    if (text === null && inlineCache.get(id) === pending) inlineCache.delete(id);
    return text;
  } catch (error) {
    if (inlineCache.get(id) === pending) inlineCache.delete(id);
    throw error;
  }
}

/** Forgets the page-lifetime state (for tests: a reload would). */
export function forgetFontState(): void {
  loadedFamilies.clear();
  inlineCache.clear();
}
