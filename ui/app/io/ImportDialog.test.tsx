import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { DATA, setupLibrary } from "@app/testing/libraryFixture";
import type { FakeShell } from "@app/shell/fake/FakeShell";
import { setNavigator } from "@app/start/navigation";
import i18next from "i18next";
import { ImportDialog } from "./ImportDialog";
import { registerPublicMapFetcher } from "./cloudImport";
import { xmindArchive, jsonSheet, chainSheetJson, entityContentXml } from "./xmindFixtures";
import { chainText } from "@engine/testing/chain";

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), info: vi.fn(), loading: vi.fn(), dismiss: vi.fn() }));
vi.mock("@app/start/toast", () => ({ toast: toasts, toastError: vi.fn() }));

let shell: FakeShell;
const navigated: string[] = [];
const setOpen = vi.fn();

beforeEach(async () => {
  if (!i18next.isInitialized) await i18next.init({ lng: "cimode", resources: {} });
  shell = await setupLibrary({ files: {} });
  navigated.length = 0;
  setOpen.mockReset();
  Object.values(toasts).forEach((f) => f.mockReset());
  setNavigator(((to: string) => navigated.push(to)) as never);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  setNavigator(null);
});

const maps = () => shell.fs.readDir(`${DATA}/maps`).map((e) => e.name);
// Clicks and waits until the dialog's work is over (its button stays disabled while busy), so a slow
// machine never reads the result early or carries a late write into the next test.
const press = async (name: string) => {
  const button = screen.getByRole("button", { name }) as HTMLButtonElement;
  await act(async () => {
    fireEvent.click(button);
    await new Promise((r) => setTimeout(r, 50));
  });
  for (let i = 0; i < 200 && button.disabled; i++) await act(() => new Promise((r) => setTimeout(r, 50)));
};
const toTab = async (name: string) => {
  const tab = screen.getByRole("tab", { name });
  await act(async () => {
    fireEvent.mouseDown(tab);
    fireEvent.click(tab);
  });
};

describe("ImportDialog", () => {
  it("imports two files with batch tags, says how many and stays on the page; nothing chosen is an error", async () => {
    render(<ImportDialog open setOpen={setOpen} />);
    await press("common.import");
    expect(toasts.error).toHaveBeenCalledWith("mindmap.importFailed");
    expect(setOpen).not.toHaveBeenCalled();
    const input = document.getElementById("import-files") as HTMLInputElement;
    const files = [
      new File([JSON.stringify({ nodeData: { id: "r", topic: "From JSON" } })], "a.json"),
      new File([xmindArchive({ "content.json": JSON.stringify([jsonSheet]) }) as BlobPart], "b.xmind"),
    ];
    Object.defineProperty(input, "files", { configurable: true, value: files });
    fireEvent.change(input);
    fireEvent.change(document.getElementById("import-tags")!, { target: { value: "work, q1" } });
    await press("common.import");
    await act(() => new Promise((r) => setTimeout(r, 100)));
    expect(toasts.success).toHaveBeenCalledWith("import.batchImportSuccess");
    expect(maps()).toHaveLength(2);
    const topics = maps().map((id) => JSON.parse(shell.readText(`${DATA}/maps/${id}`)).content.nodeData);
    expect(topics.map((n) => n.topic).sort()).toEqual(["From JSON", "Launch"]);
    expect(topics.every((n) => n.tags.join() .endsWith("work,q1"))).toBe(true);
    expect(navigated).toEqual([]);
    expect(setOpen).toHaveBeenCalledWith(false);
  });

  it("imports pasted plaintext and opens it; an empty paste or a bare number is refused", async () => {
    render(<ImportDialog open setOpen={setOpen} />);
    await toTab("common.clipboard");
    await press("common.import");
    expect(toasts.error).toHaveBeenLastCalledWith("mindmap.importFailed");
    fireEvent.change(document.getElementById("import-paste")!, { target: { value: "42" } });
    await press("common.import");
    expect(toasts.error).toHaveBeenLastCalledWith("error.importFailed: The pasted text holds no map");
    fireEvent.change(document.getElementById("import-paste")!, { target: { value: "- Root\n  - Child" } });
    await press("common.import");
    expect(maps()).toHaveLength(1);
    expect(navigated).toEqual([`/edit?id=${maps()[0]}`]);
  });

  it("shows the error toast for a link until the cloud registers its fetch", async () => {
    registerPublicMapFetcher(null);
    render(<ImportDialog open setOpen={setOpen} />);
    await toTab("common.link");
    fireEvent.change(document.getElementById("import-link")!, { target: { value: "https://cloud.example/share/abc" } });
    await press("common.import");
    expect(toasts.error).toHaveBeenLastCalledWith("error.importFailed: Zentrove Cloud is not available");
    registerPublicMapFetcher(async () => ({ content: { nodeData: { id: "r", topic: "Shared" } } }));
    await press("common.import");
    expect(maps()).toHaveLength(1);
    expect(navigated).toHaveLength(1);
    registerPublicMapFetcher(null);
  });

  describe("maps too deep to open", () => {
    const deep = "The map is 10000 levels deep; at most 100 levels are supported.";
    const choose = (files: File[]) => {
      const input = document.getElementById("import-files") as HTMLInputElement;
      Object.defineProperty(input, "files", { configurable: true, value: files });
      fireEvent.change(input);
    };

    it("a deep .xmind alone: the import's failure toast says why, the dialog stays and nothing is saved", async () => {
      render(<ImportDialog open setOpen={setOpen} />);
      choose([new File([xmindArchive({ "content.json": chainSheetJson(10_000) }) as BlobPart], "deep.xmind")]);
      await press("common.import");
      expect(toasts.error).toHaveBeenLastCalledWith(`mindmap.importFailed: ${deep}`);
      expect(setOpen).not.toHaveBeenCalled();
      expect(maps()).toEqual([]);
    });

    it("a deep JSON map beside a good one: the partial success says why the other failed", async () => {
      render(<ImportDialog open setOpen={setOpen} />);
      choose([new File([`{"nodeData":${chainText(10_000)}}`], "deep.json"), new File([JSON.stringify({ nodeData: { id: "r", topic: "Fine" } })], "fine.json")]);
      await press("common.import");
      expect(toasts.success).toHaveBeenLastCalledWith(`import.batchImportPartialSuccess: ${deep}`);
      expect(maps()).toHaveLength(1);
    });

    it("an .xmind whose content.xml declares entities fails as any unreadable file does, with the reader's reason", async () => {
      render(<ImportDialog open setOpen={setOpen} />);
      choose([new File([xmindArchive({ "content.xml": entityContentXml(8) }) as BlobPart], "laughs.xmind")]);
      await press("common.import");
      expect(toasts.error).toHaveBeenLastCalledWith("mindmap.importFailed: Invalid XMind XML format");
      expect(maps()).toEqual([]);
    });

    it("pasted or shared: the error toast says why", async () => {
      render(<ImportDialog open setOpen={setOpen} />);
      await toTab("common.clipboard");
      fireEvent.change(document.getElementById("import-paste")!, { target: { value: `{"nodeData":${chainText(10_000)}}` } });
      await press("common.import");
      expect(toasts.error).toHaveBeenLastCalledWith(`error.importFailed: ${deep}`);
      registerPublicMapFetcher(async () => ({ content: JSON.parse(`{"nodeData":${chainText(10_000)}}`) }));
      await toTab("common.link");
      fireEvent.change(document.getElementById("import-link")!, { target: { value: "https://cloud.example/share/abc" } });
      await press("common.import");
      expect(toasts.error).toHaveBeenLastCalledWith(`error.importFailed: ${deep}`);
      registerPublicMapFetcher(null);
      expect(maps()).toEqual([]);
      expect(navigated).toEqual([]);
    });
  });
});
