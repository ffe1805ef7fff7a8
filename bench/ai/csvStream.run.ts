// The CSV node stream at full speed: a 2,000-line answer from the AI stand-in read through
// streamCompletion and CsvNodeStreamParser (the road the expansion takes, `readFrom`), next to
// reading the same stream raw (streamCompletion alone), in the same run. The stand-in runs in a
// process of its own so that only the reader's work is timed, in wall time and in this process's
// CPU time. The two roads take turns in the order raw, parser, parser, raw, … so that neither
// always follows the other; the heap is collected before each read so that neither pays for the
// other's garbage. The figures are medians, the ratio the median of each pair's own ratio, with
// the quartiles of those ratios as its spread; the verdict holds only when the median's 95 % bounds
// lie on one side of the target. The parser's own time is also summed inside the parser road.
import { spawn, type ChildProcess } from "node:child_process";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, it } from "vitest";
import { freshCore } from "@features/testing/standins";
import { streamCompletion } from "@features/ai/streamClient";
import { CsvNodeStreamParser } from "@features/ai/CsvNodeStreamParser";
import { median, quantile } from "../common/stats.mjs";

const LINES = 2000;
const CHUNK = 24;
const WARMUP = 4;
const PAIRS = Number(process.env.PAIRS ?? 40);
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
/** The order statistics that bound the median of xs with about 95 % confidence (no normal law assumed). */
function medianBounds(xs: number[]): [number, number] {
  const s = xs.slice().sort((a, b) => a - b);
  const k = Math.max(0, Math.floor(s.length / 2 - 0.98 * Math.sqrt(s.length)));
  return [s[k], s[s.length - 1 - k]];
}
/** Present when the worker runs with --expose-gc (the bench config asks for it). */
const collect = (globalThis as { gc?: () => void }).gc;

/** The parser of the expansion, with the time spent in its own work (each answer item) summed. */
class TimedParser extends CsvNodeStreamParser {
  spent = 0;
  override processDelta(delta: Parameters<CsvNodeStreamParser["processDelta"]>[0]): void {
    const t0 = performance.now();
    super.processDelta(delta);
    this.spent += performance.now() - t0;
  }
}
let lastParser: TimedParser | null = null;

async function drain(stream: ReadableStream<unknown>): Promise<number> {
  const reader = stream.getReader();
  let items = 0;
  for (let s = await reader.read(); !s.done; s = await reader.read()) items++;
  return items;
}

const roads = {
  raw: () => drain(streamCompletion("p", options())),
  parser: () => drain((lastParser = new TimedParser("Root")).readFrom(streamCompletion("p", options()))),
};
type Road = keyof typeof roads;

/** Wall time, and the CPU time of this process (the stand-in's is not in it). */
async function timed(road: Road): Promise<{ ms: number; cpu: number; items: number }> {
  collect?.();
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
  const own: number[] = [];
  for (let i = 0; i < PAIRS; i++) {
    const pair = {} as Record<Road, { ms: number; cpu: number }>;
    for (const road of (i % 2 === 0 ? ["raw", "parser"] : ["parser", "raw"]) as Road[]) {
      const r = await timed(road);
      pair[road] = r;
      ms[road].push(r.ms);
      cpu[road].push(r.cpu);
      items[road] = r.items;
      if (road === "parser") own.push(lastParser!.spent);
    }
    ratio.push(pair.parser.ms / pair.raw.ms);
    cpuRatio.push(pair.parser.cpu / pair.raw.cpu);
  }
  const r = median(ms.raw);
  const p = median(ms.parser);
  const spread = (xs: number[]) => `${median(xs).toFixed(3)} (quartiles ${quantile(xs, 0.25).toFixed(3)}–${quantile(xs, 0.75).toFixed(3)})`;
  const [low, high] = medianBounds(ratio);
  const verdict = high <= 1.1 ? "met" : low > 1.1 ? "not met" : "inconclusive: run again on a quieter machine, or with more pairs";
  const perChunk = (x: number) => `${((x * 1000) / chunks).toFixed(1)} µs/chunk`;
  const lines = [
    `CSV node stream: ${LINES} lines in ${chunks} chunks (${items.raw} stream items), medians of ${PAIRS} pairs after ${WARMUP} warm-up pairs${collect ? ", heap collected before each read" : ""}`,
    `raw read             ${r.toFixed(1)} ms  ${perChunk(r)}  cpu ${median(cpu.raw).toFixed(1)} ms  ${Math.round((items.raw / r) * 1000)} items/s`,
    `through the parser   ${p.toFixed(1)} ms  ${perChunk(p)}  cpu ${median(cpu.parser).toFixed(1)} ms  ${Math.round((items.parser / p) * 1000)} events/s (${items.parser} events)`,
    `added per chunk      ${(((p - r) * 1000) / chunks).toFixed(1)} µs wall, ${(((median(cpu.parser) - median(cpu.raw)) * 1000) / chunks).toFixed(1)} µs cpu`,
    `parser's own work    ${median(own).toFixed(1)} ms (quartiles ${quantile(own, 0.25).toFixed(1)}–${quantile(own, 0.75).toFixed(1)}), ${((median(own) / r) * 100).toFixed(1)} % of the raw read`,
    `ratio parser/raw     wall ${spread(ratio)}  cpu ${spread(cpuRatio)}`,
    `median's 95 % bounds wall ${low.toFixed(3)}–${high.toFixed(3)}`,
    `fastest tenth        wall ${(quantile(ms.parser, 0.1) / quantile(ms.raw, 0.1)).toFixed(3)}  (the reads the machine disturbed least)`,
    `target ≤ 1.10        ${verdict}`,
  ];
  process.stdout.write(lines.join("\n") + "\n");
  if (items.parser !== LINES) throw new Error(`expected ${LINES} node events, got ${items.parser}`);
});
