// Focus mode shows one branch alone; the map's data stays the map's own whatever the view shows.
import { afterEach, describe, expect, it } from "vitest";
import { Zentrove } from "./index";
import { destroyEngines, engineWithMap } from "./testing/newEngine";
import type { MapData } from "./types";

afterEach(destroyEngines);

const sideMap = (): MapData => ({
  nodeData: {
    id: "root",
    topic: "Root",
    children: [
      { id: "l", topic: "Left", direction: 0, children: [{ id: "l1", topic: "Left one" }] },
      { id: "r", topic: "Right", direction: 1, children: [{ id: "r1", topic: "Right one" }] },
    ],
  },
  direction: Zentrove.SIDE,
});

async function focusedOnLeft(): Promise<Zentrove> {
  const z = await engineWithMap(sideMap(), { allowUndo: true });
  z.focusNode(z.findEle("l"));
  return z;
}

describe("focus mode", () => {
  it.each<[string, (z: Zentrove) => unknown]>([
    ["right after focusing", () => undefined],
    ["after an edit", (z) => z.reshapeNode(z.findEle("l1"), { topic: "Edited" })],
    ["after a child was added", (z) => z.addChild(z.findEle("l"), { id: "n", topic: "New" })],
    ["after focusing a branch below", (z) => z.focusNode(z.findEle("l1"))],
    ["after an edit and its undo", async (z) => {
      await z.reshapeNode(z.findEle("l1"), { topic: "Edited" });
      z.undo!();
    }],
  ])("keeps the map's own direction and tree in its data, %s", async (_name, change) => {
    const z = await focusedOnLeft();
    await change(z);
    // The view is the branch alone, laid out to the right.
    expect(z.direction).toBe(Zentrove.RIGHT);
    const data = z.getData();
    expect(data.direction).toBe(Zentrove.SIDE);
    expect(JSON.parse(z.getDataString()).direction).toBe(Zentrove.SIDE);
    expect(data.nodeData.id).toBe("root");
    expect(data.nodeData.children!.map((c) => c.direction)).toEqual([0, 1]);
    z.cancelFocus();
    expect(z.direction).toBe(Zentrove.SIDE);
    expect(z.getData().direction).toBe(Zentrove.SIDE);
  });

  it("keeps the direction set aside when new data is loaded during it", async () => {
    const z = await focusedOnLeft();
    z.refresh(sideMap());
    // The whole new tree shows in the focus direction; the map's own is still the one set aside.
    expect(z.isFocusMode).toBe(false);
    expect(z.direction).toBe(Zentrove.RIGHT);
    expect(z.getData().direction).toBe(Zentrove.SIDE);
    z.cancelFocus();
    expect(z.direction).toBe(Zentrove.SIDE);
  });

  it("saves the direction chosen outside focus mode", async () => {
    const z = await engineWithMap(sideMap());
    z.initLeft();
    expect(z.getData().direction).toBe(Zentrove.LEFT);
  });
});
