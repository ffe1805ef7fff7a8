//! Builders of small font files for tests: an sfnt (TrueType or OpenType) with a real name table and
//! a few filler tables, and a TrueType collection of such fonts.

/** One name record to write. */
export interface NameEntry {
  nameId: number;
  text: string;
  platformId?: number;
  encodingId?: number;
  languageId?: number;
}

function encodeName(entry: NameEntry): Uint8Array {
  const platform = entry.platformId ?? 3;
  if (platform === 3 || platform === 0) {
    const out = new Uint8Array(entry.text.length * 2);
    for (let i = 0; i < entry.text.length; i++) {
      const c = entry.text.charCodeAt(i);
      out[i * 2] = c >> 8;
      out[i * 2 + 1] = c & 0xff;
    }
    return out;
  }
  return Uint8Array.from(entry.text, (ch) => ch.charCodeAt(0) & 0xff);
}

/** The bytes of a name table holding the entries in order. */
export function nameTable(entries: NameEntry[]): Uint8Array {
  const strings = entries.map(encodeName);
  const stringOffset = 6 + entries.length * 12;
  const total = stringOffset + strings.reduce((n, s) => n + s.length, 0);
  const out = new Uint8Array(total);
  const view = new DataView(out.buffer);
  view.setUint16(0, 0);
  view.setUint16(2, entries.length);
  view.setUint16(4, stringOffset);
  let offset = 0;
  entries.forEach((e, i) => {
    const at = 6 + i * 12;
    view.setUint16(at, e.platformId ?? 3);
    view.setUint16(at + 2, e.encodingId ?? 1);
    view.setUint16(at + 4, e.languageId ?? 1033);
    view.setUint16(at + 6, e.nameId);
    view.setUint16(at + 8, strings[i].length);
    view.setUint16(at + 10, offset);
    out.set(strings[i], stringOffset + offset);
    offset += strings[i].length;
  });
  return out;
}

/** Tables of one font: tag to bytes, written in the order given. */
export type Tables = [string, Uint8Array][];

const pad4 = (n: number) => (n + 3) & ~3;

/** An sfnt font ("true" TrueType, "OTTO" OpenType) whose table directory starts at `base`. */
function fontBody(tables: Tables, flavour: "true" | "OTTO", base: number): { head: Uint8Array; data: Uint8Array } {
  const dirSize = 12 + tables.length * 16;
  const head = new Uint8Array(dirSize);
  const view = new DataView(head.buffer);
  view.setUint32(0, flavour === "OTTO" ? 0x4f54544f : 0x00010000);
  view.setUint16(4, tables.length);
  let dataSize = 0;
  for (const [, bytes] of tables) dataSize += pad4(bytes.length);
  const data = new Uint8Array(dataSize);
  let offset = 0;
  tables.forEach(([tag, bytes], i) => {
    const at = 12 + i * 16;
    for (let k = 0; k < 4; k++) head[at + k] = tag.charCodeAt(k);
    view.setUint32(at + 8, base + dirSize + offset);
    view.setUint32(at + 12, bytes.length);
    data.set(bytes, offset);
    offset += pad4(bytes.length);
  });
  return { head, data };
}

/** A single font file with the given tables (a filler "head" table comes first). */
export function sfnt(tables: Tables, flavour: "true" | "OTTO" = "true"): Uint8Array {
  const all: Tables = [["head", new Uint8Array(54)], ...tables];
  const { head, data } = fontBody(all, flavour, 0);
  const out = new Uint8Array(head.length + data.length);
  out.set(head);
  out.set(data, head.length);
  return out;
}

/** A font file whose name table holds the entries. */
export function fontWithNames(entries: NameEntry[], flavour: "true" | "OTTO" = "true"): Uint8Array {
  return sfnt([["name", nameTable(entries)]], flavour);
}

/** A TrueType collection of fonts, each given by its name entries. */
export function collection(fonts: NameEntry[][]): Uint8Array {
  const headerSize = 12 + fonts.length * 4;
  const parts: Uint8Array[] = [];
  const offsets: number[] = [];
  let at = headerSize;
  for (const entries of fonts) {
    offsets.push(at);
    const { head, data } = fontBody([["head", new Uint8Array(54)], ["name", nameTable(entries)]], "true", at);
    const part = new Uint8Array(head.length + data.length);
    part.set(head);
    part.set(data, head.length);
    parts.push(part);
    at += part.length;
  }
  const out = new Uint8Array(at);
  const view = new DataView(out.buffer);
  out.set([0x74, 0x74, 0x63, 0x66]);
  view.setUint32(4, 0x00010000);
  view.setUint32(8, fonts.length);
  offsets.forEach((o, i) => view.setUint32(12 + i * 4, o));
  let pos = headerSize;
  for (const p of parts) {
    out.set(p, pos);
    pos += p.length;
  }
  return out;
}
