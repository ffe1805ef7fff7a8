// Sums the JUnit reports of every suite into one closing line "N passed, N failed".
// A suite that exited non-zero without a failing test case in its report counts as one failure,
// so a crashed runner is never read as green.
import { readFileSync, existsSync } from "node:fs";
import { join } from "node:path";

const [outDir, ...suites] = process.argv.slice(2);
const reports = { ctest: "ctest.xml", vitest: "vitest.xml" };
let passed = 0;
let failed = 0;
let skipped = 0;

for (const entry of suites) {
  const [name, rcText] = entry.split(":");
  const rc = Number(rcText);
  const file = join(outDir, reports[name] ?? `${name}.xml`);
  let p = 0, f = 0, s = 0;
  if (existsSync(file)) {
    const xml = readFileSync(file, "utf8");
    const cases = xml.match(/<testcase\b[^>]*?(?:\/>|>[\s\S]*?<\/testcase>)/g) ?? [];
    for (const c of cases) {
      if (/<(failure|error)\b/.test(c)) f++;
      else if (/<skipped\b/.test(c) || /status="(notrun|disabled)"/.test(c)) s++;
      else p++;
    }
  }
  if (rc !== 0 && f === 0) f = 1;
  if (rc !== 0 || !name.startsWith("node-")) console.log(`suite ${name}: ${p} passed, ${f} failed, ${s} skipped`);
  passed += p; failed += f; skipped += s;
}
console.log(`${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed > 0 ? 1 : 0);
