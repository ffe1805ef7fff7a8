import { afterEach, describe, expect, it, vi } from "vitest";
import type { Zentrove } from "@engine/Zentrove";
import type { NodeObj } from "@app/library/types";
import { debouncedReshape, NODE_STYLE_DEBOUNCE_MS } from "./nodeReshape";

// An engine that applies each reshape to the node, as the real one does.
function fakeEngine() {
  const calls: Partial<NodeObj>[] = [];
  const zti = {
    findEle: () => ({}),
    reshapeNode: (_el: unknown, patch: Partial<NodeObj>) => {
      calls.push(patch);
      return Promise.resolve();
    },
  } as unknown as Zentrove;
  return { zti, calls };
}

afterEach(() => vi.useRealTimers());

describe("debouncedReshape", () => {
  it("keeps every field changed in one burst: a colour, then an icon, then a background", () => {
    vi.useFakeTimers();
    const { zti, calls } = fakeEngine();
    const node = { id: "n1", topic: "Research", style: { color: "#000000", fontSize: "16px" } } as NodeObj;
    const later = debouncedReshape();
    later(zti, node, { style: { color: "#e53935" } });
    later(zti, node, { icons: ["💡"] });
    later(zti, node, { style: { background: "#ffffff" } });
    vi.advanceTimersByTime(NODE_STYLE_DEBOUNCE_MS);
    expect(calls).toEqual([{ icons: ["💡"], style: { color: "#e53935", fontSize: "16px", background: "#ffffff" } }]);
  });

  it("lets the last value of one field win, and runs a pending change before one for another node", () => {
    vi.useFakeTimers();
    const { zti, calls } = fakeEngine();
    const a = { id: "a", topic: "A", style: { color: "#111111" } } as NodeObj;
    const b = { id: "b", topic: "B" } as NodeObj;
    const later = debouncedReshape();
    later(zti, a, { style: { color: "#222222" } });
    later(zti, a, { style: { color: "#111111" } }); // back to where it was: the last word wins
    later(zti, b, { icons: ["⭐"] });
    expect(calls).toEqual([{ style: { color: "#111111" } }]);
    vi.advanceTimersByTime(NODE_STYLE_DEBOUNCE_MS);
    expect(calls).toEqual([{ style: { color: "#111111" } }, { icons: ["⭐"] }]);
  });
});
