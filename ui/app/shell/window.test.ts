import { describe, expect, it } from "vitest";
import { installFakeShell } from "./fake/FakeShell";
import { listen } from "./index";
import { onCloseRequested, type CloseRequestedEvent } from "./window";

/** The shell's page script: the first listener, it decides once the dispatch is over. */
function installPageScript(): { decisions: string[] } {
  const decisions: string[] = [];
  listen<Record<string, unknown>>("window://close-requested", (payload) => {
    let vetoed = false;
    Object.defineProperty(payload, "preventDefault", { value: () => (vetoed = true) });
    setTimeout(() => decisions.push(vetoed ? "vetoed" : "destroy"), 0);
  });
  return { decisions };
}

const settle = () => new Promise((r) => setTimeout(r, 5));

describe("onCloseRequested", () => {
  it.each([
    ["a synchronous veto keeps the window open", (e: CloseRequestedEvent) => e.preventDefault(), "vetoed"],
    ["no veto lets it close", () => {}, "destroy"],
    [
      "a veto after an await comes too late",
      (e: CloseRequestedEvent) => void Promise.resolve().then(() => e.preventDefault()),
      "destroy",
    ],
  ])("%s", async (_name, handler, decision) => {
    const shell = installFakeShell();
    const page = installPageScript();
    const seen: string[] = [];
    const stop = onCloseRequested((e) => {
      seen.push(e.label);
      handler(e);
    });
    shell.emitToPage("window://close-requested", { label: "main" });
    await settle();
    expect(seen).toEqual(["main"]);
    expect(page.decisions).toEqual([decision]);
    stop();
    shell.emitToPage("window://close-requested", { label: "main" });
    await settle();
    expect(seen).toEqual(["main"]);
  });

  it("accepts a payload without preventDefault and names the main window by default", () => {
    const shell = installFakeShell();
    let label = "";
    onCloseRequested((e) => {
      e.preventDefault();
      label = e.label;
    });
    shell.emitToPage("window://close-requested", null);
    expect(label).toBe("main");
  });
});
