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
// Each failing case with the start of its message, printed just above the closing line, where a
// reader of the run's last lines sees why without the reports.
const failures = [];
const unescape = (text) =>
  text.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&#(\d+);/g, (_, n) => String.fromCharCode(Number(n))).replace(/&amp;/g, "&");
const whyFailed = (testcase) => {
  const inner = testcase.match(/<(?:failure|error)\b([^>]*?)(?:\/>|>([\s\S]*?)<\/(?:failure|error)>)/);
  const message = inner?.[1].match(/\bmessage="([^"]*)"/)?.[1] ?? "";
  const body = inner?.[2] ?? "";
  const text = unescape(`${message}\n${body.replace(/<!\[CDATA\[|\]\]>/g, "")}`);
  return text.split("\n").map((l) => l.trim()).filter(Boolean).slice(0, 6).join(" | ").slice(0, 600);
};

for (const entry of suites) {
  const [name, rcText] = entry.split(":");
  const rc = Number(rcText);
  const file = join(outDir, reports[name] ?? `${name}.xml`);
  let p = 0, f = 0, s = 0;
  if (existsSync(file)) {
    const xml = readFileSync(file, "utf8");
    const cases = xml.match(/<testcase\b[^>]*?(?:\/>|>[\s\S]*?<\/testcase>)/g) ?? [];
    for (const c of cases) {
      if (/<(failure|error)\b/.test(c)) {
        f++;
        failures.push(`${name}: ${unescape(c.match(/\bname="([^"]*)"/)?.[1] ?? "?")}: ${whyFailed(c)}`);
      }
      else if (/<skipped\b/.test(c) || /status="(notrun|disabled)"/.test(c)) s++;
      else p++;
    }
  }
  if (rc !== 0 && f === 0) f = 1;
  if (rc !== 0 || !name.startsWith("node-")) console.log(`suite ${name}: ${p} passed, ${f} failed, ${s} skipped`);
  passed += p; failed += f; skipped += s;
}
for (const line of failures) console.log(`failed ${line}`);
console.log(`${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed > 0 ? 1 : 0);
