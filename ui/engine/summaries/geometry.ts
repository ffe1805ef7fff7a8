//! Summary geometry: the selected range, the nesting order and the brace itself.
//! Pure functions over plain records and boxes, so they can be checked without a page.
import type { NodeObj, Summary } from "../types";

export const SUMMARY_NEST_GAP = 12;
export const SUMMARY_DOWN_OFFSET = 20;

/** A covered child's box in the node layer's coordinates. */
export interface Box {
  L: number;
  T: number;
  W: number;
  H: number;
}

/** The extent of a drawn brace and its label. */
export interface NestingBox {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export type BraceSide = "down" | "lhs" | "rhs";

/** The parent and range that a set of selected nodes gives, or null. */
export function summaryRangeOf(nodes: NodeObj[]): { parent: string; start: number; end: number } | null {
  if (!nodes.length) return null;
  if (nodes.length === 1) {
    const n = nodes[0];
    if (!n.parent) return null;
    const i = n.parent.children!.indexOf(n);
    return { parent: n.parent.id, start: i, end: i };
  }
  const paths = nodes.map((n) => {
    const path: { ancestor: NodeObj; index: number }[] = [];
    let cur = n;
    while (cur.parent) {
      path.unshift({ ancestor: cur.parent, index: cur.parent.children!.indexOf(cur) });
      cur = cur.parent;
    }
    return path;
  });
  const longest = Math.max(...paths.map((p) => p.length));
  let k = 0;
  for (let level = 0; level < longest; level++) {
    const first = paths[0][level];
    if (!first || !paths.every((p) => p[level] && p[level].ancestor === first.ancestor)) break;
    k++;
  }
  if (k === 0) return null;
  const A = paths[0][k - 1].ancestor;
  if (!A.parent) return null;
  const indices = paths.map((p) => p[k - 1].index).sort((a, b) => a - b);
  return { parent: A.id, start: indices[0], end: indices[indices.length - 1] };
}

/** The drawing order and, per summary id, the summaries it encloses. */
export function summaryNesting(root: NodeObj, summaries: Summary[]): { order: Summary[]; contained: Map<string, Summary[]> } {
  const order: Summary[] = [];
  const contained = new Map<string, Summary[]>();
  if (!summaries.length) return { order, contained };
  const groups = new Map<string, Summary[]>();
  for (const s of summaries) {
    const g = groups.get(s.parent);
    if (g) g.push(s);
    else groups.set(s.parent, [s]);
  }
  const parentOf = new Map<string, string | null>();
  const indexOf = new Map<string, number>();
  // Post-order walk with an explicit stack: a node's group follows those of its descendants.
  const stack: { node: NodeObj; i: number }[] = [{ node: root, i: 0 }];
  parentOf.set(root.id, null);
  while (stack.length) {
    const top = stack[stack.length - 1];
    const kids = top.node.children ?? [];
    if (top.i < kids.length) {
      const child = kids[top.i];
      parentOf.set(child.id, top.node.id);
      indexOf.set(child.id, top.i);
      top.i++;
      stack.push({ node: child, i: 0 });
      continue;
    }
    stack.pop();
    const g = groups.get(top.node.id);
    if (g) {
      const sorted = g.map((s, i) => ({ s, i })).sort((a, b) => b.s.start - a.s.start || a.s.end - b.s.end || a.i - b.i);
      for (const e of sorted) order.push(e.s);
    }
  }
  const inside = (a: Summary, b: Summary): boolean => {
    if (!parentOf.has(b.parent) || !parentOf.has(a.parent)) return false;
    let cur: string | null = a.parent;
    let prev: string | null = null;
    while (cur !== null) {
      if (cur === b.parent) {
        if (prev === null) return a.start >= b.start && a.end <= b.end;
        const vi = indexOf.get(prev)!;
        return vi >= b.start && vi <= b.end;
      }
      prev = cur;
      cur = parentOf.has(cur) ? parentOf.get(cur)! : null;
    }
    return false;
  };
  order.forEach((s, i) => {
    const list: Summary[] = [];
    for (let j = 0; j < i; j++) if (inside(order[j], s)) list.push(order[j]);
    contained.set(s.id, list);
  });
  return { order, contained };
}

/** What a brace needs: its side, the covered boxes in order, the range and enclosed boxes. */
export interface BraceInput {
  side: BraceSide;
  boxes: Box[];
  single: boolean;
  parentIsRoot: boolean;
  enclosed: NestingBox[];
}

/** The brace path, the label anchor and the numbers the nesting box needs. */
export interface Brace {
  d: string;
  x: number;
  y: number;
  anchor: "start" | "middle" | "end";
  box: (lw: number, lh: number) => NestingBox;
}

/** Computes one brace from its covered boxes and the boxes of the summaries it encloses. */
export function braceGeometry(input: BraceInput): Brace {
  const q = input.single ? 10 : 20;
  let minLeft = Infinity;
  let maxRight = 0;
  let maxBottom = 0;
  let topIn = 0;
  let leftIn = 0;
  let bottomIn = 0;
  let rightIn = 0;
  input.boxes.forEach((b, i) => {
    minLeft = Math.min(minLeft, b.L);
    maxRight = Math.max(maxRight, b.L + b.W);
    maxBottom = Math.max(maxBottom, b.T + b.H);
    if (i === 0) {
      topIn = b.T + q;
      leftIn = b.L + q;
    }
    if (i === input.boxes.length - 1) {
      bottomIn = b.T + b.H - q;
      rightIn = b.L + b.W - q;
    }
  });
  let N = 0;
  const enc = input.enclosed;
  if (enc.length) {
    if (input.side === "down") N = Math.max(0, Math.max(...enc.map((e) => e.bottom)) - maxBottom + SUMMARY_NEST_GAP);
    else if (input.side === "lhs") N = Math.max(0, minLeft + 10 - Math.min(...enc.map((e) => e.left)) + SUMMARY_NEST_GAP);
    else N = Math.max(0, Math.max(...enc.map((e) => e.right)) - maxRight + 10 + SUMMARY_NEST_GAP);
  }
  if (input.side === "down") {
    const y = maxBottom + SUMMARY_DOWN_OFFSET + N;
    const xm = (leftIn + rightIn) / 2;
    return {
      d: `M ${leftIn},${y - 10} c 0,5 5,10 10,10 L ${rightIn - 10},${y} c 5,0 10,-5 10,-10 M ${xm},${y} v 10`,
      x: xm,
      y: y + 20,
      anchor: "middle",
      box: (lw, lh) => ({ top: y - 10, bottom: y + 20 + lh / 2, left: Math.min(leftIn, xm - lw / 2), right: Math.max(rightIn, xm + lw / 2) }),
    };
  }
  const o = input.parentIsRoot ? 0 : 10;
  const ya = topIn + o;
  const yb = bottomIn + o;
  const ym = (ya + yb) / 2;
  const vertical = (lh: number) => ({ top: Math.min(ya, ym - lh / 2), bottom: Math.max(yb, ym + lh / 2) });
  if (input.side === "lhs") {
    const x = minLeft - N;
    return {
      d: `M ${x + 10},${ya} c -5,0 -10,5 -10,10 L ${x},${yb - 10} c 0,5 5,10 10,10 M ${x},${ym} h -10`,
      x: x - 20,
      y: ym,
      anchor: "end",
      box: (lw, lh) => ({ left: x - 20 - lw, right: x + 10, ...vertical(lh) }),
    };
  }
  const x = maxRight + N;
  return {
    d: `M ${x - 10},${ya} c 5,0 10,5 10,10 L ${x},${yb - 10} c 0,5 -5,10 -10,10 M ${x},${ym} h 10`,
    x: x + 20,
    y: ym,
    anchor: "start",
    box: (lw, lh) => ({ left: x - 10, right: x + 20 + lw, ...vertical(lh) }),
  };
}
