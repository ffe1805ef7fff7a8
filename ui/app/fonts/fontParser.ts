//! The reader of a font file's OpenType name table: the family and full name the font gives itself.
//! Font files come from anywhere (downloads, the user's own folder), so every offset is checked
//! against the file's length; a broken file gives the names of its file name instead of failing.

/** The names a font file gives itself. */
export interface FontMetadata {
  family: string;
  fullName: string;
}

const CHINESE_LANGUAGES = new Set([2052, 1028, 3076]);
const US_ENGLISH = 1033;
const FAMILY_IDS = new Set([16, 1]);
const FULL_NAME_IDS = new Set([4]);

interface NameRecord {
  platformId: number;
  languageId: number;
  nameId: number;
  text: string;
}

/** The file name without its last extension, trimmed. */
function baseName(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  if (dot >= 0) {
    const ext = fileName.slice(dot + 1);
    if (!ext.includes(".") && !ext.includes("/")) return fileName.slice(0, dot).trim();
  }
  return fileName.trim();
}

const utf16 = new TextDecoder("utf-16be");
const latin1 = new TextDecoder("iso-8859-1");

function decodeName(bytes: Uint8Array, platformId: number): string {
  const decoder = platformId === 3 || platformId === 0 ? utf16 : latin1;
  return decoder.decode(bytes).replace(/\u0000/g, "").trim();
}

function readNameRecords(bytes: Uint8Array): NameRecord[] | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const size = bytes.byteLength;
  let start = 0;
  if (bytes[0] === 0x74 && bytes[1] === 0x74 && bytes[2] === 0x63 && bytes[3] === 0x66) {
    start = view.getUint32(12);
    if (start + 12 > size) return null;
  }
  const numTables = view.getUint16(start + 4);
  let nameTable = 0;
  for (let i = 0; i < numTables; i++) {
    const record = start + 12 + i * 16;
    if (record + 16 > size) break;
    if (bytes[record] === 0x6e && bytes[record + 1] === 0x61 && bytes[record + 2] === 0x6d && bytes[record + 3] === 0x65) {
      nameTable = view.getUint32(record + 8);
      break;
    }
  }
  if (nameTable === 0 || nameTable + 6 > size) return null;
  const count = view.getUint16(nameTable + 2);
  const stringOffset = view.getUint16(nameTable + 4);
  const records: NameRecord[] = [];
  for (let i = 0; i < count; i++) {
    const at = nameTable + 6 + i * 12;
    if (at + 12 > size) break;
    const platformId = view.getUint16(at);
    const languageId = view.getUint16(at + 4);
    const nameId = view.getUint16(at + 6);
    const length = view.getUint16(at + 8);
    const offset = view.getUint16(at + 10);
    if (nameId !== 1 && nameId !== 4 && nameId !== 16) continue;
    const from = nameTable + stringOffset + offset;
    if (from + length > size) continue;
    const text = decodeName(bytes.subarray(from, from + length), platformId);
    if (text) records.push({ platformId, languageId, nameId, text });
  }
  return records;
}

function pick(records: NameRecord[], ids: Set<number>): string | null {
  const pool = records.filter((r) => ids.has(r.nameId));
  const found =
    pool.find((r) => CHINESE_LANGUAGES.has(r.languageId)) ??
    pool.find((r) => r.languageId === US_ENGLISH) ??
    pool.find((r) => r.platformId === 3 || r.platformId === 0) ??
    pool[0];
  return found?.text ?? null;
}

/**
 * The family and full name from the file's name table (the first font of a collection), preferring
 * Chinese, then US English names; the file name without its extension when the file has none or
 * cannot be read. Never fails.
 */
export function parseFontMetadata(bytes: Uint8Array | null | undefined, fileName: string): FontMetadata {
  const fallback = baseName(fileName);
  const fallbackResult = { family: fallback, fullName: fallback };
  if (!bytes || bytes.byteLength < 32) return fallbackResult;
  try {
    const records = readNameRecords(bytes);
    if (!records) return fallbackResult;
    const family = pick(records, FAMILY_IDS) ?? fallback;
    const fullName = pick(records, FULL_NAME_IDS) ?? family;
    return { family, fullName };
  } catch (error) {
    console.warn("[fontParser] Failed to parse font metadata, fallback to filename:", fileName, error);
    return fallbackResult;
  }
}

const SFNT_VERSIONS = new Set([0x00010000, 0x74727565 /* "true" */, 0x4f54544f /* "OTTO" */, 0x74797031 /* "typ1" */]);
const COLLECTION = 0x74746366; // "ttcf"
const WOFF = 0x774f4646; // "wOFF"
const WOFF2 = 0x774f4632; // "wOF2"

/**
 * Whether the bytes are a font file the page can load: a TrueType or OpenType font (its table
 * directory within the bytes), a collection of them, or a WOFF or WOFF2 file of its stated length.
 * Downloads and imports both ask this before a file is written, so an error page served in place of
 * a font never becomes one.
 */
export function isFontData(bytes: Uint8Array): boolean {
  if (bytes.byteLength < 12) return false;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = view.getUint32(0);
  if (SFNT_VERSIONS.has(tag)) {
    const tables = view.getUint16(4);
    return tables > 0 && 12 + tables * 16 <= bytes.byteLength;
  }
  if (tag === COLLECTION) {
    const fonts = view.getUint32(8);
    return fonts > 0 && 12 + fonts * 4 <= bytes.byteLength;
  }
  if (tag === WOFF || tag === WOFF2) {
    const header = tag === WOFF ? 44 : 48;
    return bytes.byteLength >= header && view.getUint32(8) === bytes.byteLength;
  }
  return false;
}
