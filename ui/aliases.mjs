// The interface's import aliases, for its build, its tests and the benchmarks that bundle its code.
import { fileURLToPath } from "node:url";

const here = (p) => fileURLToPath(new URL(p, import.meta.url));

/** Each alias and the folder it names. */
export const interfaceAliases = {
  "@engine": here("./engine"),
  "@app": here("./app"),
  "@features": here("./features"),
  "@assets": here("./assets"),
};
