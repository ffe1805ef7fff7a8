import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));

export default defineConfig({
  resolve: {
    alias: {
      "@engine": here("./engine"),
      "@app": here("./app"),
      "@features": here("./features"),
      "@assets": here("./assets"),
    },
  },
  test: {
    include: ["engine/**/*.test.ts", "app/**/*.test.{ts,tsx}", "features/**/*.test.{ts,tsx}", "assets/**/*.test.ts"],
    environment: "happy-dom",
    reporters: ["default"],
    // The property and large-map tests take a few seconds alone and several times that on a busy machine.
    testTimeout: 20_000,
    setupFiles: [here("./app/testing/asyncTimeout.ts")],
  },
});
