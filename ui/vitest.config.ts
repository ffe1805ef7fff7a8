import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";
import { interfaceAliases } from "./aliases.mjs";

const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));

export default defineConfig({
  resolve: { alias: interfaceAliases },
  test: {
    include: ["engine/**/*.test.ts", "app/**/*.test.{ts,tsx}", "features/**/*.test.{ts,tsx}", "assets/**/*.test.ts"],
    environment: "happy-dom",
    reporters: ["default"],
    // The property and large-map tests take a few seconds alone and several times that on a busy machine.
    testTimeout: 20_000,
    setupFiles: [here("./app/testing/asyncTimeout.ts")],
  },
});
