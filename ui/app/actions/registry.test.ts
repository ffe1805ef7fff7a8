import { afterEach, describe, expect, it, vi } from "vitest";
import { ActionError, clearActions, findShortcut, keys, listActions, onActionRun, registerAction, run, runShortcut, type KeyInput } from "./index";

const key = (k: string, mods: Partial<KeyInput> = {}): KeyInput => ({ key: k, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods });

afterEach(() => clearActions());

describe("action registry", () => {
  it("runs an action with its arguments and source and passes its result and errors on", async () => {
    const perform = vi.fn((args: { id: string }, source) => `${args.id}:${source}`);
    registerAction<{ id: string }, string>({ name: "map.open", labelKey: "menu.open", perform });
    registerAction({ name: "map.fail", labelKey: "x", perform: () => Promise.reject(new Error("disk full")) });
    const runs: string[] = [];
    const stop = onActionRun((r) => runs.push(`${r.name} ${r.source} ${r.ok}`));
    expect(await run("map.open", { id: "m1" }, "agent")).toBe("m1:agent");
    await expect(run("map.fail", undefined, "menu")).rejects.toThrow("disk full");
    stop();
    expect(runs).toEqual(["map.open agent true", "map.fail menu false"]);
  });

  it.each<[string, () => void, string, ActionError["reason"]]>([
    ["an unknown name", () => {}, "Unknown action: nope", "unknown"],
    ["a disabled action", () => registerAction({ name: "nope", labelKey: "x", enabled: () => false, perform: () => 1 }), "The action nope is not available now", "disabled"],
    [
      "an enabled check that throws",
      () =>
        registerAction({
          name: "nope",
          labelKey: "x",
          enabled: () => {
            throw new Error("no editor");
          },
          perform: () => 1,
        }),
      "The action nope is not available now",
      "disabled",
    ],
  ])("refuses %s without running it", async (_name, setup, text, reason) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    setup();
    const error = await run("nope").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ActionError);
    expect(error).toMatchObject({ message: text, reason, action: "nope" });
  });

  it("lets a later registration replace a name, and an old removal leave the new one alone", async () => {
    const removeFirst = registerAction({ name: "a", labelKey: "x", perform: () => 1 });
    registerAction({ name: "a", labelKey: "y", perform: () => 2 });
    removeFirst();
    expect(await run("a")).toBe(2);
    expect(listActions().map((a) => a.labelKey)).toEqual(["y"]);
  });

  it("runs the enabled action of a shortcut and leaves other keys alone", async () => {
    const saved = vi.fn();
    let canUndo = false;
    registerAction({ name: "editor.save", labelKey: "menu.save", ...keys("Ctrl+S"), perform: saved });
    registerAction({ name: "editor.undo", labelKey: "menu.undo", ...keys("Ctrl+Z"), enabled: () => canUndo, perform: () => {} });
    expect(runShortcut(key("s", { ctrlKey: true }))).toBe(true);
    expect(runShortcut(key("S", { ctrlKey: true, shiftKey: true }))).toBe(false);
    expect(runShortcut(key("s"))).toBe(false);
    expect(findShortcut(key("z", { ctrlKey: true }))).toBeUndefined();
    canUndo = true;
    expect(findShortcut(key("z", { ctrlKey: true }))?.name).toBe("editor.undo");
    // A layout that types another letter still hits the physical key.
    expect(findShortcut({ ...key("я", { ctrlKey: true }), code: "KeyS" })?.name).toBe("editor.save");
    // A key the platform could not name (WebKitGTK's Shift+Tab) is matched as the key it is.
    registerAction({ name: "editor.back", labelKey: "menu.back", ...keys("Shift+Tab"), perform: () => {} });
    expect(findShortcut({ ...key("Unidentified", { shiftKey: true }), code: "Tab" })?.name).toBe("editor.back");
    await Promise.resolve();
    expect(saved).toHaveBeenCalledWith(undefined, "shortcut");
  });
});
