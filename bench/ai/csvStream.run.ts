// The CSV node stream at full speed: a 2,000-line answer from the AI stand-in read through
// streamCompletion and CsvNodeStreamParser (the road the expansion takes, `readFrom`), next to
// reading the same stream raw (streamCompletion alone), in the same run. The stand-in runs in a
// process of its own so that only the reader's work is timed, in wall time and in this process's
// CPU time. The two roads take turns in the order raw, parser, parser, raw, … so that neither
// always follows the other (and pays for its garbage); the figures are medians, the ratio the
// median of each pair's own ratio.
import { spawn, type ChildProcess } from "node:child_process";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, it } from "vitest";
import { freshCore } from "@features/testing/standins";
import { streamCompletion } from "@features/ai/streamClient";
import { CsvNodeStreamParser } from "@features/ai/CsvNodeStreamParser";

const LINES = 2000;
const CHUNK = 24;
const WARMUP = 4;
const PAIRS = Number(process.env.PAIRS ?? 20);
const answer = Array.from({ length: LINES }, (_, i) => `${i + 1},${i < 10 ? "null" : Math.floor(i / 10)},Topic number ${i + 1}, with a comma`).join("\n") + "\n";

let child: ChildProcess;
let baseUrl = "";
const log = console.log;
beforeAll(async () => {
  child = spawn(process.execPath, [join(dirname(fileURLToPath(import.meta.url)), "standin.mjs"), JSON.stringify({ answer, chunkSize: CHUNK, usage: false })], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const line = await new Promise<string>((resolve, reject) => {
    createInterface({ input: child.stdout! }).once("line", resolve);
    child.once("exit", (code) => reject(new Error(`the stand-in stopped (${code})`)));
  });
  baseUrl = `http://127.0.0.1:${(JSON.parse(line) as { port: number }).port}/v1`;
  await freshCore({});
  // The parser writes the whole answer to the console at the end; a spy would keep every copy.
  console.log = () => undefined;
});
afterAll(() => {
  console.log = log;
  child?.stdin?.end();
});

const options = () => ({ apiKey: "sk-bench", model: "bench", baseUrl });
const median = (xs: number[]) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function drain(stream: ReadableStream<unknown>): Promise<number> {
  const reader = stream.getReader();
  let items = 0;
  for (let s = await reader.read(); !s.done; s = await reader.read()) items++;
  return items;
}

const roads = {
  raw: () => drain(streamCompletion("p", options())),
  parser: () => drain(new CsvNodeStreamParser("Root").readFrom(streamCompletion("p", options()))),
};
type Road = keyof typeof roads;

/** Wall time, and the CPU time of this process (the stand-in's is not in it). */
async function timed(road: Road): Promise<{ ms: number; cpu: number; items: number }> {
  const c0 = process.cpuUsage();
  const t0 = performance.now();
  const items = await roads[road]();
  const ms = performance.now() - t0;
  const c = process.cpuUsage(c0);
  return { ms, cpu: (c.user + c.system) / 1000, items };
}

it(`${LINES} CSV lines through the parser vs the raw stream`, async () => {
  const chunks = Math.ceil(answer.length / CHUNK);
  for (let i = 0; i < WARMUP; i++) {
    await timed("raw");
    await timed("parser");
  }
  const ms: Record<Road, number[]> = { raw: [], parser: [] };
  const cpu: Record<Road, number[]> = { raw: [], parser: [] };
  const ratio: number[] = [];
  const cpuRatio: number[] = [];
  const items: Record<Road, number> = { raw: 0, parser: 0 };
  for (let i = 0; i < PAIRS; i++) {
    const pair = {} as Record<Road, { ms: number; cpu: number }>;
    for (const road of (i % 2 === 0 ? ["raw", "parser"] : ["parser", "raw"]) as Road[]) {
      const r = await timed(road);
      pair[road] = r;
      ms[road].push(r.ms);
      cpu[road].push(r.cpu);
      items[road] = r.items;
    }
    ratio.push(pair.parser.ms / pair.raw.ms);
    cpuRatio.push(pair.parser.cpu / pair.raw.cpu);
  }
  const r = median(ms.raw);
  const p = median(ms.parser);
  const perChunk = (x: number) => `${((x * 1000) / chunks).toFixed(1)} µs/chunk`;
  const lines = [
    `CSV node stream: ${LINES} lines in ${chunks} chunks (${items.raw} stream items), medians of ${PAIRS} pairs after ${WARMUP} warm-up pairs`,
    `raw read             ${r.toFixed(1)} ms  ${perChunk(r)}  cpu ${median(cpu.raw).toFixed(1)} ms  ${Math.round((items.raw / r) * 1000)} items/s`,
    `through the parser   ${p.toFixed(1)} ms  ${perChunk(p)}  cpu ${median(cpu.parser).toFixed(1)} ms  ${Math.round((items.parser / p) * 1000)} events/s (${items.parser} events)`,
    `added per chunk      ${(((p - r) * 1000) / chunks).toFixed(1)} µs wall, ${(((median(cpu.parser) - median(cpu.raw)) * 1000) / chunks).toFixed(1)} µs cpu`,
    `ratio parser/raw     wall ${median(ratio).toFixed(3)}  cpu ${median(cpuRatio).toFixed(3)}  (target ≤ 1.10)`,
  ];
  process.stdout.write(lines.join("\n") + "\n");
  if (items.parser !== LINES) throw new Error(`expected ${LINES} node events, got ${items.parser}`);
});
