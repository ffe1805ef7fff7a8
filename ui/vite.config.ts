import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { interfaceAliases } from "./aliases.mjs";

const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));

// One script, one style sheet, hashed names under assets/: the core embeds dist/ as it is.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  resolve: { alias: interfaceAliases },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: here("./index.html"),
      output: { inlineDynamicImports: true },
    },
  },
  server: { port: 5174, strictPort: true },
});
