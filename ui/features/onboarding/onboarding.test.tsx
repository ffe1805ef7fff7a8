import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import i18next from "i18next";
import { MemoryRouter } from "react-router";
import { installFakeShell, type FakeShell } from "@app/shell/fake/FakeShell";
import { defaultUserSettings, useUserSettingsStore } from "@app/stores/userSettings";
import { initTranslations } from "@app/start/i18n";
import { toast } from "@app/start/toast";
import { storageKeys } from "@app/storageKeys";
import { webAppBaseUrl } from "@features/cloud";
import { de } from "@assets/locales/de";
import { OnboardingDialog } from "./OnboardingDialog";
import { cloudFrames } from "./CloudShareStep";
import { tagsFrames } from "./TagsStep";
import { MCP_HTTP_ADDRESS, MCP_NPX_COMMAND } from "./mockMaps";

let shell: FakeShell;
let toasts: string[];

beforeAll(async () => {
  installFakeShell();
  await initTranslations();
});

beforeEach(async () => {
  shell = installFakeShell();
  localStorage.clear();
  useUserSettingsStore.setState({ ...defaultUserSettings, language: "" });
  await i18next.changeLanguage("en");
  toasts = [];
  vi.spyOn(toast, "success").mockImplementation((text: string) => {
    toasts.push(text);
    return 1;
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const dialog = () => screen.queryByTestId("onboarding-dialog");
const step = () => Number(dialog()?.getAttribute("data-step"));
const press = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const title = () => screen.getByRole("heading").textContent;

describe("showing and finishing", () => {
  it.each([
    ["no key", true, null],
    ["false", true, "false"],
    ["TRUE", true, "TRUE"],
    ["any text", true, "yes"],
    ["true", false, "true"],
  ])("key %s: shown %s", (_name, shown, value) => {
    if (value !== null) localStorage.setItem(storageKeys.hasSeenOnboarding, value);
    render(<OnboardingDialog />, { wrapper: MemoryRouter });
    expect(!!dialog()).toBe(shown);
  });

  it("walks the four steps: no Back on the first, Get Started on the last, which ends it for good", () => {
    render(<OnboardingDialog />, { wrapper: MemoryRouter });
    expect(step()).toBe(1);
    expect(title()).toBe("Welcome to Zentrove");
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
    const titles = ["Organize with Tags", "Connect AI Assistant (MCP)", "Share to Cloud"];
    for (const expected of titles) {
      press("Next");
      expect(title()).toBe(expected);
    }
    expect(step()).toBe(4);
    expect(screen.queryByRole("button", { name: "Next" })).toBeNull();
    press("Back");
    expect(step()).toBe(3);
    press("Next");
    press("Get Started");
    expect(dialog()).toBeNull();
    expect(localStorage.getItem(storageKeys.hasSeenOnboarding)).toBe("true");
    cleanup();
    render(<OnboardingDialog />, { wrapper: MemoryRouter });
    expect(dialog()).toBeNull();
  });

  it("Escape, a press outside and the hidden close button leave it open at the same step", () => {
    render(<OnboardingDialog />, { wrapper: MemoryRouter });
    press("Next");
    fireEvent.keyDown(dialog()!, { key: "Escape" });
    expect(step()).toBe(2);
    const overlay = document.querySelector(".fixed.inset-0.z-50");
    fireEvent.pointerDown(overlay!);
    fireEvent.click(overlay!);
    expect(step()).toBe(2);
    const close = document.getElementById("demo-close-dialog")!;
    expect(close.className).toBeDefined();
    expect(dialog()!.className).toContain("[&>#demo-close-dialog]:hidden");
    expect(localStorage.getItem(storageKeys.hasSeenOnboarding)).toBeNull();
  });
});

describe("step 1: language", () => {
  it("shows English for an empty setting and lists the seven languages in order", () => {
    render(<OnboardingDialog />, { wrapper: MemoryRouter });
    const select = screen.getByLabelText("Select Language") as HTMLSelectElement;
    expect(select.value).toBe("en");
    expect([...select.options].map((o) => [o.value, o.text])).toEqual([
      ["en", "English"],
      ["zh", "简体中文"],
      ["zh-TW", "繁體中文"],
      ["ja", "日本語"],
      ["ko", "한국어"],
      ["de", "Deutsch"],
      ["es", "Español"],
    ]);
    expect(screen.getByAltText("Zentrove Logo")).toBeTruthy();
  });

  it("Deutsch switches the dialog at once, is stored, and step 4's map bears the German name", async () => {
    render(<OnboardingDialog />, { wrapper: MemoryRouter });
    await act(async () => {
      fireEvent.change(screen.getByLabelText("Select Language"), { target: { value: "de" } });
    });
    expect(useUserSettingsStore.getState().language).toBe("de");
    expect(title()).toBe(de["onboarding.welcome"]);
    expect(screen.getByRole("button", { name: de["onboarding.next"] })).toBeTruthy();
    for (let i = 0; i < 3; i++) press(de["onboarding.next"]);
    expect(screen.getByRole("button", { name: de["onboarding.getStarted"] })).toBeTruthy();
    expect(screen.getByTestId("cloud-demo").textContent).toContain(de["mindmap.mindMap"]);
    expect(JSON.parse(localStorage.getItem(storageKeys.userSettings)!).state.language).toBe("de");
  });
});

describe("demonstrations", () => {
  const phases = (frames: readonly { phase: string }[]) => frames.map((f) => f.phase);

  it("loops the tag demonstration through its phases and waits, and restarts it when the step is shown again", () => {
    vi.useFakeTimers();
    expect(tagsFrames.map((f) => [f.phase, f.wait])).toEqual([
      ["idle", 800],
      ["moveToTag", 900],
      ["clickTag", 200],
      ["showMaps", 2400],
      ["fadeOut", 400],
    ]);
    render(<OnboardingDialog />, { wrapper: MemoryRouter });
    press("Next");
    const demo = () => screen.getByTestId("tags-demo");
    const seen: string[] = [demo().dataset.phase!];
    for (const f of tagsFrames) {
      act(() => vi.advanceTimersByTime(f.wait));
      seen.push(demo().dataset.phase!);
    }
    expect(seen).toEqual([...phases(tagsFrames), "idle"]);
    act(() => vi.advanceTimersByTime(800 + 900 + 200));
    expect(demo().dataset.phase).toBe("showMaps");
    expect(screen.getByTestId("tags-demo-title").textContent).toBe("work");
    expect(demo().textContent).toContain("Q3 Planning");
    press("Back");
    press("Next");
    expect(demo().dataset.phase).toBe("idle");
    expect(screen.getByTestId("tags-demo-title").textContent).toBe("All Tags");
  });

  it("opens the sharing menu 200 ms into the click and shows Uploaded in the success phase", () => {
    vi.useFakeTimers();
    render(<OnboardingDialog />, { wrapper: MemoryRouter });
    for (let i = 0; i < 3; i++) press("Next");
    const demo = () => screen.getByTestId("cloud-demo");
    const menu = () => screen.getByTestId("cloud-demo-menu").dataset.open;
    expect(demo().dataset.phase).toBe("start");
    act(() => vi.advanceTimersByTime(500 + 1000));
    expect([demo().dataset.phase, menu()]).toEqual(["clickMenu", "false"]);
    act(() => vi.advanceTimersByTime(200));
    expect([demo().dataset.phase, menu()]).toEqual(["clickMenu", "true"]);
    act(() => vi.advanceTimersByTime(400 + 800 + 200));
    expect([demo().dataset.phase, menu()]).toEqual(["success", "false"]);
    expect(screen.getByTestId("cloud-demo-uploaded").className).toContain("opacity-100");
    act(() => vi.advanceTimersByTime(2000));
    expect(demo().dataset.phase).toBe("start");
    expect(cloudFrames.reduce((sum, f) => sum + f.wait, 0)).toBe(500 + 1000 + 600 + 800 + 200 + 2000);
  });
});

describe("step 3: connecting an agent", () => {
  it("copies the command line and the address; each mark clears two seconds after its copy", async () => {
    vi.useFakeTimers();
    render(<OnboardingDialog />, { wrapper: MemoryRouter });
    press("Next");
    press("Next");
    expect((screen.getByLabelText("npx Command") as HTMLInputElement).value).toBe(MCP_NPX_COMMAND);
    const copyNpx = screen.getByRole("button", { name: "npx Command: copy" });
    await act(async () => fireEvent.click(copyNpx));
    expect(copyNpx.dataset.copied).toBe("true");
    expect(toasts).toEqual(["Copied"]);
    act(() => vi.advanceTimersByTime(1000));
    // Radix tabs switch on mouse down.
    fireEvent.mouseDown(screen.getByRole("tab", { name: "HTTP" }), { button: 0 });
    expect((screen.getByLabelText("MCP Server Address") as HTMLInputElement).value).toBe(MCP_HTTP_ADDRESS);
    const copyHttp = screen.getByRole("button", { name: "MCP Server Address: copy" });
    await act(async () => fireEvent.click(copyHttp));
    expect(copyHttp.dataset.copied).toBe("true");
    act(() => vi.advanceTimersByTime(1000));
    expect(copyHttp.dataset.copied).toBe("false");
    expect(shell.clipboard).toBe(MCP_HTTP_ADDRESS);
    expect(toasts).toEqual(["Copied", "Copied"]);
  });

  it("opens the setup article in the browser", async () => {
    render(<OnboardingDialog />, { wrapper: MemoryRouter });
    press("Next");
    press("Next");
    await act(async () => press("View Setup Documentation"));
    expect(shell.opened).toEqual([{ kind: "url", target: `${webAppBaseUrl()}/blog/use-mcp` }]);
  });
});
