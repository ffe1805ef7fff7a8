//! The file name an export suggests: the map's name, made one a file system can hold.

/** The name suggested when the map's name leaves nothing a file may be called. */
export const FALLBACK_EXPORT_NAME = "mindmap";

/**
 * Bytes the name may take before its extension. File systems hold 255 bytes a name; a root topic
 * may be thousands of characters long.
 */
const MAX_BASE_BYTES = 200;

// Line breaks and other control characters become blanks; characters that separate folders or
// that common file systems refuse (the shared disks of other systems among them) become "-".
const CONTROL = /[\u0000-\u001f\u007f]/g;
const REFUSED = /[/\\:*?"<>|]/g;

/** The longest start of `text` whose UTF-8 form fits in `bytes`, never cutting a character in two. */
function fitBytes(text: string, bytes: number): string {
  const encoder = new TextEncoder();
  if (encoder.encode(text).length <= bytes) return text;
  let out = "";
  let used = 0;
  for (const ch of text) {
    const size = encoder.encode(ch).length;
    if (used + size > bytes) break;
    out += ch;
    used += size;
  }
  return out;
}

/**
 * The suggested file name of an export of a map named `mapName` (its root topic) in `format`:
 * the name with the characters a file name cannot hold replaced, and the format's extension
 * ("Plan 1/2" as JSON: "Plan 1-2.json"). An empty name gives "mindmap".
 */
export function exportFileName(mapName: string | undefined, format: string): string {
  const cleaned = (mapName ?? "").replace(CONTROL, " ").replace(REFUSED, "-");
  const base = fitBytes(cleaned.trim(), MAX_BASE_BYTES).trim();
  return `${base || FALLBACK_EXPORT_NAME}.${format.toLowerCase()}`;
}
