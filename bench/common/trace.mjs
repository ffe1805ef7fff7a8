// Chromium traces for the benchmarks that record them: ends the trace a CDP session started in
// stream mode and reads the whole stream back.

/** Ends tracing on `cdp` and answers the trace's bytes. */
export async function endTracing(cdp) {
  const done = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.end");
  const { stream } = await done;
  const parts = [];
  for (;;) {
    const { data, eof, base64Encoded } = await cdp.send("IO.read", { handle: stream, size: 1 << 20 });
    parts.push(base64Encoded ? Buffer.from(data, "base64") : Buffer.from(data));
    if (eof) break;
  }
  await cdp.send("IO.close", { handle: stream });
  return Buffer.concat(parts);
}
