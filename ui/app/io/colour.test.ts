import { describe, expect, it } from "vitest";
import { readColour } from "./colour";

const rgba = (r: number, g: number, b: number, a = 1) => ({ r, g, b, a });

describe("readColour", () => {
  it.each([
    ["white", rgba(255, 255, 255)],
    [" RebeccaPurple ", rgba(102, 51, 153)],
    ["transparent", rgba(0, 0, 0, 0)],
    ["#abc", rgba(0xaa, 0xbb, 0xcc)],
    ["#abc8", rgba(0xaa, 0xbb, 0xcc, 0x88 / 255)],
    ["#F6F6F6", rgba(246, 246, 246)],
    ["#25252680", rgba(0x25, 0x25, 0x26, 0x80 / 255)],
    ["rgb(170, 170, 170)", rgba(170, 170, 170)],
    ["rgba(0, 0, 0, 0)", rgba(0, 0, 0, 0)],
    ["rgba( 0,0 ,0, 0 )", rgba(0, 0, 0, 0)],
    ["rgba(255,255,255,0.1)", rgba(255, 255, 255, 0.1)],
    ["rgb(100%, 50%, 0%)", rgba(255, 127.5, 0)],
    ["rgb(1 2 3)", rgba(1, 2, 3)],
    ["rgb(1 2 3 / 25%)", rgba(1, 2, 3, 0.25)],
    ["rgba(300, -5, 3.5, 2)", rgba(255, 0, 3.5, 1)],
    ["hsl(0, 0%, 100%)", rgba(255, 255, 255)],
    ["hsl(120, 100%, 25%)", rgba(0, 127.5, 0)],
    ["hsl(240deg 100% 50%)", rgba(0, 0, 255)],
    ["hsl(0.5turn 100% 50% / 0.5)", rgba(0, 255, 255, 0.5)],
    ["hsla(-120, 100%, 50%, .25)", rgba(0, 0, 255, 0.25)],
    ["HSL(60 100 50)", rgba(255, 255, 0)],
  ])("reads %j", (text, colour) => {
    const read = readColour(text)!;
    expect(read).not.toBeNull();
    for (const k of ["r", "g", "b", "a"] as const) expect(read[k]).toBeCloseTo(colour[k], 6);
  });

  it.each(["", "   ", null, undefined, "#12", "#12345", "#ggg", "redd", "var(--bgcolor)", "currentColor", "rgb(1, 2)", "rgb(1 2 3 4)", "rgb(1, 2, 3 / 1)", "hsl(10%, 50%, 50%)", "rgb(1px, 2, 3)", "url(x.png)"])(
    "knows no colour in %j",
    (text) => expect(readColour(text)).toBeNull(),
  );
});
