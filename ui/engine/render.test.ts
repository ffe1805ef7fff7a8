import { afterEach, describe, expect, it } from "vitest";
import { Zentrove } from "./index";

// Which image addresses a topic loads: the proxy's answer, when it is a web address, an in-page
// picture or a file of the shell's asset scheme; anything else is left unloaded.
describe("topic images", () => {
  let zt: Zentrove | null = null;
  afterEach(() => {
    zt?.destroy();
    zt = null;
    document.body.textContent = "";
  });

  it.each([
    ["asset://localhost/%2Fhome%2Fu%2Fimages%2Fm%2Fa.png", true],
    ["https://example.com/a.png", true],
    ["data:image/png;base64,AAAA", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["asset://elsewhere/a.png", false],
  ])("%s loads: %s", async (answer, loads) => {
    const el = document.createElement("div");
    document.body.appendChild(el);
    zt = new Zentrove({ el, imageProxy: () => answer });
    await zt.init({ nodeData: { id: "r", topic: "Root", image: { url: "local-image:images/m/a.png", width: 20, height: 10 } } });
    const img = zt.findEle("r").querySelector("img")!;
    expect(img).not.toBeNull();
    expect(img.getAttribute("src")).toBe(loads ? answer : null);
  });
});
