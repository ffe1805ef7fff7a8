import { beforeEach, describe, expect, it } from "vitest";
import { Zentrove } from "./index";
import { engineOnNewHost } from "./testing/newEngine";
import { applyMapStyle } from "./styles";
import type { MapData } from "./types";

const sample = (): MapData => ({
  nodeData: { id: "root", topic: "Root", children: [{ id: "a", topic: "A" }] },
  meta: { branchStyle: "markmap" },
});

let zt: Zentrove;
let heard: number;

beforeEach(async () => {
  document.body.textContent = "";
  zt = engineOnNewHost();
  heard = 0;
  zt.bus.addListener("changeMapStyle", () => heard++);
  await zt.init(sample());
});

describe("changeMapStyle", () => {
  it("is heard at start-up, which takes the map's theme and meta", () => {
    expect(heard).toBeGreaterThan(0);
  });

  it.each<[string, (zt: Zentrove) => void]>([
    ["a theme and branch style applied", (e) => applyMapStyle(e, "Dracula", "handDrawn")],
    ["a text colour applied", (e) => applyMapStyle(e, "", "markmap", false, "#123456")],
    ["compact spacing switched", (e) => e.changeCompact(true)],
    ["a theme changed", (e) => e.changeTheme(Zentrove.DARK_THEME)],
    ["meta replaced whole", (e) => (e.meta = { ...e.meta, fontFamily: "x" })],
    ["data with meta refreshed", (e) => e.refresh({ nodeData: { id: "n", topic: "N" }, meta: { textColor: "#00ff00" } })],
  ])("is heard when %s", (_what, change) => {
    heard = 0;
    change(zt);
    expect(heard).toBeGreaterThan(0);
  });

  it("leaves meta readable and written whole, as before", () => {
    const meta = { branchStyle: "rounded" };
    zt.meta = meta;
    expect(zt.meta).toBe(meta);
    expect(zt.getData().meta).toEqual(meta);
    zt.destroy();
    expect(zt.meta).toBeUndefined();
  });
});
