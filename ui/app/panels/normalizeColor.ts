//! Colour texts as the colour picker shows them: "#rrggbb" where the page can say so.

let probe: CanvasRenderingContext2D | null | undefined;

function drawingContext(): CanvasRenderingContext2D | null {
  if (probe === undefined) {
    try {
      probe = document.createElement("canvas").getContext("2d");
    } catch {
      probe = null;
    }
  }
  return probe ?? null;
}

const RGB = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*[\d.]+%?\s*)?\)$/i;

/** A lower-case hex colour with its short form ("#abc") doubled to "#aabbcc"; any other text as it is. */
export function expandShortHex(lower: string): string {
  return /^#[0-9a-f]{3}$/.test(lower) ? `#${lower[1]}${lower[1]}${lower[2]}${lower[2]}${lower[3]}${lower[3]}` : lower;
}

function hex2(channel: string): string {
  return Math.min(255, Number(channel)).toString(16).padStart(2, "0");
}

/**
 * A colour text in the form the picker shows: hex in lower case (short forms doubled), other CSS
 * colours through the page's own parser, rgb() and rgba() as hex (alpha dropped); "" for none and
 * "transparent". A text the page cannot parse comes back as its initial black, "#000000".
 */
export function normalizeColor(color: string | null | undefined): string {
  if (!color) return "";
  const text = color.trim();
  if (text.startsWith("#")) return expandShortHex(text.toLowerCase());
  if (text.toLowerCase() === "transparent") return "";
  let parsed = text;
  try {
    const ctx = drawingContext();
    if (ctx) {
      // A fresh fill style each time: one the context rejects must leave black, not the last colour.
      ctx.fillStyle = "#000000";
      ctx.fillStyle = text;
      const answer = String(ctx.fillStyle);
      if (answer.startsWith("#")) return answer.toLowerCase();
      parsed = answer;
    }
  } catch (error) {
    console.warn("Failed to parse color using canvas:", error);
  }
  const rgb = RGB.exec(parsed);
  if (rgb) return `#${hex2(rgb[1])}${hex2(rgb[2])}${hex2(rgb[3])}`;
  return parsed.toLowerCase();
}
