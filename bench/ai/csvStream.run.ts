// The CSV node stream at full speed: a 2,000-line answer from the AI stand-in read through
// streamCompletion and CsvNodeStreamParser, next to reading the same stream raw (streamCompletion
// alone), alternating in the same run. Prints events per second, time per chunk and the ratio.
import { afterAll, beforeAll, it, vi } from "vitest";
import { freshCore, startAiStandin, type AiStandin } from "@features/testing/standins";
import { streamCompletion } from "@features/ai/streamClient";
import { CsvNodeStreamParser } from "@features/ai/CsvNodeStreamParser";

const LINES = 2000;
const ROUNDS = 7;
let ai: AiStandin;
beforeAll(async () => {
  ai = await startAiStandin({ keys: ["sk-bench"] });
  await freshCore({});
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});
afterAll(() => ai.close());

const answer = Array.from({ length: LINES }, (_, i) => `${i + 1},${i < 10 ? "null" : Math.floor(i / 10)},Topic number ${i + 1}, with a comma`).join("\n") + "\n";
const options = () => ({ apiKey: "sk-bench", model: "bench", baseUrl: `${ai.url}/v1` });
const median = (xs: number[]) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function raw(): Promise<{ ms: number; items: number }> {
  const t0 = performance.now();
  const reader = streamCompletion("p", options()).getReader();
  let items = 0;
  for (let s = await reader.read(); !s.done; s = await reader.read()) items++;
  return { ms: performance.now() - t0, items };
}

async function parsed(): Promise<{ ms: number; events: number }> {
  const t0 = performance.now();
  const reader = streamCompletion("p", options()).pipeThrough(new CsvNodeStreamParser("Root")).getReader();
  let events = 0;
  for (let s = await reader.read(); !s.done; s = await reader.read()) events++;
  return { ms: performance.now() - t0, events };
}

it(`${LINES} CSV lines through the parser vs the raw stream`, async () => {
  ai.configure({ answer, chunkSize: 24, usage: false });
  const chunks = Math.ceil(answer.length / 24);
  await raw();
  await parsed();
  const rawMs: number[] = [];
  const parsedMs: number[] = [];
  let events = 0;
  for (let i = 0; i < ROUNDS; i++) {
    rawMs.push((await raw()).ms);
    const p = await parsed();
    parsedMs.push(p.ms);
    events = p.events;
  }
  const r = median(rawMs);
  const p = median(parsedMs);
  const lines = [
    `CSV node stream: ${LINES} lines in ${chunks} chunks, median of ${ROUNDS} alternating rounds`,
    `raw read        ${r.toFixed(1)} ms  ${((r * 1000) / chunks).toFixed(1)} µs/chunk`,
    `through parser  ${p.toFixed(1)} ms  ${((p * 1000) / chunks).toFixed(1)} µs/chunk  ${Math.round((events / p) * 1000)} events/s (${events} events)`,
    `added per chunk ${(((p - r) * 1000) / chunks).toFixed(1)} µs   ratio parser/raw ${(p / r).toFixed(3)} (target ≤ 1.10)`,
  ];
  process.stdout.write(lines.join("\n") + "\n");
  if (events !== LINES) throw new Error(`expected ${LINES} node events, got ${events}`);
});
