// Starts the strict S3 front (front.mjs, with s3rver behind it) as a child process on loopback, for
// the tests and benchmarks that synchronise against it.

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const frontScript = fileURLToPath(new URL("./front.mjs", import.meta.url));

/**
 * Starts the front with one bucket and one credential, its store in `dir` (kept; the caller's) or
 * in a new temporary folder named from `prefix` (removed by `stop`). Answers once it listens:
 * {port, store, stop}; `stop()` ends it. A front that ends before it listens is stopped and refused.
 */
export async function startS3Front({ bucket, access, secret, pageSize, dir, prefix = "zt-s3-store-" }) {
  const store = dir ?? mkdtempSync(path.join(tmpdir(), prefix));
  const args = [frontScript, "--dir", store, "--bucket", bucket, "--cred", `${access}:${secret}`];
  if (pageSize !== undefined) args.push("--page-size", String(pageSize));
  // Standard input stays a pipe: the front ends when it closes, so a test process that dies takes it along.
  const front = spawn("node", args, { stdio: ["pipe", "pipe", "inherit"] });
  const stop = () => {
    front.kill("SIGTERM");
    if (!dir) rmSync(store, { recursive: true, force: true });
  };
  try {
    const port = await new Promise((resolve, reject) => {
      front.stdout.once("data", (d) => resolve(JSON.parse(String(d).split("\n")[0]).port));
      front.once("exit", () => reject(new Error("the S3 stand-in stopped")));
    });
    return { port, store, stop };
  } catch (error) {
    stop();
    throw error;
  }
}
