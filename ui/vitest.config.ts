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
  },
});
