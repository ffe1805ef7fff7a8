// The pixels of a picture file of any format the program writes (PNG, JPEG, WEBP, PDF), decoded by
// the system's own tools, and pictures compared reduced: a lossy encoder, a page's own rendering or
// another scale move single pixels, while a band out of place or content left out moves whole blocks.

import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { readPng } from "./png.mjs";

// ImageMagick decodes JPEG and WEBP; Ghostscript draws a PDF page at one pixel per point.
const MAGICK = "/usr/bin/convert";
const GHOSTSCRIPT = "/usr/bin/gs";

/** Why pictures cannot be decoded here, or null. */
export function pictureToolsMissing() {
  for (const tool of [MAGICK, GHOSTSCRIPT]) if (!existsSync(tool)) return `${tool} is not installed`;
  return null;
}

/** The RGB pixels of a binary PPM (P6, 8 bits). */
function readPpm(bytes) {
  const header = [];
  let at = 0;
  while (header.length < 4) {
    while (/\s/.test(String.fromCharCode(bytes[at]))) at++;
    if (bytes[at] === 0x23) {
      while (bytes[at] !== 0x0a) at++;
      continue;
    }
    let word = "";
    while (!/\s/.test(String.fromCharCode(bytes[at]))) word += String.fromCharCode(bytes[at++]);
    header.push(word);
  }
  at++;
  const [magic, width, height, max] = header;
  if (magic !== "P6" || Number(max) !== 255) throw new Error(`not an 8-bit binary PPM: ${header.join(" ")}`);
  return { width: Number(width), height: Number(height), rgb: bytes.subarray(at, at + Number(width) * Number(height) * 3) };
}

/** {width, height, rgb} of the picture file, RGB bytes row by row; alpha is laid on white. */
export function decodePicture(file, format) {
  const big = { maxBuffer: 1 << 30, stdio: ["ignore", "pipe", "pipe"] };
  if (format === "png") {
    const png = readPng(readFileSync(file));
    const rgb = Buffer.alloc(png.width * png.height * 3);
    for (let y = 0, o = 0; y < png.height; y++) {
      for (let x = 0; x < png.width; x++, o += 3) {
        const [r, g, b, a = 255] = png.at(x, y);
        rgb[o] = (r * a + 255 * (255 - a)) / 255;
        rgb[o + 1] = (g * a + 255 * (255 - a)) / 255;
        rgb[o + 2] = (b * a + 255 * (255 - a)) / 255;
      }
    }
    return { width: png.width, height: png.height, rgb };
  }
  if (format === "pdf") {
    return readPpm(execFileSync(GHOSTSCRIPT, ["-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r72", "-sOutputFile=-", file], big));
  }
  return readPpm(execFileSync(MAGICK, [file, "-background", "white", "-alpha", "remove", "-depth", "8", "ppm:-"], big));
}

/**
 * The picture averaged down to `width` × `height`: each pixel of the result is the mean of the
 * source pixels whose centres fall in it.
 */
export function reduced(picture, width, height) {
  const sums = new Float64Array(width * height * 4);
  const sx = width / picture.width;
  const sy = height / picture.height;
  for (let y = 0; y < picture.height; y++) {
    const ty = Math.min(height - 1, Math.floor((y + 0.5) * sy));
    for (let x = 0; x < picture.width; x++) {
      const t = (ty * width + Math.min(width - 1, Math.floor((x + 0.5) * sx))) * 4;
      const s = (y * picture.width + x) * 3;
      sums[t] += picture.rgb[s];
      sums[t + 1] += picture.rgb[s + 1];
      sums[t + 2] += picture.rgb[s + 2];
      sums[t + 3] += 1;
    }
  }
  const rgb = new Float64Array(width * height * 3);
  for (let i = 0; i < width * height; i++) for (let c = 0; c < 3; c++) rgb[i * 3 + c] = sums[i * 4 + c] / Math.max(1, sums[i * 4 + 3]);
  return { width, height, rgb };
}

/**
 * How far two reduced pictures of one size are apart, over the rows `fromRow` to `toRow` (end
 * excluded): the mean difference of a channel, and the share of pixels whose largest channel
 * difference is above `far`, with the first such pixel.
 */
export function difference(a, b, { far = 48, fromRow = 0, toRow = a.height } = {}) {
  if (a.width !== b.width || a.height !== b.height) throw new Error(`sizes differ: ${a.width}×${a.height} and ${b.width}×${b.height}`);
  let total = 0;
  let farPixels = 0;
  let firstFar = null;
  for (let y = fromRow; y < toRow; y++) {
    for (let x = 0; x < a.width; x++) {
      const i = (y * a.width + x) * 3;
      let largest = 0;
      for (let c = 0; c < 3; c++) {
        const d = Math.abs(a.rgb[i + c] - b.rgb[i + c]);
        total += d;
        largest = Math.max(largest, d);
      }
      if (largest > far) {
        farPixels++;
        firstFar ??= [x, y];
      }
    }
  }
  const pixels = a.width * (toRow - fromRow);
  return { mean: total / (pixels * 3), farShare: farPixels / pixels, firstFar };
}

/**
 * The share of the picture's pixels inside `box` (the whole picture by default) that differ by more
 * than `by` from `background` (the picture's top left pixel by default).
 */
export function contentShare(picture, { by = 24, background = [...picture.rgb.subarray(0, 3)], box = { x: 0, y: 0, w: picture.width, h: picture.height } } = {}) {
  const [r, g, b] = background;
  let n = 0;
  for (let y = box.y; y < box.y + box.h; y++) {
    for (let x = box.x; x < box.x + box.w; x++) {
      const o = (y * picture.width + x) * 3;
      if (Math.max(Math.abs(picture.rgb[o] - r), Math.abs(picture.rgb[o + 1] - g), Math.abs(picture.rgb[o + 2] - b)) > by) n++;
    }
  }
  return n / (box.w * box.h);
}
