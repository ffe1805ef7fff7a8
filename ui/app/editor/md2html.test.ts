import { describe, expect, it, vi } from "vitest";
import { convert, isAllowedLink, md2html, splitColorPrefix } from "./md2html";

function dom(html: string): HTMLElement {
  const holder = document.createElement("div");
  holder.innerHTML = html;
  return holder;
}

describe("md2html", () => {
  it.each([
    ["", ""],
    [null, ""],
    ["plain words", "<p>plain words</p>"],
    ["one\ntwo", "<p>one\ntwo</p>"],
    ["~~gone~~", "<p><del>gone</del></p>"],
  ])("%j → %j", (input, want) => expect(md2html(input as string)).toBe(want));

  it.each([
    ["**%:#e53935:urgent**", "asterisk", "color: #e53935", "urgent"],
    ["__%:yellow:note__", "underscore", "background-color: yellow", "note"],
    ["**plain**", "asterisk", null, "plain"],
    ["**%::x**", "asterisk", null, "%::x"],
    ["**%:red**", "asterisk", null, "%:red"],
    ["**a *b* c**", "asterisk", null, "a b c"],
    ["**%:red:a *b* c**", "asterisk", "color: red", "a b c"],
    ["**%:red:\\*x**", "asterisk", "color: red", "*x"],
  ])("bold %j", (input, cls, style, text) => {
    const strong = dom(md2html(input)).querySelector("strong")!;
    expect(strong.className).toBe(cls);
    expect(strong.getAttribute("style")?.replace(/;$/, "") ?? null).toBe(style);
    expect(strong.textContent).toBe(text);
  });

  it("opens http(s) and mailto links outside the editor and drops other addresses", () => {
    const d = dom(md2html('[a](https://a.example "T") [b](mailto:x@y.example) [c](javascript:alert(1)) [d](jav\tascript:x) [e](data:text/html,x) [f](relative.html) www.auto.example'));
    const links = Array.from(d.querySelectorAll("a"));
    expect(links.map((a) => a.getAttribute("href"))).toEqual(["https://a.example", "mailto:x@y.example", "http://www.auto.example"]);
    expect(links[0].getAttribute("title")).toBe("T");
    expect(links[1].hasAttribute("title")).toBe(false);
    expect(links.every((a) => a.getAttribute("target") === "_blank")).toBe(true);
    expect(d.textContent).toContain("c");
    expect(d.textContent).toContain("f");
  });

  // The inline marks inside bold, emphasis and link texts, as tags around their text.
  const marks = (html: string): string => {
    const walk = (n: Node): string => {
      if (n.nodeType === Node.TEXT_NODE) return n.textContent ?? "";
      const el = n as Element;
      const inner = Array.from(el.childNodes).map(walk).join("");
      const tag = el.tagName.toLowerCase();
      if (el.classList.contains("katex")) return "<tex>";
      return ["strong", "em", "a", "code", "del"].includes(tag) ? `<${tag}>${inner}</${tag}>` : inner;
    };
    return walk(dom(html));
  };

  it.each([
    ["**bold *it* x**", "<strong>bold <em>it</em> x</strong>"],
    ["__under *it* `c`__", "<strong>under <em>it</em> <code>c</code></strong>"],
    ["*it **b** x*", "<em>it <strong>b</strong> x</em>"],
    ["**x ~~gone~~**", "<strong>x <del>gone</del></strong>"],
    ["**%:#e53935:very *urgent***", "<strong>very <em>urgent</em></strong>"],
    ["[**b** link](https://a.example)", "<a><strong>b</strong> link</a>"],
    ["**[l *i*](https://a.example) y**", "<strong><a>l <em>i</em></a> y</strong>"],
    ["*[`c` x](https://a.example)*", "<em><a><code>c</code> x</a></em>"],
    ["**sum $x^2$**", "<strong>sum <tex></strong>"],
    // An address that does not open outside the editor keeps its text, rendered, without an anchor.
    ["[*e* `c`](relative.html)", "<em>e</em> <code>c</code>"],
    ["[**x** y](javascript:alert(1))", "<strong>x</strong> y"],
    ["[**x**](#frag)", "<strong>x</strong>"],
  ])("renders the Markdown inside %j", (input, want) => expect(marks(md2html(input))).toBe(want));

  it("keeps the colour of bold text whose colour reads as markup", () => {
    const strong = dom(md2html("**%:a`b`:x *y***")).querySelector("strong")!;
    expect(strong.textContent).toBe("x y");
    expect(strong.querySelector("em")?.textContent).toBe("y");
  });

  it("passes hostile HTML through the sanitiser", () => {
    const d = dom(md2html('<img src=x onerror="alert(1)"><script>alert(2)</script><a href="javascript:alert(3)">x</a> **%:red;background:url(https://t.example/p)" onclick="y:bold**'));
    expect(d.querySelector("script")).toBeNull();
    expect(d.querySelector("img")!.hasAttribute("onerror")).toBe(false);
    expect(d.querySelector("a")?.hasAttribute("href") ?? false).toBe(false);
    const strong = d.querySelector("strong")!;
    expect(strong.hasAttribute("onclick")).toBe(false);
    expect(strong.getAttribute("style") ?? "").not.toMatch(/url/);
  });

  it("renders inline and display formulas, and chemistry", () => {
    const d = dom(md2html("$$\\frac{a}{b}$$\n\ntext $x^2$ and $\\ce{H2O}$"));
    expect(d.querySelectorAll(".katex-display").length).toBe(1);
    expect(d.querySelectorAll(".katex").length).toBe(3);
    expect(d.querySelector("math, .katex-mathml")).toBeNull();
  });

  it("reads the text between two single dollars as a formula", () => {
    expect(dom(md2html("from $5 to $10")).querySelectorAll(".katex").length).toBe(1);
  });

  it("falls back to the text as far as it got on a bad formula", () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(md2html("**x** $\\frac$")).toBe("**x** $\\frac$");
    const partly = dom(md2html("$$a$$ **x** $\\frac$"));
    expect(partly.querySelector(".katex-display")).not.toBeNull();
    expect(partly.querySelector("strong")).toBeNull();
    expect(spy).toHaveBeenCalledWith("md2html error", expect.anything());
    spy.mockRestore();
  });
});

describe("helpers", () => {
  it.each([
    ["%:red:warn", ["red", "warn"]],
    ["%:rgb(1, 2, 3):x:y", ["rgb(1, 2, 3)", "x:y"]],
    ["%::x", ["", "%::x"]],
    ["%:red", ["", "%:red"]],
    ["red:x", ["", "red:x"]],
  ])("splitColorPrefix(%j)", (text, want) => expect(splitColorPrefix(text)).toEqual(want));

  it.each([
    ["https://x.example", true],
    ["HTTP://x", true],
    ["mailto:a@b", true],
    ["javascript:x", false],
    ["  javascript:x", false],
    ["/path", false],
    ["#frag", false],
    ["ftp://x", false],
  ])("isAllowedLink(%j) = %s", (href, ok) => expect(isAllowedLink(href)).toBe(ok));
});

describe("md2html's plain-text path", () => {
  it.each([
    "Topic 1", "New Mind Map", "a,b", "1", "2024", "Größe und Maß", "日本語のトピック", "Ελληνικά 12", "x y z", "Leaf 3 of 10",
  ])("%j gives what the full conversion gives", (text) => {
    expect(md2html(text)).toBe(convert(text));
    expect(md2html(text)).toBe(`<p>${text}</p>`);
  });

  it.each([
    "1. list", "- item", "# heading", "www.example.com", "a@b.co", "two  blanks", " lead", "trail ", "a\nb", "x_y_", "<b>x</b>", "a & b", "$x$", "Tab\there", "e\u0301",
  ])("%j takes the full conversion", (text) => {
    expect(md2html(text)).toBe(convert(text));
  });
});
