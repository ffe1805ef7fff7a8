import { describe, expect, it } from "vitest";
import { setTransport, type Transport } from "./index";
import { hideSplash, pluginOpen, requestReview } from "./zentrovePlugin";

function scripted(answers: Record<string, unknown>, calls: Array<[string, unknown]>): Transport {
  return {
    async invoke(command, args) {
      calls.push([command, args]);
      if (!(command in answers)) throw `Command ${command} not found`;
      const a = answers[command];
      if (a instanceof Error) throw a.message;
      return a;
    },
    listen: () => () => {},
    emit: async () => {},
  };
}

describe("zentrove plugin wrappers", () => {
  it("sends the payload shapes the plugin reads", async () => {
    const calls: Array<[string, unknown]> = [];
    setTransport(scripted({ "plugin:zentrove|open": { url: null }, "plugin:zentrove|hide_splash": { hidden: false } }, calls));
    await pluginOpen("https://example.org");
    await hideSplash();
    await hideSplash(300);
    expect(calls).toEqual([
      ["plugin:zentrove|open", { payload: { url: "https://example.org" } }],
      ["plugin:zentrove|hide_splash", { payload: {} }],
      ["plugin:zentrove|hide_splash", { payload: { fadeDuration: 300 } }],
    ]);
  });

  it.each([
    [{ url: null }, null],
    [{ url: "" }, null],
    [{}, null],
    [{ url: "x" }, "x"],
  ])("pluginOpen maps %j to %j", async (answer, want) => {
    setTransport(scripted({ "plugin:zentrove|open": answer }, []));
    expect(await pluginOpen("u")).toBe(want);
  });

  it("hideSplash defaults to false and requestReview passes the answer on", async () => {
    setTransport(
      scripted({ "plugin:zentrove|hide_splash": { hidden: null }, "plugin:zentrove|request_review": { requested: false, reason: "not-app-store" } }, []),
    );
    expect(await hideSplash(1)).toBe(false);
    expect(await requestReview()).toEqual({ requested: false, reason: "not-app-store" });
  });

  it("passes rejections on unchanged", async () => {
    setTransport(scripted({}, []));
    await expect(requestReview()).rejects.toBe("Command plugin:zentrove|request_review not found");
  });
});
