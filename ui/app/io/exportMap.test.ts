import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "@app/shell/fake/FakeShell";
import type { Zentrove } from "@engine/Zentrove";
import type { NodeObj } from "@engine/types";
import { exportMap, pngSize, stripLocalImages, toMarkdownOutline } from "./exportMap";
import { isVisibleColor, mapBackgroundColor, watermarkColor } from "./mapImage";
import { useExportRunStore } from "@app/stores/exportRun";

// A toast host that keeps what is on screen under each id, as the real one replaces a toast raised
// again with the same id.
const toasts = vi.hoisted(() => {
  const screen = new Map<string | number, { kind: string; text: string }>();
  let anonymous = 0;
  const raise = (kind: string) =>
    vi.fn((text: string, o?: { id?: string | number }) => {
      const id = o?.id ?? `anonymous-${++anonymous}`;
      screen.set(id, { kind, text });
      return id;
    });
  return {
    screen,
    success: raise("success"),
    error: raise("error"),
    info: raise("info"),
    loading: raise("loading"),
    dismiss: vi.fn((id?: string | number) => (id === undefined ? screen.clear() : screen.delete(id))),
  };
});
vi.mock("@app/start/toast", () => ({ toast: toasts, toastError: vi.fn() }));

// The picture renderer stands in here: it reports progress and answers bytes, or fails, as told.
const pictures = vi.hoisted(() => ({ fail: null as Error | null, seenAtStart: [] as string[] }));
vi.mock("./mapImage", async (original) => ({
  ...(await original<typeof import("./mapImage")>()),
  renderMapImage: vi.fn(async (_zti: unknown, format: string, o: { onProgress?: (f: number) => void }) => {
    pictures.seenAtStart.push([...toasts.screen.values()].map((t) => `${t.kind}:${t.text}`).join("|"));
    o.onProgress?.(0.3);
    o.onProgress?.(0.97);
    if (pictures.fail) throw pictures.fail;
    return new Blob([new Uint8Array([1, 2, 3])], { type: `image/${format}` });
  }),
}));

const tree: NodeObj = {
  id: "a",
  topic: "A",
  children: [
    { id: "b", topic: "B", expanded: false, children: [{ id: "b1", topic: "B1", image: { url: "local-image:images/m/x.png", width: 1, height: 1 } }, { id: "b2", topic: "B2" }] },
    { id: "c", topic: "C", image: { url: "https://example.org/p.png", width: 2, height: 2 } },
  ],
};

describe("outline and JSON", () => {
  it("writes the outline with two spaces a level, collapsed branches included, marking the target", () => {
    expect(toMarkdownOutline(tree)).toBe("- A\n  - B\n    - B1\n    - B2\n  - C\n");
    expect(toMarkdownOutline(tree, { id: "b" }).split("\n")[1]).toBe("  - B <- You Should Insert Sub-Node Here");
  });

  it("drops local images only, leaving the given data alone", () => {
    const data = { nodeData: tree, arrows: [], direction: 2 };
    const out = stripLocalImages(data);
    expect(out.nodeData.children![0].children![0].image).toBeUndefined();
    expect(out.nodeData.children![1].image?.url).toBe("https://example.org/p.png");
    expect(tree.children![0].children![0].image).toBeDefined();
    expect(out.direction).toBe(2);
  });
});

describe("colours", () => {
  it.each([
    ["#252526", "#f6f6f6"],
    ["#f6f6f6", "#1a1a1a"],
    ["rgb(170, 170, 170)", "#1a1a1a"],
    ["rgb(160, 160, 160)", "#f6f6f6"],
    ["#fff", "#1a1a1a"],
    ["#000f", "#f6f6f6"],
    ["rgba(255,255,255,0.1)", "#1a1a1a"],
    ["white", "#1a1a1a"],
    ["Black", "#f6f6f6"],
    ["hsl(0, 0%, 100%)", "#1a1a1a"],
    ["hsl(240 100% 20%)", "#f6f6f6"],
    ["hsla(60, 100%, 50%, 0.5)", "#1a1a1a"],
  ])("watermark on %s is %s", (bg, colour) => expect(watermarkColor(bg)).toBe(colour));

  it("refuses a colour it cannot read, and tells invisible colours", () => {
    expect(() => watermarkColor("var(--bg)")).toThrow('[export-mindmap] Cannot parse background color: "var(--bg)"');
    expect(["", "transparent", "TRANSPARENT", "rgba(0, 0, 0, 0)", "rgba( 0,0 ,0, 0 )"].map(isVisibleColor)).toEqual([false, false, false, false, false]);
    // Every form the colour reader knows as fully transparent; a text it does not know is left to the page.
    expect(["#0000", "#00000000", "hsla(0, 0%, 0%, 0)", "rgb(0 0 0 / 0)", "rgb(255 255 255 / 0%)"].map(isVisibleColor)).toEqual([false, false, false, false, false]);
    expect(["#000", "white", "hsl(0 0% 90%)", "rgba(0, 0, 0, 0.01)", "var(--paper)"].map(isVisibleColor)).toEqual([true, true, true, true, true]);
  });

  it("falls back from the container to the theme to the theme type", () => {
    const container = document.createElement("div");
    container.style.setProperty("--bgcolor", "transparent");
    const zti = (theme: object) => ({ container, theme }) as unknown as Zentrove;
    expect(mapBackgroundColor(zti({ type: "dark", cssVar: { "--bgcolor": "rgba(0, 0, 0, 0)" } }))).toBe("#252526");
    expect(mapBackgroundColor(zti({ type: "light", cssVar: {} }))).toBe("#f6f6f6");
    expect(mapBackgroundColor(zti({ type: "light", cssVar: { "--bgcolor": "#123456" } }))).toBe("#123456");
  });
});

describe("exportMap", () => {
  let shell: FakeShell;
  const saves: unknown[] = [];
  const engine = { getData: () => ({ nodeData: tree, arrows: [] }), clearSelection: vi.fn() } as unknown as Zentrove;
  const t = (k: string) => ({ "export.success": "Exported successfully", "error.general": "An error occurred" })[k] ?? k;
  beforeEach(() => {
    shell = installFakeShell();
    saves.length = 0;
    toasts.success.mockClear();
    toasts.error.mockClear();
    toasts.screen.clear();
    pictures.fail = null;
    pictures.seenAtStart.length = 0;
  });

  it("suggests the name and filter, writes the file and reports success; a cancel says nothing", async () => {
    const answers = ["/home/tester/Documents/A.markdown", null];
    shell.register("plugin:dialog|save", (a) => {
      saves.push(a.options);
      return answers.shift();
    });
    await exportMap("Markdown", { zti: engine, fileName: "A", t });
    expect(saves[0]).toEqual({ defaultPath: "A.markdown", filters: [{ name: "Markdown files", extensions: ["markdown"] }] });
    expect(shell.readText("/home/tester/Documents/A.markdown")).toBe("- A\n  - B\n    - B1\n    - B2\n  - C\n");
    expect(toasts.success).toHaveBeenCalledWith("Exported successfully", { id: expect.stringMatching(/^export-/) });
    await exportMap("JSON", { zti: engine, fileName: "mindmap", t });
    expect(saves[1]).toMatchObject({ defaultPath: "mindmap.json" });
    expect(toasts.success).toHaveBeenCalledTimes(1);
  });

  it("logs and shows a failure: an unknown format, a write the core refuses", async () => {
    await exportMap("SVG", { zti: engine, fileName: "A", t });
    expect(toasts.error).toHaveBeenCalledWith('An error occurred"Export method for SVG not found"', { id: expect.stringMatching(/^export-/) });
    shell.register("plugin:dialog|save", () => "/nowhere/dir/A.json");
    await exportMap("JSON", { zti: engine, fileName: "A", t });
    expect(toasts.error).toHaveBeenCalledTimes(2);
    await new Promise((r) => setTimeout(r, 10));
    expect(shell.log.filter((l) => l.level === 5 && l.message.startsWith("Export failed:"))).toHaveLength(2);
  });

  // The toasts on screen, each under "own" when it has the id of the export's first toast.
  let own: unknown = null;
  const onScreen = () => [...toasts.screen.entries()].map(([id, t]) => `${id === own ? "own" : String(id)} ${t.kind}:${t.text}`);
  it.each([
    ["a written picture", "/home/tester/Documents/A.jpeg", null, ["own success:Exported successfully"]],
    ["a cancelled save dialog", null, null, []],
    ["a failed picture", "/home/tester/Documents/A.jpeg", new Error("canvas.toBlob returned null"), ['own error:An error occurred"canvas.toBlob returned null"']],
  ])("one toast shows the export from its first moment and ends with it: %s", async (_, answer, failure, after) => {
    toasts.info.mockImplementationOnce((text: string, o?: { id?: string | number }) => {
      own = o?.id;
      toasts.screen.set(own as string, { kind: "info", text });
      return own as string;
    });
    shell.register("plugin:dialog|save", () => {
      // The progress is still on screen while the user chooses the file.
      saves.push(onScreen());
      return answer;
    });
    pictures.fail = failure;
    await exportMap("JPEG", { zti: engine, fileName: "A", t });
    expect(pictures.seenAtStart).toEqual(["info:export.generating"]);
    if (!failure) expect(saves).toEqual([["own info:export.generating 95%"]]);
    expect(onScreen()).toEqual(after);
  });

  // PDF names its file on the same line; its stand-in picture here is no PNG it could wrap.
  it.each(["JSON", "Markdown", "PNG", "JPEG", "WEBP"])("suggests the map's name as a name a file can hold: %s", async (format) => {
    shell.register("plugin:dialog|save", (a) => {
      saves.push(a.options);
      return null;
    });
    await exportMap(format, { zti: engine, fileName: "Plan 1/2", t });
    expect(saves).toEqual([expect.objectContaining({ defaultPath: `Plan 1-2.${format.toLowerCase()}` })]);
  });

  it("runs one export at a time: a second one while the first waits for its save dialog starts nothing", async () => {
    let answer: (path: string | null) => void = () => undefined;
    shell.register("plugin:dialog|save", (a) => {
      saves.push(a.options);
      return new Promise<string | null>((resolve) => (answer = resolve));
    });
    const first = exportMap("PNG", { zti: engine, fileName: "A", t });
    await vi.waitFor(() => expect(saves).toHaveLength(1));
    expect(useExportRunStore.getState().running).toBe("PNG");
    const toastsSoFar = toasts.info.mock.calls.length;
    await exportMap("JSON", { zti: engine, fileName: "A", t });
    expect(saves).toHaveLength(1);
    expect(toasts.info).toHaveBeenCalledTimes(toastsSoFar);
    answer("/home/tester/Documents/A.png");
    await first;
    expect(useExportRunStore.getState().running).toBeNull();
    expect(onScreen()).toEqual([expect.stringMatching(/ success:Exported successfully$/)]);
    // The run ends with a failure or a cancel as well.
    for (const end of [() => answer("/nowhere/dir/A.json"), () => answer(null)]) {
      const next = exportMap("JSON", { zti: engine, fileName: "A", t });
      await vi.waitFor(() => expect(useExportRunStore.getState().running).toBe("JSON"));
      await vi.waitFor(() => expect(saves.length).toBeGreaterThan(1));
      saves.length = 1;
      end();
      await next;
      expect(useExportRunStore.getState().running).toBeNull();
    }
    expect(onScreen().filter((line) => line.includes("info:"))).toEqual([]);
  });

  it("reads a PNG's size from its header", () => {
    const header = new Uint8Array(24);
    new DataView(header.buffer).setUint32(16, 1602);
    new DataView(header.buffer).setUint32(20, 1200);
    expect(pngSize(header)).toEqual({ width: 1602, height: 1200 });
  });
});
