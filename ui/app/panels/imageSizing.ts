//! Size rules of a node picture in the image tab.

/** A newly loaded picture is shown at most this wide. */
export const MAX_INITIAL_IMAGE_WIDTH = 200;

/** The object-fit choices, in menu order. */
export const OBJECT_FIT_OPTIONS = ["fill", "contain", "cover"] as const;

/** One object-fit choice. */
export type ObjectFit = (typeof OBJECT_FIT_OPTIONS)[number];

/** Displayed size of a picture of natural size `naturalWidth` × `naturalHeight`. */
export function initialImageSize(naturalWidth: number, naturalHeight: number): { width: number; height: number } {
  const width = Math.min(naturalWidth, MAX_INITIAL_IMAGE_WIDTH);
  const height = naturalWidth > 0 ? Math.round((naturalHeight * width) / naturalWidth) : 0;
  return { width, height };
}

/**
 * The pair after one of its sides was typed: with the ratio kept, the other side follows the pair
 * as it stood before (so rounding accumulates over keystrokes, as typing goes).
 */
export function resizeKeepingRatio(
  size: { width: number; height: number },
  side: "width" | "height",
  value: number,
  keepRatio: boolean,
): { width: number; height: number } {
  if (side === "width") {
    const height = keepRatio && size.width > 0 ? Math.round((size.height * value) / size.width) : size.height;
    return { width: value, height };
  }
  const width = keepRatio && size.height > 0 ? Math.round((size.width * value) / size.height) : size.width;
  return { width, height: value };
}
