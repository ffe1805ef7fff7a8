import { fileURLToPath } from "node:url";
import { interfaceAliases } from "../../ui/aliases.mjs";

// The interface's aliases and page environment, for benchmarks that run its code against stand-ins.
export default {
  root: fileURLToPath(new URL("../..", import.meta.url)),
  resolve: { alias: interfaceAliases },
  test: { include: ["bench/ai/*.run.ts"], environment: "happy-dom", testTimeout: 600_000, reporters: ["default"], execArgv: ["--expose-gc"] },
};
