//! Size rules of a node picture in the image tab.

/** A newly loaded picture is shown at most this wide. */
export const MAX_INITIAL_IMAGE_WIDTH = 200;

/** The object-fit choices, in menu order. */
export const OBJECT_FIT_OPTIONS = ["fill", "contain", "cover"] as const;

/** One object-fit choice. */
export type ObjectFit = (typeof OBJECT_FIT_OPTIONS)[number];

/** Displayed size of a picture of natural size `naturalWidth` × `naturalHeight`; no side of a sized picture is 0. */
export function initialImageSize(naturalWidth: number, naturalHeight: number): { width: number; height: number } {
  const width = Math.min(naturalWidth, MAX_INITIAL_IMAGE_WIDTH);
  const height = naturalWidth > 0 ? Math.max(1, Math.round((naturalHeight * width) / naturalWidth)) : 0;
  return { width, height };
}

/**
 * The pair after one of its sides was typed. `base` is the picture's size when the field was
 * entered: with the ratio kept, the other side follows that pair, so each keystroke gives what
 * typing the whole number at once would ("1", "10", "100" into the width of 200 × 150 end at
 * 100 × 75). Neither side of a sized picture becomes 0, at which the picture would vanish.
 */
export function resizeKeepingRatio(
  base: { width: number; height: number },
  side: "width" | "height",
  value: number,
  keepRatio: boolean,
): { width: number; height: number } {
  const typed = Math.max(1, Math.round(value));
  const follow = (other: number, own: number) => (keepRatio && own > 0 && other > 0 ? Math.max(1, Math.round((other * typed) / own)) : other);
  if (side === "width") return { width: typed, height: follow(base.height, base.width) };
  return { width: follow(base.width, base.height), height: typed };
}
