import { describe, it, expect } from "vitest";
import type { Zentrove } from "./Zentrove";
import type { TopicElement } from "./types";
import { forgetEditPlace, noteEditPlace, takeEditPlace } from "./editPlace";

/** A topic whose text reports offsets from a mutable box, and the engine's nodes layer around it. */
function fixture() {
  const nodes = document.createElement("div");
  const tpc = document.createElement("div") as unknown as TopicElement;
  const text = document.createElement("span");
  tpc.appendChild(text);
  tpc.text = text;
  nodes.appendChild(tpc);
  const at = { left: 10, top: 20, width: 80 };
  Object.defineProperty(text, "offsetLeft", { get: () => at.left });
  Object.defineProperty(text, "offsetTop", { get: () => at.top });
  Object.defineProperty(text, "offsetWidth", { get: () => at.width });
  Object.defineProperty(text, "offsetParent", { get: () => nodes });
  const zt = { nodes } as unknown as Zentrove;
  return { zt, tpc, at };
}

const moved = { left: 11, top: 99, width: 81 };

describe("the editor's place", () => {
  it.each([
    ["noted in this task: the noted place", false, false, { left: 10, top: 20, width: 80 }],
    ["taken after the task: read again", true, false, moved],
    ["taken after a forget: read again", false, true, moved],
  ] as const)("%s", async (_name, afterTask, forget, want) => {
    const { zt, tpc, at } = fixture();
    noteEditPlace(zt, tpc);
    Object.assign(at, moved);
    if (forget) forgetEditPlace();
    // The note lapses in a microtask queued when it was made.
    if (afterTask) await Promise.resolve();
    expect(takeEditPlace(zt, tpc)).toEqual(want);
  });

  it("is taken once, and only for the topic and engine it was noted for", () => {
    const a = fixture();
    const b = fixture();
    noteEditPlace(a.zt, a.tpc);
    a.at.top = 50;
    expect(takeEditPlace(b.zt, b.tpc)).toEqual({ left: 10, top: 20, width: 80 });
    // The other topic's take used the note up: this one reads its place as it is now.
    expect(takeEditPlace(a.zt, a.tpc)).toEqual({ left: 10, top: 50, width: 80 });
  });
});
