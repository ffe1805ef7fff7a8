//! Sanitiser cases, run under two DOM environments by the test files beside this one.
import { describe, it, expect } from "vitest";
import { sanitizeTopicHtml, isSafeUrl, plainParagraph, sanitizeStyle } from "./sanitize";

/** Defines the sanitiser tests. */
export function sanitizerCases(): void {
  function parse(html: string): HTMLElement {
    const d = document.createElement("div");
    d.innerHTML = sanitizeTopicHtml(html);
    return d;
  }

  describe("isSafeUrl", () => {
    it.each([
      ["https://a.example/x", true],
      ["HTTP://a.example", true],
      ["mailto:a@b.example", true],
      ["#frag", true],
      ["relative/path.png", true],
      ["/abs/path", true],
      ["javascript:alert(1)", false],
      [" jav\tascript:alert(1)", false],
      ["JaVaScRiPt:alert(1)", false],
      ["data:text/html,<script>", false],
      ["vbscript:x", false],
      ["//evil.example/x", false],
      ["\\\\evil.example", false],
      ["/\\evil.example", false],
    ])("%j → %s", (url, ok) => expect(isSafeUrl(url)).toBe(ok));
  });

  describe("sanitizeStyle", () => {
    it.each([
      ["color: red; background: url(https://x/y.png)", "color: red"],
      ["position: fixed; top: 0", "top: 0"],
      ["position: absolute", ""],
      ["position: relative; color: red", "position: relative; color: red"],
      ["--bg: url(https://x/y.png); color: red", "color: red"],
      ["background: u\\72l(x)", ""],
      ["width: expression(alert(1))", ""],
      ["color: red; /* c */ margin: 0", "color: red; margin: 0"],
    ])("%j → %j", (input, want) => expect(sanitizeStyle(input)).toBe(want));
  });

  describe("sanitizeTopicHtml", () => {
    it("drops scripts, handlers and dangerous elements with their content", () => {
      const d = parse('<div onclick="x()">a<script>evil()</script><style>p{}</style><iframe src="https://x"></iframe><form><b>in form</b></form><template>t</template><button>b</button>b</div>');
      expect(d.innerHTML).toBe("<div>ab</div>");
    });
    it("unwraps unknown elements and keeps their text", () => {
      expect(parse("<custom-el><font>text</font></custom-el>").innerHTML).toBe("text");
    });
    it("removes unsafe addresses and marks links noopener", () => {
      const d = parse('<a href="javascript:alert(1)">x</a><a href="//evil.example">y</a><a href="https://ok.example" target="_blank">z</a><img src="data:text/html,x"><img src="https://ok.example/i.png" onerror="x()">');
      const [a, b, c] = Array.from(d.querySelectorAll("a"));
      expect(a.hasAttribute("href")).toBe(false);
      expect(b.hasAttribute("href")).toBe(false);
      expect(c.getAttribute("href")).toBe("https://ok.example");
      expect(c.getAttribute("target")).toBe("_blank");
      expect(c.getAttribute("rel")).toContain("noopener");
      const [i1, i2] = Array.from(d.querySelectorAll("img"));
      expect(i1.hasAttribute("src")).toBe(false);
      expect(i2.getAttribute("src")).toBe("https://ok.example/i.png");
      expect(i2.hasAttribute("onerror")).toBe(false);
    });
    it("keeps the map's data from forging engine classes and ids", () => {
      const d = parse('<div class="zt-tpc zt-md selected mine" id="input-box" data-nodeid="ztroot"><span class="text katex">t</span></div>');
      const div = d.firstElementChild!;
      expect(div.getAttribute("class")).toBe("zt-md mine");
      expect(div.hasAttribute("id")).toBe(false);
      expect(div.hasAttribute("data-nodeid")).toBe(false);
      expect(div.querySelector("span")!.getAttribute("class")).toBe("katex");
    });
    it("filters inline styles", () => {
      const d = parse('<span style="position: fixed; color: red; background-image: url(https://t.example/p)">x</span>');
      expect(d.querySelector("span")!.getAttribute("style")).toBe("color: red");
    });
    it("keeps what Markdown, the special emphasis and TeX produce", () => {
      const html =
        '<h1>H</h1><ol start="3"><li><input type="checkbox" disabled checked> done</li></ol><table><tr><td align="right">c</td></tr></table>' +
        '<strong class="asterisk" style="color: #f00">x</strong><span class="katex"><span class="mord" aria-hidden="true" style="height: 1em">1</span></span>' +
        '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10"><path d="M0 0 L1 1"></path><line x1="0" y1="0" x2="1" y2="1" stroke-width="2"></line></svg>';
      const d = parse(html);
      expect(d.querySelector("ol")!.getAttribute("start")).toBe("3");
      const box = d.querySelector("input")!;
      expect(box.getAttribute("type")).toBe("checkbox");
      expect(box.hasAttribute("disabled")).toBe(true);
      expect(d.querySelector("td")!.getAttribute("align")).toBe("right");
      expect(d.querySelector("strong.asterisk")!.getAttribute("style")).toBe("color: #f00");
      expect(d.querySelector(".mord")!.getAttribute("aria-hidden")).toBe("true");
      expect(d.querySelector("path")!.getAttribute("d")).toBe("M0 0 L1 1");
      expect(d.querySelector("line")!.getAttribute("stroke-width")).toBe("2");
    });
    it("drops inputs other than the task-list checkbox, and SVG use/foreignObject", () => {
      const d = parse('<input type="text" value="x"><input type="checkbox"><svg><use href="#a"></use><foreignObject><p>x</p></foreignObject><path d="M0 0"></path></svg>');
      expect(d.querySelectorAll("input").length).toBe(0);
      expect(d.querySelector("use")).toBeNull();
      expect(d.querySelector("foreignObject")).toBeNull();
      expect(d.querySelector("path")).not.toBeNull();
    });
    it("answers an empty text for empty input", () => {
      expect(sanitizeTopicHtml("")).toBe("");
    });
    it.each(["Topic 12", "<p>Topic 12</p>", "<p></p>", `quotes " and ', tabs\tand\nlines`, "<p>a, b; c: d/e = f?</p>"])(
      "answers plain words %j as they are",
      (html) => expect(sanitizeTopicHtml(html)).toBe(html),
    );
    it.each([
      ['<p onclick="x()">a</p>', "<p>a</p>"],
      ["<p>a</p><img src=x onerror=y>", '<p>a</p><img src="x">'],
      ["<p>a<script>x()</script></p>", "<p>a</p>"],
      ["<p>a &amp; b</p>", "<p>a &amp; b</p>"],
      ["<p>a</p><p>b</p>", "<p>a</p><p>b</p>"],
    ])("filters %j, which only looks plain, in full", (html, out) => expect(sanitizeTopicHtml(html)).toBe(out));
  });

  describe("plainParagraph", () => {
    it.each([
      ["<p>Topic 12</p>", "Topic 12"],
      ["<p></p>", ""],
      ["Topic 12", null],
      ["<p>a</p><p>b</p>", null],
      ["<p>a &amp; b</p>", null],
      ["<p>a\u00a0b</p>", null],
      ["<p>a\rb</p>", null],
      ["<p class=x>a</p>", null],
    ])("%j → %j", (html, words) => expect(plainParagraph(html)).toBe(words));
  });

}
