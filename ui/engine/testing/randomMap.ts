//! Test set-up: a random starting map for property tests.

import type { MapData, MapMeta, NodeObj } from "../types";
import type { SeededRandom } from "./seededRandom";

/**
 * A root with `topics` topics ("n0", "n1", … titled "Topic 0", …), each under a topic picked
 * from those made before it; the root's children alternate sides. The same seed gives the same map.
 */
export function randomMap(r: SeededRandom, topics: number, meta: MapMeta = {}): MapData {
  const root: NodeObj = { id: "root", topic: "Root", children: [] };
  const nodes = [root];
  for (let i = 0; i < topics; i++) {
    const parent = r.pick(nodes);
    const n: NodeObj = { id: "n" + i, topic: "Topic " + i };
    if (parent === root) n.direction = i % 2;
    (parent.children ??= []).push(n);
    nodes.push(n);
  }
  return { nodeData: root, arrows: [], summaries: [], meta };
}
