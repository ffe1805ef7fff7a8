// Reads the frame size of a WEBP file from its first chunk; shared by the browser and desktop export tests.
import assert from "node:assert/strict";

/** The frame size a WEBP file's first chunk gives: lossy, lossless or extended. */
export function webpFrame(bytes) {
  const b = Buffer.from(bytes);
  assert.equal(b.toString("latin1", 0, 4) + b.toString("latin1", 8, 12), "RIFFWEBP", "the RIFF/WEBP header");
  assert.equal(b.readUInt32LE(4), b.length - 8, "the RIFF size");
  const chunk = b.toString("latin1", 12, 16);
  if (chunk === "VP8 ") {
    assert.deepEqual([...b.subarray(23, 26)], [0x9d, 0x01, 0x2a], "the key frame's start code");
    return { chunk, width: b.readUInt16LE(26) & 0x3fff, height: b.readUInt16LE(28) & 0x3fff };
  }
  if (chunk === "VP8L") {
    assert.equal(b[20], 0x2f, "the lossless signature");
    const bits = b.readUInt32LE(21);
    return { chunk, width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  assert.equal(chunk, "VP8X", "a known first chunk");
  return { chunk, width: b.readUIntLE(24, 3) + 1, height: b.readUIntLE(27, 3) + 1 };
}
