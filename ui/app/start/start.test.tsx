import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { BrowserRouter, MemoryRouter, useLocation } from "react-router";
import { installFakeShell, type FakeShell } from "@app/shell/fake/FakeShell";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { AppEvents } from "./appEvents";
import { errorMessage } from "./errors";
import { installDocumentListeners } from "./documentListeners";
import { AppBody, AppRoutes, enterStartRoute } from "./App";
import { registerPage } from "./registry";
import { registerAppServices } from "./services";
import { navigateTo } from "./navigation";
import { useUserInfoStore } from "@app/stores/userInfo";
import { ThemeProvider, useTheme } from "./theme";
import { initTranslations } from "./i18n";

describe("appEvents", () => {
  it("calls handlers in order, once each, and drops names left without handlers", () => {
    const events = new AppEvents();
    const calls: string[] = [];
    const a = () => calls.push("a");
    const b = (...args: unknown[]) => calls.push(`b${args.join(",")}`);
    events.on("ai-start", a);
    events.on("ai-start", a);
    events.on("ai-start", b);
    events.emit("ai-start", 1, 2);
    expect(calls).toEqual(["a", "b1,2"]);
    events.emit("ai-end");
    events.off("ai-start", a);
    events.off("ai-start", b);
    expect(events.listeners.has("ai-start")).toBe(false);
  });

  it("ends an emission at a throwing handler and lets the error reach the emitter", () => {
    const events = new AppEvents();
    const later = vi.fn();
    events.on("saveMindMap", () => {
      throw new Error("boom");
    });
    events.on("saveMindMap", later);
    expect(() => events.emit("saveMindMap")).toThrow("boom");
    expect(later).not.toHaveBeenCalled();
  });
});

describe("errorMessage", () => {
  it.each<[unknown, string]>([
    ["Folder does not exist", "Folder does not exist"],
    [new Error("disk full"), "disk full"],
    [{ message: "from a record" }, "from a record"],
    [{ error: "server said no" }, "server said no"],
    [{}, "An error occurred"],
    [[], "An error occurred"],
    [{ code: 5 }, '{"code":5}'],
    [null, "An error occurred"],
    ["", "An error occurred"],
  ])("shows %j as %j", (error, text) => expect(errorMessage(error)).toBe(text));
});

describe("document listeners", () => {
  let shell: FakeShell;
  let remove: () => void;
  beforeEach(() => {
    shell = installFakeShell();
    remove = installDocumentListeners();
  });
  afterEach(() => remove());

  const key = (k: string, ctrlKey = true) => {
    const e = new KeyboardEvent("keydown", { key: k, ctrlKey, cancelable: true, bubbles: true });
    document.dispatchEvent(e);
    return e.defaultPrevented;
  };

  it.each([["0", true], ["=", true], ["-", true], ["+", true], ["9", false]])("Ctrl+%s cancelled: %s", (k, cancelled) => {
    expect(key(k)).toBe(cancelled);
  });

  it("asks the window to leave full screen on Escape", async () => {
    shell.fullscreen = true;
    key("Escape", false);
    await vi.waitFor(() => expect(shell.fullscreen).toBe(false));
  });

  it("cancels the context menu, drops, and Ctrl+wheel", () => {
    for (const type of ["contextmenu", "dragover", "drop"]) {
      const e = new Event(type, { cancelable: true, bubbles: true });
      document.dispatchEvent(e);
      expect(e.defaultPrevented, type).toBe(true);
    }
    // The test DOM's wheel events carry no modifier keys, so the flag is set by hand.
    const wheel = (ctrlKey: boolean) => Object.assign(new Event("wheel", { cancelable: true }), { ctrlKey });
    const withCtrl = wheel(true);
    document.dispatchEvent(withCtrl);
    expect(withCtrl.defaultPrevented).toBe(true);
    const plain = wheel(false);
    document.dispatchEvent(plain);
    expect(plain.defaultPrevented).toBe(false);
  });
});

describe("routes", () => {
  beforeEach(async () => {
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    installFakeShell();
    useUserSettingsStore.setState({ language: "en" });
    await initTranslations();
  });
  afterEach(cleanup);

  function Where() {
    return <div data-testid="where">{useLocation().pathname}</div>;
  }
  const at = (path: string) =>
    render(
      <ThemeProvider>
        <MemoryRouter initialEntries={[path]}>
          <AppRoutes />
          <Where />
        </MemoryRouter>
      </ThemeProvider>,
    );

  it.each(["/", "/index.html"])("sends %s to the library", async (start) => {
    at(start);
    expect(await screen.findByTestId("where")).toHaveProperty("textContent", "/maps");
    expect(screen.getAllByText("Library").length).toBeGreaterThan(0);
  });

  it.each([
    ["/", "/maps"],
    ["/index.html", "/maps"],
    ["/INDEX.HTML/", "/maps"],
    ["/maps", "/maps"],
    ["/edit", "/edit"],
  ])("takes a start on %s on to %s before the first draw, as a new history entry", (start, goes) => {
    window.history.replaceState(null, "", start);
    const entries = window.history.length;
    enterStartRoute();
    expect(window.location.pathname).toBe(goes);
    expect(window.history.length).toBe(entries + (goes === start ? 0 : 1));
    render(
      <ThemeProvider>
        <BrowserRouter>
          <AppRoutes />
          <Where />
        </BrowserRouter>
      </ThemeProvider>,
    );
    expect(screen.getByTestId("where").textContent).toBe(goes);
    window.history.replaceState(null, "", "/");
  });

  it("leaves the start to a page registered for it", () => {
    window.history.replaceState(null, "", "/");
    const unregister = registerPage({ path: "/", component: () => null, frame: "root" });
    try {
      enterStartRoute();
      expect(window.location.pathname).toBe("/");
    } finally {
      unregister();
    }
  });

  it("opens the editor route whatever the case, and shows the empty frame for /edit/abc", () => {
    at("/EDIT");
    expect(screen.getByTestId("editor-page").querySelector("#map")).not.toBeNull();
    cleanup();
    at("/edit/abc");
    expect(screen.getByTestId("dashboard-content").textContent).toBe("");
  });
});

describe("ThemeProvider", () => {
  afterEach(cleanup);
  function Switcher() {
    const { setTheme } = useTheme();
    return <button onClick={() => setTheme("system")}>system</button>;
  }

  it("starts dark with nothing stored and resolves system by the current preference only", () => {
    localStorage.clear();
    const dark = { matches: true };
    vi.stubGlobal("matchMedia", () => dark);
    render(
      <ThemeProvider defaultTheme="dark" storageKey="t-key">
        <Switcher />
      </ThemeProvider>,
    );
    expect(document.documentElement.className).toBe("dark");
    act(() => screen.getByText("system").click());
    expect(localStorage.getItem("t-key")).toBe("system");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    dark.matches = false;
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    act(() => screen.getByText("system").click());
    expect(document.documentElement.className).toBe("light");
    vi.unstubAllGlobals();
  });
});

describe("ThemeProvider with a stored theme it does not know", () => {
  afterEach(cleanup);
  it.each([["dark mode"], ["blue"]])("starts in its default for %j", (stored) => {
    localStorage.setItem("t-key", stored);
    vi.stubGlobal("matchMedia", () => ({ matches: false }));
    render(<ThemeProvider defaultTheme="dark" storageKey="t-key">{null}</ThemeProvider>);
    expect(document.documentElement.className).toBe("dark");
    vi.unstubAllGlobals();
  });
});

describe("the root's services", () => {
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
    // The start links are taken once a run; each test is a run of its own.
    sessionStorage.clear();
  });

  it("listen for the core at once, and look up only once the first screen's frame is drawn", async () => {
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    const shell = installFakeShell();
    shell.register("plugin:deep-link|get_current", () => (order.push("links"), null));
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    const order: string[] = [];
    const pushed: unknown[] = [];
    const logins: string[] = [];
    const links: string[][] = [];
    registerAppServices({
      operationBridge: () => void order.push("bridge"),
      fetchUserInfo: async () => (order.push("user"), null as never),
      handleLoginToken: async (token) => void logins.push(token),
      handleDeepLinks: async (urls) => void links.push(urls),
      onCreateMindmap: async (payload) => void pushed.push(payload),
    });
    const first = render(
      <MemoryRouter initialEntries={["/maps"]}>
        <AppBody />
      </MemoryRouter>,
    );
    // Events the core sends while the first screen is still to be drawn reach their handlers.
    shell.emitToPage("create-mindmap", { mindmap: "{}", source: "agent" });
    shell.emitToPage("login", { token: "early" });
    shell.emitToPage("deep-link://new-url", ["zentrove://open?id=1"]);
    expect(pushed).toEqual([{ mindmap: "{}", source: "agent" }]);
    expect(logins).toEqual(["early"]);
    expect(links).toEqual([["zentrove://open?id=1"]]);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(order).toEqual(["bridge"]);
    expect(frames.length).toBe(1);
    act(() => frames.shift()!(performance.now()));
    await vi.waitFor(() => expect(order).toEqual(["bridge", "user", "links"]));
    first.unmount();

    order.length = 0;
    const second = render(
      <MemoryRouter initialEntries={["/maps"]}>
        <AppBody />
      </MemoryRouter>,
    );
    second.unmount();
    for (const frame of frames.splice(0)) frame(performance.now());
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(order).toEqual(["bridge"]);
  });

  it("start once in order, survive navigation, and stop with the root", async () => {
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    const shell = installFakeShell();
    shell.register("plugin:deep-link|get_current", () => ["zentrove://login?token=abc"]);
    useUserSettingsStore.setState({ language: "en" });
    await initTranslations();
    const order: string[] = [];
    const dispose = vi.fn();
    const info = { _id: "u1", providerAccountId: "", provider: "", email: "", image: "", name: "Ann" };
    const links: string[][] = [];
    const pushed: unknown[] = [];
    registerAppServices({
      operationBridge: () => {
        order.push("bridge");
        return dispose;
      },
      fetchUserInfo: async () => {
        order.push("user");
        return info;
      },
      startS3AutoSync: () => order.push("s3"),
      handleDeepLinks: (urls) => links.push(urls),
      onCreateMindmap: (payload) => pushed.push(payload),
    });
    const view = render(
      <MemoryRouter initialEntries={["/maps"]}>
        <AppBody />
      </MemoryRouter>,
    );
    await vi.waitFor(() => expect(useUserInfoStore.getState().userInfo.name).toBe("Ann"));
    expect(order).toEqual(["bridge", "user", "s3"]);
    await vi.waitFor(() => expect(links).toEqual([["zentrove://login?token=abc"]]));
    shell.emitToPage("deep-link://new-url", ["zentrove://login?token=def"]);
    shell.emitToPage("create-mindmap", { mindmap: "{}", source: "web" });
    expect(links[1]).toEqual(["zentrove://login?token=def"]);
    expect(pushed).toEqual([{ mindmap: "{}", source: "web" }]);

    act(() => navigateTo("/tags"));
    await screen.findAllByText("Tags");
    expect(order).toEqual(["bridge", "user", "s3"]);
    expect(shell.listenerCount("login")).toBe(1);

    view.unmount();
    expect(dispose).toHaveBeenCalledTimes(1);
    for (const event of ["login", "deep-link://new-url", "create-mindmap"]) expect(shell.listenerCount(event)).toBe(0);

    // The page again in the same run (a reload): the start links were handled, new ones still are.
    const again = render(
      <MemoryRouter initialEntries={["/maps"]}>
        <AppBody />
      </MemoryRouter>,
    );
    await vi.waitFor(() => expect(order).toEqual(["bridge", "user", "s3", "bridge", "user", "s3"]));
    await new Promise((r) => setTimeout(r, 20));
    expect(links).toHaveLength(2);
    shell.emitToPage("deep-link://new-url", ["zentrove://login?token=ghi"]);
    expect(links[2]).toEqual(["zentrove://login?token=ghi"]);
    again.unmount();
  });
});
