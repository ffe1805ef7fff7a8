import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { engineOnNewHost } from "@engine/testing/newEngine";
import type { Zentrove } from "@engine/index";
import type { FakeShell } from "@app/shell/fake/FakeShell";
import { DATA, setupLibrary } from "@app/testing/libraryFixture";
import { useEditorStateStore } from "@app/stores/editorState";
import { installCloseGuard } from "./closeGuard";
import { setSaveTarget } from "./save";

const ID = "1800000000000-closegrd";
let shell: FakeShell;
let zt: Zentrove;
let stopGuard: () => void;


beforeEach(async () => {
  shell = await setupLibrary();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  document.body.textContent = "";
  zt = engineOnNewHost({ allowUndo: true });
  await zt.init({ nodeData: { id: "root", topic: "Root", children: [] } });
  const store = useEditorStateStore.getState();
  store.setZti(zt);
  store.setFile(null);
  store.setIsUnsaved(true);
  setSaveTarget({ engine: zt, mapId: ID, isCurrent: () => true });
  stopGuard = installCloseGuard();
});

afterEach(() => {
  stopGuard();
  setSaveTarget(null);
  zt.destroy();
  vi.restoreAllMocks();
});

const destroyed = () => shell.calls.filter((c) => c.command === "plugin:window|destroy").length;
const settle = () => new Promise((r) => setTimeout(r, 20));

describe("the restart into an installed update over unsaved work", () => {
  it.each([
    ["Yes saves the map first, then lets the window go", "Yes", 1, true],
    ["No lets the window go without saving", "No", 1, false],
    ["Cancel keeps the window and the changes", "Cancel", 0, false],
  ])("%s", async (_name, answer, closes, saved) => {
    shell.scriptDialog("message", answer);
    let vetoed = false;
    shell.emitToPage("window://close-requested", { label: "main", reason: "restart", preventDefault: () => (vetoed = true) });
    expect(vetoed).toBe(true);
    await vi.waitFor(() => expect(shell.dialogs).toHaveLength(1));
    expect(String(shell.dialogs[0].args.message)).toContain("An update is installed and Zentrove restarts to finish it");
    expect(shell.dialogs[0].args.buttons).toBe("YesNoCancel");
    await settle();
    expect(destroyed()).toBe(closes);
    expect(shell.fs.exists(`${DATA}/maps/${ID}`)).toBe(saved);
    expect(useEditorStateStore.getState().isUnsaved).toBe(!saved);
  });

  it("a save that fails keeps the window: the restart waits", async () => {
    shell.scriptDialog("message", "Yes");
    shell.failNext("plugin:fs|write_file", ID, "disk full");
    shell.emitToPage("window://close-requested", { label: "main", reason: "restart", preventDefault: () => undefined });
    await vi.waitFor(() => expect(shell.dialogs).toHaveLength(1));
    await settle();
    expect(destroyed()).toBe(0);
    expect(useEditorStateStore.getState().isUnsaved).toBe(true);
  });

  it("a plain close keeps its own question", async () => {
    shell.scriptDialog("message", "Cancel");
    shell.emitToPage("window://close-requested", { label: "main", preventDefault: () => undefined });
    await vi.waitFor(() => expect(shell.dialogs).toHaveLength(1));
    expect(shell.dialogs[0].args.buttons).toBe("OkCancel");
  });
});
