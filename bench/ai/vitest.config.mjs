import { fileURLToPath } from "node:url";

const ui = (p) => fileURLToPath(new URL(`../../ui/${p}`, import.meta.url));

// The interface's aliases and page environment, for benchmarks that run its code against stand-ins.
export default {
  root: fileURLToPath(new URL("../..", import.meta.url)),
  resolve: { alias: { "@engine": ui("engine"), "@app": ui("app"), "@features": ui("features"), "@assets": ui("assets") } },
  test: { include: ["bench/ai/*.run.ts"], environment: "happy-dom", testTimeout: 600_000, reporters: ["default"], execArgv: ["--expose-gc"] },
};
