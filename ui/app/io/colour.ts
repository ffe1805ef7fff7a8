//! The one reader of the colour texts a map may hold (a theme's variables, a topic's colours): the
//! picture's background, whether it paints anything, whether it is opaque and the watermark's colour
//! are all answered from what it reads. It needs no canvas, so it reads the same in a worker or a
//! test as in the page.

/** A colour: red, green and blue from 0 to 255, alpha from 0 to 1. */
export interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

// The CSS named colours, each as six hexadecimal digits.
const NAMED: Readonly<Record<string, string>> = {
  aliceblue: "f0f8ff", antiquewhite: "faebd7", aqua: "00ffff", aquamarine: "7fffd4", azure: "f0ffff", beige: "f5f5dc",
  bisque: "ffe4c4", black: "000000", blanchedalmond: "ffebcd", blue: "0000ff", blueviolet: "8a2be2", brown: "a52a2a",
  burlywood: "deb887", cadetblue: "5f9ea0", chartreuse: "7fff00", chocolate: "d2691e", coral: "ff7f50",
  cornflowerblue: "6495ed", cornsilk: "fff8dc", crimson: "dc143c", cyan: "00ffff", darkblue: "00008b", darkcyan: "008b8b",
  darkgoldenrod: "b8860b", darkgray: "a9a9a9", darkgreen: "006400", darkgrey: "a9a9a9", darkkhaki: "bdb76b",
  darkmagenta: "8b008b", darkolivegreen: "556b2f", darkorange: "ff8c00", darkorchid: "9932cc", darkred: "8b0000",
  darksalmon: "e9967a", darkseagreen: "8fbc8f", darkslateblue: "483d8b", darkslategray: "2f4f4f", darkslategrey: "2f4f4f",
  darkturquoise: "00ced1", darkviolet: "9400d3", deeppink: "ff1493", deepskyblue: "00bfff", dimgray: "696969",
  dimgrey: "696969", dodgerblue: "1e90ff", firebrick: "b22222", floralwhite: "fffaf0", forestgreen: "228b22",
  fuchsia: "ff00ff", gainsboro: "dcdcdc", ghostwhite: "f8f8ff", gold: "ffd700", goldenrod: "daa520", gray: "808080",
  green: "008000", greenyellow: "adff2f", grey: "808080", honeydew: "f0fff0", hotpink: "ff69b4", indianred: "cd5c5c",
  indigo: "4b0082", ivory: "fffff0", khaki: "f0e68c", lavender: "e6e6fa", lavenderblush: "fff0f5", lawngreen: "7cfc00",
  lemonchiffon: "fffacd", lightblue: "add8e6", lightcoral: "f08080", lightcyan: "e0ffff", lightgoldenrodyellow: "fafad2",
  lightgray: "d3d3d3", lightgreen: "90ee90", lightgrey: "d3d3d3", lightpink: "ffb6c1", lightsalmon: "ffa07a",
  lightseagreen: "20b2aa", lightskyblue: "87cefa", lightslategray: "778899", lightslategrey: "778899",
  lightsteelblue: "b0c4de", lightyellow: "ffffe0", lime: "00ff00", limegreen: "32cd32", linen: "faf0e6", magenta: "ff00ff",
  maroon: "800000", mediumaquamarine: "66cdaa", mediumblue: "0000cd", mediumorchid: "ba55d3", mediumpurple: "9370db",
  mediumseagreen: "3cb371", mediumslateblue: "7b68ee", mediumspringgreen: "00fa9a", mediumturquoise: "48d1cc",
  mediumvioletred: "c71585", midnightblue: "191970", mintcream: "f5fffa", mistyrose: "ffe4e1", moccasin: "ffe4b5",
  navajowhite: "ffdead", navy: "000080", oldlace: "fdf5e6", olive: "808000", olivedrab: "6b8e23", orange: "ffa500",
  orangered: "ff4500", orchid: "da70d6", palegoldenrod: "eee8aa", palegreen: "98fb98", paleturquoise: "afeeee",
  palevioletred: "db7093", papayawhip: "ffefd5", peachpuff: "ffdab9", peru: "cd853f", pink: "ffc0cb", plum: "dda0dd",
  powderblue: "b0e0e6", purple: "800080", rebeccapurple: "663399", red: "ff0000", rosybrown: "bc8f8f", royalblue: "4169e1",
  saddlebrown: "8b4513", salmon: "fa8072", sandybrown: "f4a460", seagreen: "2e8b57", seashell: "fff5ee", sienna: "a0522d",
  silver: "c0c0c0", skyblue: "87ceeb", slateblue: "6a5acd", slategray: "708090", slategrey: "708090", snow: "fffafa",
  springgreen: "00ff7f", steelblue: "4682b4", tan: "d2b48c", teal: "008080", thistle: "d8bfd8", tomato: "ff6347",
  turquoise: "40e0d0", violet: "ee82ee", wheat: "f5deb3", white: "ffffff", whitesmoke: "f5f5f5", yellow: "ffff00",
  yellowgreen: "9acd32",
};

const NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?/i;

/** A number with an optional unit, as written: `50%`, `120deg`, `.5`. */
function numberWithUnit(text: string): { value: number; unit: string } | null {
  const m = NUMBER.exec(text);
  if (!m) return null;
  const unit = text.slice(m[0].length);
  if (!/^(%|deg|rad|grad|turn)?$/.test(unit)) return null;
  const value = Number(m[0]);
  return Number.isFinite(value) ? { value, unit } : null;
}

const clamp = (v: number, low: number, high: number) => Math.min(high, Math.max(low, v));

/** An alpha written as a number or a percentage; `none` counts as 0. */
function alpha(text: string | undefined): number | null {
  if (text === undefined) return 1;
  if (text === "none") return 0;
  const n = numberWithUnit(text);
  if (!n || (n.unit !== "" && n.unit !== "%")) return null;
  return clamp(n.unit === "%" ? n.value / 100 : n.value, 0, 1);
}

/**
 * The arguments of a colour function, in the comma form ("1, 2, 3, 0.5") or the space form
 * ("1 2 3 / 50%"): three components and an optional alpha, or null.
 */
function argumentsOf(body: string): { parts: string[]; alpha: string | undefined } | null {
  const text = body.trim();
  let parts: string[];
  let last: string | undefined;
  if (text.includes(",")) {
    parts = text.split(",").map((p) => p.trim());
    if (parts.length === 4) last = parts.pop();
  } else {
    const [main, after, ...more] = text.split("/");
    if (more.length > 0 || main === undefined) return null;
    parts = main.trim().split(/\s+/);
    last = after?.trim();
  }
  if (parts.length !== 3 || parts.some((p) => p === "")) return null;
  return { parts, alpha: last };
}

function rgbFunction(body: string): Rgba | null {
  const args = argumentsOf(body);
  if (!args) return null;
  const channels = args.parts.map((p) => {
    if (p === "none") return 0;
    const n = numberWithUnit(p);
    if (!n || (n.unit !== "" && n.unit !== "%")) return null;
    return clamp(n.unit === "%" ? (n.value * 255) / 100 : n.value, 0, 255);
  });
  const a = alpha(args.alpha);
  if (channels.some((c) => c === null) || a === null) return null;
  const [r, g, b] = channels as number[];
  return { r: r!, g: g!, b: b!, a };
}

function hslFunction(body: string): Rgba | null {
  const args = argumentsOf(body);
  if (!args) return null;
  const [hueText, satText, lightText] = args.parts as [string, string, string];
  const hue = hueText === "none" ? { value: 0, unit: "" } : numberWithUnit(hueText);
  if (!hue || hue.unit === "%") return null;
  const turns = { "": 1 / 360, deg: 1 / 360, rad: 1 / (2 * Math.PI), grad: 1 / 400, turn: 1 }[hue.unit]!;
  const percent = (p: string) => {
    if (p === "none") return 0;
    const n = numberWithUnit(p);
    // The space form may leave the percent sign out.
    return n && (n.unit === "%" || n.unit === "") ? clamp(n.value / 100, 0, 1) : null;
  };
  const s = percent(satText);
  const l = percent(lightText);
  const a = alpha(args.alpha);
  if (s === null || l === null || a === null) return null;
  const h = (((hue.value * turns) % 1) + 1) % 1;
  // The CSS conversion: each channel from the hue's distance to its own sector.
  const k = (n: number) => (n + h * 12) % 12;
  const reach = s * Math.min(l, 1 - l);
  const channel = (n: number) => 255 * (l - reach * Math.max(-1, Math.min(k(n) - 3, 9 - k(n), 1)));
  return { r: channel(0), g: channel(8), b: channel(4), a };
}

function hexColour(digits: string): Rgba | null {
  if (!/^[0-9a-f]+$/i.test(digits)) return null;
  let full: string;
  if (digits.length === 3 || digits.length === 4) full = digits.split("").map((d) => d + d).join("");
  else if (digits.length === 6 || digits.length === 8) full = digits;
  else return null;
  const byte = (i: number) => parseInt(full.slice(i, i + 2), 16);
  return { r: byte(0), g: byte(2), b: byte(4), a: full.length === 8 ? byte(6) / 255 : 1 };
}

/**
 * The colour a CSS colour text names, or null when it is none this reader knows: a named colour,
 * "transparent", hex of 3, 4, 6 or 8 digits, rgb()/rgba() and hsl()/hsla() in the comma or the space
 * form. Letter case and blanks around are ignored.
 */
export function readColour(text: string | null | undefined): Rgba | null {
  const t = (text ?? "").trim().toLowerCase();
  if (!t) return null;
  if (t === "transparent") return { r: 0, g: 0, b: 0, a: 0 };
  if (t.startsWith("#")) return hexColour(t.slice(1));
  const named = NAMED[t];
  if (named) return hexColour(named);
  const call = /^(rgba?|hsla?)\((.*)\)$/s.exec(t);
  if (!call) return null;
  return call[1]!.startsWith("rgb") ? rgbFunction(call[2]!) : hslFunction(call[2]!);
}
