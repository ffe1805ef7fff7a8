//! Deep maps for tests, built without recursion: a chain of topics, each the only child of the one
//! before, as records or as the JSON text a file would hold (the test runner's own JSON writer
//! gives up a few thousand levels down).
import type { NodeObj } from "../types";

/** A chain of `depth` topics with ids and topics `${prefix}0`, `${prefix}1`, …; the root first. */
export function chain(depth: number, prefix = "n"): NodeObj {
  const root: NodeObj = { id: `${prefix}0`, topic: `${prefix}0` };
  let last = root;
  for (let i = 1; i < depth; i++) {
    const next: NodeObj = { id: `${prefix}${i}`, topic: `${prefix}${i}` };
    last.children = [next];
    last = next;
  }
  return root;
}

/** The compact JSON text of `chain(depth, prefix)`. */
export function chainText(depth: number, prefix = "n"): string {
  const open: string[] = [];
  for (let i = 0; i < depth; i++) open.push(`{"id":"${prefix}${i}","topic":"${prefix}${i}"${i < depth - 1 ? ',"children":[' : ""}`);
  return open.join("") + "}" + "]}".repeat(Math.max(0, depth - 1));
}

/** The deepest topic of a chain made by `chain`. */
export function chainEnd(root: NodeObj): NodeObj {
  let n = root;
  while (n.children?.length) n = n.children[0];
  return n;
}
