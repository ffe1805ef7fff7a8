import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell } from "@app/shell/fake/FakeShell";
import { familyName, fontFamilies, narrowFontStack, narrowInterfaceFonts } from "./fontStack";

const stack = `-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", "Noto Sans", Arial, sans-serif, "Apple Color Emoji", "Noto Color Emoji"`;

/** A core that knows `installed` (family names) and records what it was asked. */
function system(...installed: string[]) {
  const asked: string[][] = [];
  return {
    asked,
    installed: async (names: string[]) => (asked.push(names), names.map((name) => installed.includes(name))),
  };
}

describe("fontFamilies", () => {
  it("splits at commas outside quotes and keeps the quotes", () => {
    expect(fontFamilies(`"A, B", 'C' , D,sans-serif`)).toEqual([`"A, B"`, `'C'`, "D", "sans-serif"]);
    expect(fontFamilies("")).toEqual([]);
  });

  it.each([
    [`"Segoe UI"`, "Segoe UI"],
    [`'A, B'`, "A, B"],
    ["Helvetica   Neue", "Helvetica Neue"],
    [`"Odd\\"Name"`, null],
    [`Half"quoted`, null],
  ])("reads the name of %s", (written, name) => {
    expect(familyName(written)).toBe(name);
  });
});

describe("narrowFontStack", () => {
  it.each([
    ["a system with Arial only starts at Arial", ["Arial"], `Arial, sans-serif, "Apple Color Emoji", "Noto Color Emoji"`],
    ["a system with Roboto starts at Roboto", ["Roboto", "Arial"], `Roboto, "Helvetica Neue", "Noto Sans", Arial, sans-serif, "Apple Color Emoji", "Noto Color Emoji"`],
    ["a system with the first family keeps the whole stack", ["-apple-system"], stack],
    ["a system with none of them starts at the generic name", [], `sans-serif, "Apple Color Emoji", "Noto Color Emoji"`],
  ])("%s", async (_, installed, expected) => {
    expect(await narrowFontStack(stack, system(...installed).installed)).toBe(expected);
  });

  it("asks once, by name, for the families before the first generic one", async () => {
    const core = system("Noto Sans");
    await narrowFontStack(stack, core.installed);
    expect(core.asked).toEqual([["-apple-system", "BlinkMacSystemFont", "Segoe UI", "Roboto", "Helvetica Neue", "Noto Sans", "Arial"]]);
  });

  it("never drops a generic name, and keeps a stack without one whole", async () => {
    expect(await narrowFontStack("Missing, system-ui, Other", system().installed)).toBe("system-ui, Other");
    expect(await narrowFontStack("Missing, Other", system().installed)).toBe("Missing, Other");
    expect(await narrowFontStack("Missing, Other", system("Other").installed)).toBe("Other");
  });

  it("stops at a name it cannot read, and keeps the stack on an answer that falls short", async () => {
    expect(await narrowFontStack(`Missing, "Odd\\"Name", Arial, serif`, system().installed)).toBe(`"Odd\\"Name", Arial, serif`);
    expect(await narrowFontStack(stack, async () => [false, false])).toBe(stack);
  });
});

describe("narrowInterfaceFonts", () => {
  afterEach(() => {
    document.documentElement.removeAttribute("style");
  });

  it("sets the narrowed stack on the root from the core's answer, and leaves it on a failure", async () => {
    const root = document.documentElement;
    const shell = installFakeShell({ missingFonts: ["-apple-system", "BlinkMacSystemFont", "Segoe UI", "Roboto", "Helvetica Neue", "Noto Sans"] });
    const style = document.createElement("style");
    style.textContent = `:root { --font-sans: ${stack}; }`;
    document.head.append(style);
    try {
      await narrowInterfaceFonts(root);
      expect(root.style.getPropertyValue("--font-sans")).toBe(`Arial, sans-serif, "Apple Color Emoji", "Noto Color Emoji"`);
      root.removeAttribute("style");
      shell.intercept(async (command, _args, next) => {
        if (command === "fonts_installed") throw new Error("no fontconfig");
        return next();
      });
      await narrowInterfaceFonts(root);
      expect(root.style.getPropertyValue("--font-sans")).toBe("");
    } finally {
      style.remove();
    }
  });
});
