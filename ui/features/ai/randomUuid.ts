//! Version-4 UUIDs for the nodes a model's answer adds. The random bytes come from a pool refilled
//! 256 ids at a time, and each id is made as one flat string from its character codes: an id glued
//! together piece by piece stays a tree of string parts as long as the map keeps it, which made a
//! long answer's ids a heavy load on the garbage collector.

const POOL_BYTES = 16 * 256;
const pool = new Uint8Array(POOL_BYTES);
let next = POOL_BYTES;
/** The two hex digit codes of each byte value. */
const HEX = new Uint8Array(512);
for (let i = 0; i < 256; i++) {
  const digits = (i + 0x100).toString(16);
  HEX[2 * i] = digits.charCodeAt(1);
  HEX[2 * i + 1] = digits.charCodeAt(2);
}
/** The character codes of the id being made; the dashes stay in place. */
const codes: number[] = new Array<number>(36).fill(0x2d);

/** A random UUID, version 4, as lower-case text. */
export function randomUuid(): string {
  if (next === POOL_BYTES) {
    crypto.getRandomValues(pool);
    next = 0;
  }
  const o = next;
  next += 16;
  let at = 0;
  for (let i = 0; i < 16; i++) {
    if (i === 4 || i === 6 || i === 8 || i === 10) at++; // a dash
    let byte = pool[o + i];
    if (i === 6) byte = (byte & 0x0f) | 0x40; // version 4
    else if (i === 8) byte = (byte & 0x3f) | 0x80; // variant 10xx
    codes[at++] = HEX[2 * byte];
    codes[at++] = HEX[2 * byte + 1];
  }
  return String.fromCharCode.apply(null, codes);
}
