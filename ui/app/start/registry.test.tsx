import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { MemoryRouter, Outlet } from "react-router";
import { installFakeShell } from "@app/shell/fake/FakeShell";
import { AppBody } from "./App";
import { clearRegistry, registerDashboardFrame, registerFeature, registerOverlay, registerPage } from "./registry";
import { appServices } from "./services";
import { initTranslations } from "./i18n";
import { clearActions, getAction } from "@app/actions/registry";

function show(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <AppBody />
    </MemoryRouter>,
  );
}

describe("page and overlay registry", () => {
  beforeEach(async () => {
    installFakeShell();
    await initTranslations();
  });
  afterEach(() => {
    cleanup();
    clearRegistry();
    clearActions();
  });

  it("replaces a built-in page by the registered one of its path and keeps the others", () => {
    registerPage({ path: "/edit", frame: "root", component: () => <p>editor page</p> });
    registerPage({ path: "/settings", frame: "dashboard", component: () => <p>settings page</p> });
    show("/edit");
    expect(screen.getByText("editor page")).toBeTruthy();
    cleanup();
    show("/settings");
    expect(screen.getByText("settings page")).toBeTruthy();
    expect(screen.getByRole("navigation", { name: "Pages" })).toBeTruthy();
    cleanup();
    show("/tags");
    expect(screen.getByTestId("not-yet-available")).toBeTruthy();
  });

  it("draws overlays on every page in order, and redraws when one arrives late", () => {
    registerOverlay({ id: "b", order: 2, component: () => <p>second</p> });
    registerOverlay({ id: "a", order: 1, component: () => <p>first</p> });
    show("/maps");
    expect(screen.getAllByText(/first|second/).map((e) => e.textContent)).toEqual(["first", "second"]);
    act(() => void registerOverlay({ id: "onboarding", component: () => <div role="dialog">Welcome</div> }));
    expect(screen.getByRole("dialog").textContent).toBe("Welcome");
  });

  it("takes a whole feature: pages, services, actions and a replaced dashboard frame", () => {
    const handleDeepLinks = () => undefined;
    registerFeature({
      pages: [{ path: "/maps", frame: "dashboard", component: () => <p>library</p> }],
      services: { handleDeepLinks },
      actions: [{ name: "library.newMap", labelKey: "common.new", perform: () => undefined }],
    });
    registerDashboardFrame(() => (
      <div data-testid="frame">
        <Outlet />
      </div>
    ));
    show("/maps");
    expect(screen.getByTestId("frame").textContent).toBe("library");
    expect(appServices().handleDeepLinks).toBe(handleDeepLinks);
    expect(getAction("library.newMap")).toBeDefined();
  });
});
