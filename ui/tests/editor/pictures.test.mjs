// Map pictures and exports in Chromium on the in-page fake core: the renderer's size, background,
// watermark and label rules on a layer of known size, and the editor's Export submenu writing PNG,
// JPEG, WEBP, PDF, JSON and Markdown through the save dialog, Copy Screenshot and the minimap.

import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { APPDATA, editorHarnessPerFile, mapFile, node, seenIntroductions } from "./harness.mjs";
import { webpFrame } from "../../../tests/common/webp_frame.mjs";

const h = editorHarnessPerFile();

const ID = "1700000000000-abcdef02";
const OUT = "/home/tester/Exports";

// Installs `window.__analyse(blob, probe)` in the page: the picture's size, one pixel, and how many
// pixels of a band are dark (or light) — enough to find the background and the watermark; and
// `window.__pixels(blob)`, every pixel's RGBA, for comparing two pictures.
const installAnalyser = (page) =>
  page.evaluate(() => {
    window.__pixels = async (blob) => {
      const bmp = await createImageBitmap(blob);
      const ctx = new OffscreenCanvas(bmp.width, bmp.height).getContext("2d");
      ctx.drawImage(bmp, 0, 0);
      return ctx.getImageData(0, 0, bmp.width, bmp.height).data;
    };
    window.__analyse = async (blob, probe = {}) => {
      const bmp = await createImageBitmap(blob);
      const canvas = new OffscreenCanvas(bmp.width, bmp.height);
      const ctx = canvas.getContext("2d");
      ctx.drawImage(bmp, 0, 0);
      const px = (x, y) => Array.from(ctx.getImageData(x, y, 1, 1).data.slice(0, 3));
      const count = (x0, y0, x1, y1, test) => {
        if (x1 <= x0 || y1 <= y0) return 0;
        const d = ctx.getImageData(x0, y0, x1 - x0, y1 - y0).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (test(0.2126 * d[i] + 0.7152 * d[i + 1] + 0.0722 * d[i + 2])) n++;
        return n;
      };
      // The top right corner: the layer fixtures keep a marker at the top left.
      const out = { width: bmp.width, height: bmp.height, corner: px(bmp.width - 3, 2) };
      if (probe.at) out.at = px(...probe.at);
      if (probe.band) {
        const [x0, y0, x1, y1] = probe.band;
        out.dark = count(x0, y0, x1, y1, (l) => l < 90);
        out.light = count(x0, y0, x1, y1, (l) => l > 200);
      }
      return out;
    };
  });

// A node layer of known size on the page, with the engine's members the renderer reads.
const layerScript = `
  window.__layer = (opts = {}) => {
    document.getElementById("pic-host")?.remove();
    const container = document.createElement("div");
    container.id = "pic-host";
    container.style.cssText = "position:absolute;left:0;top:0;width:900px;height:700px;";
    if (opts.containerBg) container.style.setProperty("--bgcolor", opts.containerBg);
    const layer = document.createElement("div");
    layer.style.cssText = "position:relative;width:801px;height:600px;";
    const marker = document.createElement("div");
    marker.style.cssText = "position:absolute;left:0;top:0;width:10px;height:10px;background:rgb(255,0,0);";
    layer.append(marker);
    for (const [left, width] of opts.labels ?? []) {
      const label = document.createElement("div");
      label.className = "svg-label";
      label.textContent = "label";
      label.style.cssText = "position:absolute;top:300px;left:" + left + "px;width:" + width + "px;height:12px;";
      layer.append(label);
    }
    container.append(layer);
    document.body.append(container);
    return { nodes: layer, container, theme: opts.theme ?? { name: "Latte", type: "light", cssVar: {} } };
  };`;

async function openPlain() {
  const { page, errors } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root")) } });
  await installAnalyser(page);
  await page.evaluate(layerScript);
  return { page, errors };
}

test("renderMapImage: size at scale 2 and 1.25, background by theme, watermark colour and place, label room", async () => {
  const { page, errors } = await openPlain();

  const light = await page.evaluate(async () => {
    const blob = await window.__zentroveMapImage.renderMapImage(window.__layer(), "png", { scale: 2 });
    // The watermark box's bottom edge lies 32 px above the picture's: text only above that line.
    return {
      type: blob.type,
      above: await window.__analyse(blob, { band: [500, 1200 - 32 - 44, 1102, 1200 - 32] }),
      below: await window.__analyse(blob, { band: [500, 1200 - 28, 1102, 1200] }),
    };
  });
  assert.equal(light.type, "image/png");
  assert.deepEqual([light.above.width, light.above.height], [1602, 1200]);
  assert.deepEqual(light.above.corner, [0xf6, 0xf6, 0xf6]);
  assert.ok(light.above.dark > 200, `dark watermark text on the light background (${light.above.dark} px)`);
  assert.equal(light.below.dark, 0);

  const small = await page.evaluate(async () => window.__analyse(await window.__zentroveMapImage.renderMapImage(window.__layer(), "png", { scale: 1.25 })));
  assert.deepEqual([small.width, small.height], [1001, 750]);

  // Transparent container and theme colours fall back by theme type; the watermark turns light.
  const dark = await page.evaluate(async () => {
    const zti = window.__layer({ containerBg: "transparent", theme: { name: "Dark", type: "dark", cssVar: { "--bgcolor": "rgba(0, 0, 0, 0)" } } });
    const blob = await window.__zentroveMapImage.renderMapImage(zti, "png", { scale: 2 });
    return window.__analyse(blob, { band: [500, 1200 - 32 - 44, 1102, 1200 - 32] });
  });
  assert.deepEqual(dark.corner, [0x25, 0x25, 0x26]);
  assert.ok(dark.light > 200, `light watermark text on the dark background (${dark.light} px)`);

  // The container's own colour wins over the theme's.
  const own = await page.evaluate(async () => {
    const zti = window.__layer({ containerBg: "rgb(10, 120, 200)", theme: { name: "Latte", type: "light", cssVar: { "--bgcolor": "#ffffff" } } });
    return window.__analyse(await window.__zentroveMapImage.renderMapImage(zti, "jpeg", { scale: 1, watermarkEnabled: false }));
  });
  assert.ok(own.corner.every((v, i) => Math.abs(v - [10, 120, 200][i]) <= 3), `container colour, got ${own.corner}`);

  // A label 30 px beyond the left edge: 40 px more room on the left and the map moved by 40 px.
  const left = await page.evaluate(async () => {
    const blob = await window.__zentroveMapImage.renderMapImage(window.__layer({ labels: [[-30, 60]] }), "png", { scale: 1, watermarkEnabled: false });
    return window.__analyse(blob, { at: [45, 5] });
  });
  assert.deepEqual([left.width, left.height], [841, 600]);
  assert.deepEqual(left.at, [255, 0, 0]);
  assert.deepEqual(left.corner, [0xf6, 0xf6, 0xf6]);
  // A label beyond the right edge widens on the right only.
  const right = await page.evaluate(async () => {
    const blob = await window.__zentroveMapImage.renderMapImage(window.__layer({ labels: [[780, 60]] }), "png", { scale: 1, watermarkEnabled: false });
    return window.__analyse(blob, { at: [5, 5] });
  });
  assert.deepEqual([right.width, right.height], [801 + 39 + 10, 600]);
  assert.deepEqual(right.at, [255, 0, 0]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("renderMapImage: watermark off never reads the colour; a caller's background and host hook take over", async () => {
  const { page } = await openPlain();
  const r = await page.evaluate(async () => {
    const { renderMapImage } = window.__zentroveMapImage;
    const band = [500, 1200 - 32 - 44, 1102, 1200 - 32];
    const off = await window.__analyse(await renderMapImage(window.__layer(), "png", { scale: 2, watermarkEnabled: false }), { band });
    let refused = null;
    try {
      await renderMapImage(window.__layer(), "png", { scale: 1, backgroundColor: "no-colour" });
    } catch (e) {
      refused = e.message;
    }
    const unread = await renderMapImage(window.__layer(), "png", { scale: 1, backgroundColor: "no-colour", watermarkEnabled: false });
    // A caller's background paints and decides the watermark's colour (light on black).
    const black = await window.__analyse(await renderMapImage(window.__layer(), "png", { scale: 2, backgroundColor: "#000000" }), { band });
    let hosted = 0;
    const hooked = await window.__analyse(await renderMapImage(window.__layer(), "png", { scale: 2, onHost: () => hosted++ }), { band });
    return { off, refused, unread: unread.size > 0, black, hosted, hooked };
  });
  assert.equal(r.off.dark, 0);
  assert.equal(r.refused, '[export-mindmap] Cannot parse background color: "no-colour"');
  assert.equal(r.unread, true);
  assert.deepEqual(r.black.corner, [0, 0, 0]);
  assert.ok(r.black.light > 200);
  assert.equal(r.hosted, 1);
  assert.equal(r.hooked.dark, 0, "the caller's host hook replaces the watermark");
  await page.close();
});

test("element pictures: topics keep their lines, filters drop subtrees, an unreachable image does not stop the render", async () => {
  const { page } = await openPlain();
  const r = await page.evaluate(async () => {
    const { elementToSvgDataUrl, elementToImage } = window.__zentroveMapImage;
    const root = document.createElement("div");
    root.style.cssText = "position:absolute;left:0;top:0;width:300px;height:200px;";
    root.innerHTML =
      '<div class="zt-tpc" id="narrow" style="width:80px;max-width:200px"><span>short <i id="deep" style="white-space:pre-wrap">one</i></span></div>' +
      '<div class="zt-tpc" id="wide" style="width:200px;max-width:200px"><span>at its widest</span></div>' +
      '<div class="drop"><p>gone</p></div><img src="http://127.0.0.1:1/none.png" width="20" height="20">';
    document.body.append(root);
    const url = await elementToSvgDataUrl(root, 300, 200, 2, { filter: (el) => !el.classList.contains("drop") });
    const svg = new DOMParser().parseFromString(decodeURIComponent(url.slice(url.indexOf(",") + 1)), "image/svg+xml");
    const style = (id) => svg.getElementById(id)?.getAttribute("style") ?? "";
    const blob = await elementToImage(root, "webp", { scale: 1 });
    root.remove();
    return {
      prefix: url.slice(0, url.indexOf(",") + 1),
      size: [svg.documentElement.getAttribute("width"), svg.documentElement.getAttribute("height")],
      narrow: style("narrow"),
      narrowChild: svg.getElementById("narrow")?.firstElementChild?.getAttribute("style") ?? "",
      deep: style("deep"),
      wide: style("wide"),
      dropped: svg.querySelector(".drop") === null,
      webp: blob.type,
    };
  });
  assert.equal(r.prefix, "data:image/svg+xml;charset=utf-8,");
  assert.deepEqual(r.size, ["600", "400"]);
  // The browser may fold the wrap mode into white-space when it writes the declarations back.
  const nowrap = /(text-wrap(-mode)?|white-space): nowrap/;
  assert.match(r.narrow, nowrap);
  assert.match(r.narrowChild, nowrap);
  assert.doesNotMatch(r.wide, nowrap);
  // Below the topic's child the wrap mode stays the element's own.
  assert.match(r.deep, /white-space: pre-wrap|text-wrap(-mode)?: wrap/);
  assert.equal(r.dropped, true);
  assert.equal(r.webp, "image/webp");
  await page.close();
});

// In the page: the given root's picture markup once as the renderer writes it and once with every
// copied property of every element written (`onClone`), each laid into a page of no style sheets of
// its own, where every element's copied properties are read. Answers the elements whose values differ
// and the length of both markups' style declarations.
const compareCopies = (page, rootExpr) =>
  page.evaluate(async (expr) => {
    const { elementToSvgDataUrl, copiedStyleProperties } = window.__zentroveMapImage;
    const root = new Function(`return ${expr}`)();
    const everything = (clone) => {
      const walk = (s, c) => {
        if (s instanceof HTMLElement || s instanceof SVGElement) {
          const cs = getComputedStyle(s);
          for (const p of copiedStyleProperties) if (cs.getPropertyValue(p)) c.style.setProperty(p, cs.getPropertyValue(p));
        }
        [...s.children].forEach((child, i) => c.children[i] && walk(child, c.children[i]));
      };
      walk(root, clone);
      // Then the topics narrower than their widest keep one line, as the renderer does after its copy.
      for (const topic of [clone, ...clone.querySelectorAll(".zt-tpc")]) {
        if (!topic.classList.contains("zt-tpc") || !topic.style.width.endsWith("px") || topic.style.width === topic.style.maxWidth) continue;
        for (const el of [topic, ...topic.children]) if (el instanceof HTMLElement) el.style.setProperty("text-wrap", "nowrap");
      }
      Object.assign(clone.style, { position: "relative", top: "0", left: "0", transform: "none" });
    };
    const laid = (url) => {
      const frame = document.createElement("iframe");
      frame.style.cssText = "position:absolute;left:0;top:0;width:1600px;height:1200px;border:0";
      document.body.append(frame);
      const doc = frame.contentDocument;
      doc.open();
      doc.write("<!doctype html><html><body style='margin:0'></body></html>");
      doc.close();
      const svg = new DOMParser().parseFromString(decodeURIComponent(url.slice(url.indexOf(",") + 1)), "image/svg+xml").documentElement;
      doc.body.append(doc.importNode(svg, true));
      const list = [...doc.querySelectorAll("foreignObject > div > *, foreignObject > div > * *")];
      const styles = list.reduce((n, e) => n + (e.getAttribute("style") ?? "").length, 0);
      return { frame, list, styles };
    };
    const w = root.offsetWidth;
    const h = root.offsetHeight;
    const mine = laid(await elementToSvgDataUrl(root, w, h, 1));
    const full = laid(await elementToSvgDataUrl(root, w, h, 1, { onClone: everything }));
    const differ = [];
    mine.list.forEach((el, i) => {
      const a = mine.frame.contentWindow.getComputedStyle(el);
      const b = full.frame.contentWindow.getComputedStyle(full.list[i]);
      for (const p of copiedStyleProperties) if (a.getPropertyValue(p) !== b.getPropertyValue(p)) differ.push(`${el.localName}.${el.getAttribute("class") ?? ""} ${p}: ${a.getPropertyValue(p)} / ${b.getPropertyValue(p)}`);
    });
    mine.frame.remove();
    full.frame.remove();
    return { elements: mine.list.length, differ, styles: [mine.styles, full.styles] };
  }, rootExpr);

// A map of most things a topic can show: styles, tags, icons, a link, a collapsed branch, markup, a
// free link with its label and a summary.
const richMap = node("r", "Launch", [
  node("a", "Design", [node("a1", "Sketches", [], { tags: ["draft", { text: "v2", style: { background: "#e64553" } }], icons: ["🎨"] }), node("a2", "Review", [], { hyperLink: "https://example.invalid/" })], { style: { color: "#ffffff", background: "#1e66f5", fontSize: "20px", fontWeight: "bold" } }),
  node("b", "Build", [node("b1", "Hidden")], { expanded: false, branchColor: "#40a02b" }),
  node("c", "Ship", [node("c1", "Notes"), node("c2", "Dates")], { dangerouslySetInnerHTML: "<p>Ship <b>soon</b> <em>or</em> <code>later</code></p>" }),
]);
const richExtra = { arrows: [{ id: "ar", label: "depends", from: "a1", to: "c1" }], summaries: [{ id: "s", label: "both", parent: "c", start: 0, end: 1 }] };

test("element pictures: a clone writes only the values its picture would not give it, whatever the page's sheets do", async () => {
  const { page, errors } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, richMap, richExtra) } });
  // Each rule makes a value that a picture without the page's sheets would get wrong if it were left
  // out: a value equal to the parent's that the browser's own sheet sets otherwise, one relative to
  // the font size or colour, one that only counts with another, attributes the browser's sheet reads.
  await page.evaluate(() => {
    const sheet = document.createElement("style");
    sheet.textContent = `
      .k { font-size: 14px; font-weight: 700; color: rgb(0, 128, 0); fill: none; display: flex; flex-direction: column }
      .k p { margin: 16px 0 } .k b { font-weight: 700 } .k a { color: inherit; text-decoration: none }
      .k .abs { position: absolute; top: 3px } .k .edge { border-top-style: solid; border-top-width: 0 }
      .k .thick { border-left-style: dashed } .k i { color: rgb(0, 128, 0) !important }
      .k [hidden] { display: block } .k [dir] { direction: ltr; unicode-bidi: normal } .k svg { fill: none }
      .k li { display: block } .k small { font-size: 14px } .k h2 { font-size: inherit; margin: 0 }`;
    document.head.append(sheet);
    const k = document.createElement("div");
    k.className = "k";
    k.id = "tricky";
    k.style.cssText = "position:absolute;left:0;top:0;width:400px;";
    k.innerHTML =
      '<p>em margins</p><b>bolder</b><a href="https://example.invalid/">link</a><span class="abs">placed</span>' +
      '<div class="edge">edge</div><div class="thick">thick</div><i style="color: red">inline</i><div hidden>hidden</div>' +
      '<span dir="rtl">rtl</span><ul><li>item</li></ul><small>small</small><h2>heading</h2>' +
      '<svg width="40" height="20"><path d="M0 0 L40 20" fill="red" stroke="blue"></path></svg>';
    document.body.append(k);
  });
  const tricky = await compareCopies(page, 'document.getElementById("tricky")');
  assert.ok(tricky.elements >= 15, JSON.stringify(tricky));
  assert.deepEqual(tricky.differ, []);

  // A map in the editor's engine: the same values from a fraction of the declarations.
  await page.evaluate(() => document.getElementById("tricky").remove());
  const map = await compareCopies(page, "window.__zentroveEditor.getState().zti.nodes");
  assert.ok(map.elements > 60, JSON.stringify(map));
  assert.deepEqual(map.differ, []);
  assert.ok(map.styles[0] * 3 < map.styles[1], `declarations: ${map.styles.join(" against ")}`);
  assert.deepEqual(errors, []);
  await page.close();
});

test("element pictures: the copy lets the page run between slices, and starts again when the map changes meanwhile", async () => {
  const many = node("r", "Root", Array.from({ length: 10 }, (_, i) => node(`m${i}`, `Main ${i}`, Array.from({ length: 30 }, (_, j) => node(`m${i}-${j}`, `Topic ${i}.${j}`)))));
  const { page, errors } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, many) } });
  await installAnalyser(page);
  const r = await page.evaluate(async () => {
    const { renderMapImage } = window.__zentroveMapImage;
    const zt = window.__zentroveEditor.getState().zti;
    zt.clearSelection();
    const pixels = window.__pixels;
    // Pixels apart, or -1 when the sizes differ.
    const apart = (a, b) => {
      if (a.length !== b.length) return -1;
      let n = 0;
      for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) n++;
      return n;
    };
    // Each copy starts with the layer's own computed style.
    let copies = 0;
    const own = window.getComputedStyle;
    window.getComputedStyle = function (el, ...rest) {
      if (el === zt.nodes) copies++;
      return own.call(this, el, ...rest);
    };
    const render = () => renderMapImage(zt, "png", { scale: 1, watermarkEnabled: false, fontCss: null });
    const before = await pixels(await render());
    // A timer set as the render starts runs in one of the copy's pauses, and changes a topic there.
    let changed = false;
    setTimeout(() => {
      changed = true;
      zt.findEle("m0").text.textContent = "Changed while copied";
    }, 0);
    const copiesBefore = copies;
    const during = await pixels(await render());
    const copiesDuring = copies - copiesBefore;
    const after = await pixels(await render());
    return { changed, copiesDuring, changedPicture: apart(before, after), during: apart(during, after) };
  });
  assert.ok(r.changed, "the change ran during the render");
  // The copy paused for the page, saw the change and made the picture again.
  assert.ok(r.copiesDuring >= 2, JSON.stringify(r));
  // The longer topic widens the map: the picture made again is measured again too.
  assert.equal(r.changedPicture, -1, "the change shows");
  assert.equal(r.during, 0, "the picture shows the map as it was at the end, at its size then");
  assert.deepEqual(errors, []);
  await page.close();
});

test("element pictures: a collapsed branch's button keeps its plus, which the page draws as generated content", async () => {
  const map = node("r", "Root", [node("a", "Open", [node("a1", "Shown")]), node("b", "Closed", [node("b1", "Hidden")], { expanded: false })]);
  const { page, errors } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, map) } });
  await installAnalyser(page);
  const r = await page.evaluate(async () => {
    const zt = window.__zentroveEditor.getState().zti;
    zt.clearSelection();
    const layer = zt.nodes;
    const button = layer.querySelector(".zt-epd:not(.minus)");
    const zoom = layer.getBoundingClientRect().width / layer.offsetWidth;
    const box = button.getBoundingClientRect();
    const at = layer.getBoundingClientRect();
    // The button's centre in the layer's own pixels, then at the picture's scale of 2.
    const cx = ((box.left + box.width / 2 - at.left) / zoom) * 2;
    const cy = ((box.top + box.height / 2 - at.top) / zoom) * 2;
    const blob = await window.__zentroveMapImage.renderMapImage(zt, "png", { scale: 2, watermarkEnabled: false, fontCss: null });
    const centre = await window.__analyse(blob, { at: [Math.round(cx), Math.round(cy)] });
    // Off both bars, inside the white disc.
    const disc = await window.__analyse(blob, { at: [Math.round(cx + 6), Math.round(cy - 6)] });
    return { centre: centre.at, disc: disc.at };
  });
  const luminance = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;
  assert.ok(luminance(r.disc) > 200, `the button's white disc, got ${r.disc}`);
  assert.ok(luminance(r.centre) < 110, `the plus crosses the button's centre, got ${r.centre}`);
  assert.deepEqual(errors, []);
  await page.close();
});

test("pictures drawn band by band equal the whole picture drawn at once, and let the page run between bands", async () => {
  const many = node("r", "Root", Array.from({ length: 8 }, (_, i) => node(`m${i}`, `Main ${i}`, Array.from({ length: 12 }, (_, j) => node(`m${i}-${j}`, `Topic ${i}.${j} with words`)), i === 2 ? { expanded: false } : {})));
  const { page, errors } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, many) } });
  await installAnalyser(page);
  const r = await page.evaluate(async () => {
    const { renderMapImage, elementToSvgDataUrl, mapBackgroundColor } = window.__zentroveMapImage;
    const zt = window.__zentroveEditor.getState().zti;
    zt.clearSelection();
    const pixels = window.__pixels;
    const layer = zt.nodes;
    const [w, h2] = [layer.offsetWidth, layer.offsetHeight];
    const background = mapBackgroundColor(zt);
    // The picture as drawn before it was drawn in bands: one canvas, filled, the image drawn twice.
    const whole = async (format, quality) => {
      const url = await elementToSvgDataUrl(layer, w, h2, 2, { backgroundColor: background });
      const img = new Image();
      img.src = url;
      await img.decode();
      const canvas = document.createElement("canvas");
      canvas.width = Math.round(w * 2);
      canvas.height = Math.round(h2 * 2);
      const ctx = canvas.getContext("2d");
      ctx.fillStyle = background;
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      ctx.drawImage(img, 0, 0);
      await new Promise((res) => setTimeout(res, 100));
      ctx.drawImage(img, 0, 0);
      return new Promise((res) => canvas.toBlob(res, `image/${format}`, quality));
    };
    // The page's turns while the new renderer works: it lets the page run between its bands.
    let turns = 0;
    let running = true;
    const tick = () => {
      turns++;
      if (running) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    const png = await renderMapImage(zt, "png", { scale: 2, watermarkEnabled: false, fontCss: null });
    running = false;
    const jpeg = await renderMapImage(zt, "jpeg", { scale: 2, watermarkEnabled: false, fontCss: null });
    // Channel values apart by more than the picture tests' 3 steps, and the largest difference.
    const compare = (a, b) => {
      if (a.length !== b.length) return { apart: -1, largest: -1, share: 1 };
      let apart = 0;
      let largest = 0;
      for (let i = 0; i < a.length; i++) {
        const d = Math.abs(a[i] - b[i]);
        if (d > 3) apart++;
        if (d > largest) largest = d;
      }
      return { apart, largest, share: apart / a.length };
    };
    const bytes = new Uint8Array(await png.arrayBuffer());
    return {
      size: [w * 2, h2 * 2],
      png: compare(await pixels(png), await pixels(await whole("png", 1))),
      jpeg: compare(await pixels(jpeg), await pixels(await whole("jpeg", 0.7))),
      rgb: bytes[25],
      turns,
    };
  });
  // The map is several bands high at the export's scale.
  assert.ok(r.size[0] * r.size[1] > 3 * (1 << 21), JSON.stringify(r.size));
  // A browser may smooth an edge a little differently when it draws a part of a picture: a few
  // values in ten thousand, never by half the range.
  assert.ok(r.png.share < 1e-3 && r.png.largest < 128, `the PNG's pixels: ${JSON.stringify(r)}`);
  assert.ok(r.jpeg.share < 1e-2 && r.jpeg.largest < 128, `the JPEG's pixels: ${JSON.stringify(r)}`);
  assert.equal(r.rgb, 2, "a picture on an opaque background is written without alpha");
  assert.ok(r.turns > 3, `the page ran between the bands (${r.turns} turns)`);
  assert.deepEqual(errors, []);
  await page.close();
});

// The seeded map of the export tests: a root with children, one of them carrying a local image.
const tree = node("r", "Trip plan", [node("a", "Flights", [node("a1", "Outbound"), node("a2", "Return")]), node("b", "Hotel", [], { image: { url: "local-image:images/x/p.png", width: 40, height: 30 } })]);

async function openExporting(extra = {}, settings = {}) {
  const storage = {
    "user-settings": JSON.stringify({ state: { language: "en", ...settings }, version: 0 }),
    "zentrove-ui-theme": "light",
    ...seenIntroductions,
  };
  const { page, errors } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, tree, extra), [`${OUT}/.keep`]: "" } }, storage);
  await installAnalyser(page);
  return { page, errors };
}

const saveDialogs = (page) => page.evaluate(() => window.__zentroveFakeShell.dialogs.filter((d) => d.kind === "save").length);

/** Exports through the menu with the save dialog answering `answer`; resolves when the export has ended. */
async function exportAs(page, format, answer) {
  const shown = await saveDialogs(page);
  const ended = () => page.evaluate(() => window.__zentroveFakeShell.calls.filter((c) => c.command === "plugin:fs|write_file" || c.command === "plugin:log|log").length);
  const endedBefore = await ended();
  await page.evaluate((a) => window.__zentroveFakeShell.scriptDialog("save", a), answer);
  await page.getByRole("menuitem", { name: "Zentrove" }).click();
  await page.getByRole("menuitem", { name: "Export" }).click();
  await page.getByRole("menuitem", { name: format, exact: true }).click();
  await page.waitForFunction((n) => window.__zentroveFakeShell.dialogs.filter((d) => d.kind === "save").length > n, shown, { timeout: 20000 });
  if (answer !== null) await page.waitForFunction((before) => window.__zentroveFakeShell.calls.filter((c) => c.command === "plugin:fs|write_file" || c.command === "plugin:log|log").length > before, endedBefore);
}

const lastSaveDialog = (page) => page.evaluate(() => window.__zentroveFakeShell.dialogs.filter((d) => d.kind === "save").at(-1)?.args);
const fakeFile = (page, path) => page.evaluate((p) => Array.from(window.__zentroveFakeShell.fs.readFile(window.__zentroveFakeShell.fs.resolve(p))), path);
const analyseFile = (page, path, type, probe) =>
  page.evaluate(([p, t, pr]) => window.__analyse(new Blob([window.__zentroveFakeShell.fs.readFile(window.__zentroveFakeShell.fs.resolve(p))], { type: t }), pr), [path, type, probe]);
const layerSize = (page) => page.evaluate(() => { const n = window.__zentroveEditor.getState().zti.nodes; return [n.offsetWidth, n.offsetHeight]; });

test("Export: PNG, JPEG and WEBP at twice the layer's size, with the suggested name and filter; Cancel writes nothing", async () => {
  const { page, errors } = await openExporting();
  const [w, h2] = await layerSize(page);
  for (const [format, magic] of [["PNG", [0x89, 0x50, 0x4e, 0x47]], ["JPEG", [0xff, 0xd8, 0xff]], ["WEBP", [0x52, 0x49, 0x46, 0x46]]]) {
    const ext = format.toLowerCase();
    const path = `${OUT}/trip.${ext}`;
    await exportAs(page, format, path);
    await page.getByText("Exported successfully").last().waitFor();
    assert.deepEqual(await lastSaveDialog(page), { defaultPath: `Trip plan.${ext}`, filters: [{ name: `${format} files`, extensions: [ext] }] });
    const bytes = await fakeFile(page, path);
    assert.deepEqual(bytes.slice(0, magic.length), magic, `${format} signature`);
    const pic = await analyseFile(page, path, `image/${ext}`, {});
    assert.deepEqual([pic.width, pic.height], [Math.round(w * 2), Math.round(h2 * 2)], `${format} size`);
    assert.ok(pic.corner.every((v) => Math.abs(v - 0xf6) <= 3), `${format} light background, got ${pic.corner}`);
  }
  // No selection mark is drawn: the export clears it.
  assert.equal(await page.evaluate(() => window.__zentroveEditor.getState().zti.currentNodes?.length ?? 0), 0);

  const writes = () => page.evaluate(() => window.__zentroveFakeShell.calls.filter((c) => c.command === "plugin:fs|write_file").length);
  const before = await writes();
  await exportAs(page, "PNG", null);
  await page.waitForTimeout(300);
  assert.equal(await writes(), before);
  assert.deepEqual(errors, []);
  await page.close();
});

// The web view's canvas answers a PNG when asked for WEBP, as one without a WEBP encoder does.
const withoutCanvasWebp = (page) =>
  page.evaluate(() => {
    const own = HTMLCanvasElement.prototype.toBlob;
    HTMLCanvasElement.prototype.toBlob = function (done, type, quality) {
      return own.call(this, done, type === "image/webp" ? "image/png" : type, quality);
    };
  });

test("Export: without a WEBP encoder in the canvas, WEBP is encoded by the interface, its module fetched only then", async () => {
  const { page, errors } = await openExporting();
  await withoutCanvasWebp(page);
  const wasm = [];
  page.on("request", (r) => r.url().endsWith(".wasm") && wasm.push(r.url()));
  const [w, h2] = await layerSize(page);
  await exportAs(page, "PNG", `${OUT}/trip.png`);
  await page.getByText("Exported successfully").last().waitFor();
  assert.deepEqual(wasm, [], "a PNG needs no encoder of ours");

  await exportAs(page, "WEBP", `${OUT}/trip.webp`);
  await page.getByText("Exported successfully").last().waitFor();
  const frame = webpFrame(await fakeFile(page, `${OUT}/trip.webp`));
  assert.ok(["VP8 ", "VP8X"].includes(frame.chunk), `a lossy picture, got ${frame.chunk}`);
  assert.deepEqual([frame.width, frame.height], [Math.round(w * 2), Math.round(h2 * 2)]);
  // A server that does not name its type application/wasm costs a second fetch of the same file.
  assert.ok(wasm.length > 0 && wasm.every((u) => u === wasm[0]), wasm.join(" "));
  const pic = await analyseFile(page, `${OUT}/trip.webp`, "image/webp", {});
  assert.ok(pic.corner.every((v) => Math.abs(v - 0xf6) <= 3), `light background, got ${pic.corner}`);
  assert.deepEqual(errors, []);
  await page.close();
});

test("Export: when the WEBP encoder cannot load, the export is refused with a message and writes nothing", async () => {
  const { page } = await openExporting();
  await withoutCanvasWebp(page);
  await page.route("**/*.wasm", (route) => route.abort());
  const writes = () => page.evaluate(() => window.__zentroveFakeShell.calls.filter((c) => c.command === "plugin:fs|write_file").length);
  const before = await writes();
  await page.getByRole("menuitem", { name: "Zentrove" }).click();
  await page.getByRole("menuitem", { name: "Export" }).click();
  await page.getByRole("menuitem", { name: "WEBP", exact: true }).click();
  await page.getByText("This system cannot encode WEBP images").waitFor({ timeout: 20000 });
  await page.waitForTimeout(300);
  assert.equal(await saveDialogs(page), 0);
  assert.equal(await writes(), before);
  assert.equal(await page.getByText("Exported successfully").count(), 0);
  await page.close();
});

test("Export: a one-page PDF of the picture's pixel size in points; JSON without local images; Markdown outline", async () => {
  const { page } = await openExporting();
  const [w, h2] = await layerSize(page);
  await exportAs(page, "PDF", `${OUT}/trip.pdf`);
  await page.getByText("Exported successfully").last().waitFor();
  assert.deepEqual((await lastSaveDialog(page)).filters, [{ name: "PDF files", extensions: ["pdf"] }]);
  const pdf = Buffer.from(await fakeFile(page, `${OUT}/trip.pdf`)).toString("latin1");
  assert.ok(pdf.startsWith("%PDF-"));
  const pages = pdf.match(/\/Type\s*\/Page[^s]/g) ?? [];
  assert.equal(pages.length, 1);
  const box = pdf.match(/\/MediaBox\s*\[\s*([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s*\]/);
  assert.ok(box, "a media box");
  assert.deepEqual(box.slice(1).map(Number), [0, 0, Math.round(w * 2), Math.round(h2 * 2)]);
  const image = pdf.match(/\/Subtype\s*\/Image[\s\S]*?\/Width\s+(\d+)[\s\S]*?\/Height\s+(\d+)/);
  assert.deepEqual([Number(image[1]), Number(image[2])], [Math.round(w * 2), Math.round(h2 * 2)]);

  await exportAs(page, "JSON", `${OUT}/trip.json`);
  const json = Buffer.from(await fakeFile(page, `${OUT}/trip.json`)).toString("utf8");
  const data = JSON.parse(json);
  assert.equal(json, JSON.stringify(data, null, 2));
  assert.equal(data.nodeData.topic, "Trip plan");
  assert.equal(data.nodeData.children[1].image, undefined, "the local image is left out");
  assert.ok(await page.evaluate(() => !!window.__zentroveEditor.getState().zti.nodeData.children[1].image), "the open map keeps it");

  await exportAs(page, "Markdown", `${OUT}/trip.markdown`);
  assert.equal((await lastSaveDialog(page)).defaultPath, "Trip plan.markdown");
  assert.equal(Buffer.from(await fakeFile(page, `${OUT}/trip.markdown`)).toString("utf8"), "- Trip plan\n  - Flights\n    - Outbound\n    - Return\n  - Hotel\n");
  await page.close();
});

test("Export: a dark map on a dark background, no watermark when the setting is off, a write failure as a toast", async () => {
  const { page } = await openExporting({ theme: { name: "Dark", type: "dark", palette: ["#848FA0"], cssVar: { "--bgcolor": "#252526", "--main-color": "#ffffff", "--main-bgcolor": "#4c4f69", "--color": "#cccccc", "--root-color": "#ffffff", "--root-bgcolor": "#2d3748", "--root-border-color": "rgba(255, 255, 255, 0.1)", "--panel-color": "#ffffff", "--panel-bgcolor": "#2d3748", "--panel-border-color": "#696969", "--selected": "#4880ff", "--main-radius": "5px", "--root-radius": "30px", "--topic-padding": "3px", "--node-gap-x": "30px", "--node-gap-y": "10px", "--main-gap-x": "65px", "--main-gap-y": "45px" } } }, { watermarkEnabled: false });
  const [, h2] = await layerSize(page);
  await exportAs(page, "PNG", `${OUT}/dark.png`);
  await page.getByText("Exported successfully").last().waitFor();
  const H = Math.round(h2 * 2);
  const pic = await analyseFile(page, `${OUT}/dark.png`, "image/png", { band: [0, Math.max(0, H - 32 - 44), 200, H - 32] });
  assert.ok(pic.corner.every((v, i) => Math.abs(v - [0x25, 0x25, 0x26][i]) <= 2), `dark background, got ${pic.corner}`);
  assert.equal(pic.light, 0, "no watermark text");

  await page.evaluate(() => window.__zentroveFakeShell.failNext("plugin:fs|write_file", "Exports/", "disk full"));
  await exportAs(page, "PNG", `${OUT}/full.png`);
  await page.getByText('An error occurred"disk full"').waitFor();
  const logged = await page.evaluate(() => window.__zentroveFakeShell.log.map((l) => l.message));
  assert.ok(logged.includes('Export failed:"disk full"'), JSON.stringify(logged));
  await page.close();
});

test("Export draws the topics in the map's own font, which the picture cannot take from the page", async () => {
  const { page, errors } = await openExporting();
  // A face no system has under this family: a script font stored as the "Kalam" preset's file.
  const face = [...readFileSync("/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf")];
  await page.evaluate(([path, bytes]) => {
    const fake = window.__zentroveFakeShell;
    fake.writeFile(path, new Uint8Array(bytes));
    // The fake core serves no asset scheme: a face of the fonts folder gets its file's bytes instead.
    const NativeFontFace = window.FontFace;
    window.FontFace = function (family, source, descriptors) {
      const asset = typeof source === "string" && /^url\("asset:\/\/localhost\/([^"]+)"\)$/.exec(source);
      if (asset) source = fake.fs.readFile(fake.fs.resolve(decodeURIComponent(asset[1]))).slice().buffer;
      return new NativeFontFace(family, source, descriptors);
    };
  }, [`${APPDATA}/fonts/Kalam-Regular.ttf`, face]);
  await page.getByRole("menuitem", { name: "Zentrove" }).click();
  await page.getByRole("menuitem", { name: "Font" }).hover();
  await page.getByRole("menuitemradio", { name: "Kalam" }).click();
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.container.style.fontFamily.includes("Kalam"));
  assert.ok(await page.evaluate(() => [...document.fonts].some((f) => f.family.replace(/"/g, "") === "Kalam" && f.status === "loaded")), "the face is loaded in the page");
  await page.keyboard.press("Escape");
  await exportAs(page, "PNG", `${OUT}/font.png`);
  await page.getByText("Exported successfully").last().waitFor();
  const bytes = await fakeFile(page, `${OUT}/font.png`);
  writeFileSync(join(tmpdir(), "zt-export-map-font.png"), Buffer.from(bytes));
  // The same render without the face inline: the fallback font's pixels.
  const differing = await page.evaluate(async (exported) => {
    const { renderMapImage } = window.__zentroveMapImage;
    const zti = window.__zentroveEditor.getState().zti;
    const pixels = window.__pixels;
    const a = await pixels(new Blob([new Uint8Array(exported)], { type: "image/png" }));
    const b = await pixels(await renderMapImage(zti, "png", { scale: 2, fontCss: null }));
    if (a.length !== b.length) return -1;
    let n = 0;
    for (let i = 0; i < a.length; i += 4) if (Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]) > 60) n++;
    return n;
  }, bytes);
  assert.ok(differing > 500, `the topics drawn in the map's font, ${differing} pixels apart from the fallback`);
  assert.deepEqual(errors, []);
  await page.close();
});

test("Copy Screenshot puts a PNG of the map on the clipboard; the minimap shows the rendered overview", async () => {
  const { page, errors } = await openExporting();
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: h.base });
  const [w, h2] = await layerSize(page);
  await page.getByRole("menuitem", { name: "Zentrove" }).click();
  await page.getByRole("menuitem", { name: "Copy Screenshot" }).click();
  await page.getByText("Screenshot copied to clipboard").waitFor();
  const copied = await page.evaluate(async () => {
    const [item] = await navigator.clipboard.read();
    return window.__analyse(await item.getType("image/png"));
  });
  assert.deepEqual([copied.width, copied.height], [Math.round(w * 2), Math.round(h2 * 2)]);

  await page.evaluate(() => window.__zentroveEditor.getState().toggleUseMiniMap());
  const picture = page.getByTestId("minimap").locator("img");
  await page.waitForFunction(() => document.querySelector('[data-testid="minimap"] img')?.getAttribute("src")?.startsWith("data:image/jpeg"), null, { timeout: 5000 });
  const mini = await page.evaluate(async () => {
    const src = document.querySelector('[data-testid="minimap"] img').getAttribute("src");
    return window.__analyse(await (await fetch(src)).blob());
  });
  const dpr = await page.evaluate(() => window.devicePixelRatio);
  assert.deepEqual([mini.width, mini.height], [Math.round(w * dpr), Math.round(h2 * dpr)]);
  assert.equal(await picture.evaluate((img) => getComputedStyle(img).opacity), "1");
  assert.deepEqual(errors, []);
  await page.close();
});
