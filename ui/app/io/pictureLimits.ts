//! The largest pictures the map's picture formats hold.

/** The largest side a WebP picture holds. */
export const WEBP_MAX_SIDE = 16383;

/** The largest side a JPEG picture holds. */
export const JPEG_MAX_SIDE = 65500;
