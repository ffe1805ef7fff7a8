//! Size rules of a node picture in the image tab.

import { WEBP_MAX_SIDE } from "@app/io/pictureLimits";

/** A newly loaded picture is shown at most this wide. */
export const MAX_INITIAL_IMAGE_WIDTH = 200;

/**
 * The largest side a node picture is given: the narrowest of the map's picture formats (WebP) holds
 * this many pixels a side, so a map whose topic is larger could not be exported whole in every one.
 */
export const MAX_IMAGE_SIDE = WEBP_MAX_SIDE;

/** The object-fit choices, in menu order. */
export const OBJECT_FIT_OPTIONS = ["fill", "contain", "cover"] as const;

/** One object-fit choice. */
export type ObjectFit = (typeof OBJECT_FIT_OPTIONS)[number];

/** `pair` made to fit `MAX_IMAGE_SIDE` a side, both sides shrunk alike when `keepRatio`; no side goes below 1 unless it was 0. */
export function withinDrawable(pair: { width: number; height: number }, keepRatio = true): { width: number; height: number } {
  const over = Math.max(pair.width, pair.height) / MAX_IMAGE_SIDE;
  if (over <= 1) return pair;
  if (!keepRatio) return { width: Math.min(pair.width, MAX_IMAGE_SIDE), height: Math.min(pair.height, MAX_IMAGE_SIDE) };
  const side = (v: number) => (v > 0 ? Math.min(MAX_IMAGE_SIDE, Math.max(1, Math.round(v / over))) : v);
  return { width: side(pair.width), height: side(pair.height) };
}

/** Displayed size of a picture of natural size `naturalWidth` × `naturalHeight`; no side of a sized picture is 0. */
export function initialImageSize(naturalWidth: number, naturalHeight: number): { width: number; height: number } {
  const width = Math.min(naturalWidth, MAX_INITIAL_IMAGE_WIDTH);
  const height = naturalWidth > 0 ? Math.max(1, Math.round((naturalHeight * width) / naturalWidth)) : 0;
  return withinDrawable({ width, height });
}

/**
 * The pair after one of its sides was typed. `base` is the picture's size when the field was
 * entered: with the ratio kept, the other side follows that pair, so each keystroke gives what
 * typing the whole number at once would ("1", "10", "100" into the width of 200 × 150 end at
 * 100 × 75). Neither side of a sized picture becomes 0, at which the picture would vanish, nor
 * passes `MAX_IMAGE_SIDE`.
 */
export function resizeKeepingRatio(
  base: { width: number; height: number },
  side: "width" | "height",
  value: number,
  keepRatio: boolean,
): { width: number; height: number } {
  const typed = Math.max(1, Math.round(value));
  const follow = (other: number, own: number) => (keepRatio && own > 0 && other > 0 ? Math.max(1, Math.round((other * typed) / own)) : other);
  const pair = side === "width" ? { width: typed, height: follow(base.height, base.width) } : { width: follow(base.width, base.height), height: typed };
  return withinDrawable(pair, keepRatio);
}
