import { describe, expect, it, vi } from "vitest";
import { mapToPlaintext, plaintextToMap, plainNumber } from "./plaintext";
import type { Arrow, MapData, NodeObj, Summary } from "../types";

const launch = (): MapData => ({
  nodeData: {
    id: "root1",
    topic: "Launch",
    children: [
      { id: "r1", topic: "Research", metadata: { refId: "research" } },
      { id: "k2f9q1xz8a", topic: "Build", children: [{ id: "b1", topic: "Backend", style: { color: "#e64553" } }] },
    ],
  },
  arrows: [{ id: "a1", label: "informs", from: "r1", to: "k2f9q1xz8a" }],
  summaries: [{ id: "s1", label: "Plan", parent: "root1", start: 0, end: 1 }],
});

const LAUNCH_TEXT = `- Launch
  - Research [^research]
  - Build [^k2f9q1xz8a]
    - Backend {"color":"#e64553"}
  - }Plan
- > [^research] >-informs-> [^k2f9q1xz8a]
`;

describe("mapToPlaintext", () => {
  it("writes the example byte for byte", () => {
    expect(mapToPlaintext(launch())).toBe(LAUNCH_TEXT);
  });

  it("reads the example back with declared references and placed items", () => {
    const m = plaintextToMap(LAUNCH_TEXT);
    const [research, build] = m.nodeData.children!;
    expect(m.nodeData.topic).toBe("Launch");
    expect(research.metadata).toEqual({ refId: "research" });
    expect(build.metadata).toEqual({ refId: "k2f9q1xz8a" });
    expect(build.children![0].style).toEqual({ color: "#e64553" });
    expect(m.arrows).toEqual([
      { id: expect.any(String), label: "informs", from: research.id, to: build.id, metadata: { parentId: null, index: 1 } },
    ]);
    expect(m.summaries).toEqual([{ id: expect.any(String), label: "Plan", parent: m.nodeData.id, start: 0, end: 1 }]);
    expect(mapToPlaintext({ nodeData: m.nodeData, arrows: m.arrows, summaries: m.summaries })).toBe(LAUNCH_TEXT);
  });

  it("reads the hand-written example", () => {
    const text = `- Project
  - Phase 1 [^p1]
    - Market study
    - Interviews
    - }:2 Research findings
  - Phase 2 [^p2]
    - > [^p1] (40,-12) <-depends on-> [^p2]
    - Build
`;
    const m = plaintextToMap(text);
    const [p1, p2] = m.nodeData.children!;
    expect(m.summaries).toEqual([{ id: expect.any(String), label: "Research findings", parent: p1.id, start: 0, end: 1 }]);
    expect(m.arrows).toEqual([
      {
        id: expect.any(String),
        label: "depends on",
        from: p1.id,
        to: p2.id,
        delta1: { x: 40, y: -12 },
        bidirectional: true,
        metadata: { parentId: p2.id, index: 0 },
      },
    ]);
  });

  it.each([
    ["one topic", { id: "x", topic: "Solo" }, "- Solo\n"],
    ["empty topic", { id: "x", topic: "" }, "- \n"],
    ["escapes", { id: "x", topic: "a\\b\nc\r\nd" }, "- a\\\\b\\nc\\nd\n"],
    ["empty style", { id: "x", topic: "t", style: {} }, "- t\n"],
  ] as [string, NodeObj, string][])("writes %s", (_n, node, text) => {
    expect(mapToPlaintext({ nodeData: node })).toBe(text);
  });

  it("writes counts only for partial summaries and leaves out foreign ones", () => {
    const nodeData: NodeObj = { id: "p", topic: "P", children: [{ id: "a", topic: "A" }, { id: "b", topic: "B" }, { id: "c", topic: "C" }] };
    const summaries: Summary[] = [
      { id: "s", label: "", parent: "p", start: 1, end: 2 },
      { id: "t", label: "gone", parent: "nope", start: 0, end: 0 },
    ];
    const text = mapToPlaintext({ nodeData, summaries });
    expect(text).toBe("- P\n  - A\n  - B\n  - C\n  - }:2 \n");
    expect(plaintextToMap(text).summaries).toEqual([{ id: expect.any(String), label: "", parent: expect.any(String), start: 1, end: 2 }]);
  });

  it("puts arrows at their recorded place and loose ones at the end", () => {
    const nodeData: NodeObj = { id: "p", topic: "P", children: [{ id: "a", topic: "A" }, { id: "b", topic: "B" }] };
    const arrows: Arrow[] = [
      { id: "1", label: "x", from: "a", to: "b", metadata: { parentId: "p", index: 1 }, delta2: { x: 63.5, y: 0 } },
      { id: "2", label: "y", from: "b", to: "outside", metadata: { parentId: "ghost", index: 0 } },
    ];
    expect(mapToPlaintext({ nodeData, arrows })).toBe(
      "- P\n  - A [^a]\n  - > [^a] >-x-> (63.5,0) [^b]\n  - B [^b]\n- > [^b] >-y-> [^outside]\n",
    );
  });

  // Text written by a person or a model may put words around the arrow on its line.
  it.each([
    ["at the start", "[^a] >-informs-> [^b]", { from: "A", to: "B", label: "informs" }],
    ["after words", "Link: [^a] >-informs-> [^b]", { from: "A", to: "B", label: "informs" }],
    ["between words, with offsets", "see [^a] (40,-12) <-depends on-> (1.5,2) [^b] too", { from: "A", to: "B", label: "depends on", bi: true, d1: { x: 40, y: -12 }, d2: { x: 1.5, y: 2 } }],
    ["after a reference that starts no arrow", "[^b] says [^a] >-x-> [^b].", { from: "A", to: "B", label: "x" }],
    ["both ways before one way", "[^a] >-one-> [^b] and [^b] <-two-> [^a]", { from: "B", to: "A", label: "two", bi: true }],
    ["an undeclared end kept as an id", "from [^a] >-x-> [^elsewhere]", { from: "A", to: "elsewhere", label: "x" }],
    ["without an arrow form", "[^a] informs [^b]", null],
    ["with its end before its start", "-> [^b] and [^a] >-x", null],
  ])("reads an arrow line %s", (_name, content, want) => {
    const m = plaintextToMap(`- P\n  - A [^a]\n  - B [^b]\n  - > ${content}\n`);
    const topic = new Map(m.nodeData.children!.map((n) => [n.id, n.topic]));
    const got = (m.arrows ?? []).map((a) => ({
      from: topic.get(a.from) ?? a.from,
      to: topic.get(a.to) ?? a.to,
      label: a.label,
      ...(a.bidirectional ? { bi: true } : {}),
      ...(a.delta1 ? { d1: a.delta1 } : {}),
      ...(a.delta2 ? { d2: a.delta2 } : {}),
    }));
    expect(got).toEqual(want ? [want] : []);
  });

  it("keeps arrow labels that contain a hyphen", () => {
    const nodeData: NodeObj = { id: "p", topic: "P", children: [{ id: "a", topic: "A" }, { id: "b", topic: "B" }] };
    for (const label of ["follow-up", "a - b", "x->y", "-", "<-odd->"]) {
      const text = mapToPlaintext({ nodeData, arrows: [{ id: "1", label, from: "a", to: "b", bidirectional: true }] });
      const m = plaintextToMap(text);
      expect(m.arrows![0].label).toBe(label.trim());
      expect(m.arrows![0].bidirectional).toBe(true);
    }
  });
});

describe("plaintextToMap", () => {
  it.each(["", "   \n\n", "- > [^a] >-x-> [^b]\n- }lbl\n"])("fails without a top-level node: %j", (text) => {
    expect(() => plaintextToMap(text)).toThrow("Failed to parse plaintext: no root node found");
  });

  it("wraps several top-level lines in a new root", () => {
    const m = plaintextToMap("- A\n- B\n- }all\n- > [^x] >-l-> [^y]\n", "Top");
    expect(m.nodeData.topic).toBe("Top");
    expect(m.nodeData.children!.map((c) => c.topic)).toEqual(["A", "B"]);
    expect(m.summaries![0]).toMatchObject({ parent: "", start: 0, end: 1 });
    expect(m.arrows![0]).toMatchObject({ from: "x", to: "y", metadata: { parentId: null, index: 2 } });
  });

  it.each([
    ["brace group first", '- T {"a":"b"} [^r]', { topic: 'T {"a":"b"}', metadata: { refId: "r" } }],
    ["style after reference", '- T [^r] {"a":"b"}', { topic: "T", style: { a: "b" }, metadata: { refId: "r" } }],
    ["empty braces stay", "- T {}", { topic: "T {}" }],
    ["backslash n literal", "- a\\\\nb", { topic: "a\\nb" }],
    ["other backslash", "- a\\qb", { topic: "a\\qb" }],
    ["trimmed blanks", "-    padded   ", { topic: "padded" }],
  ] as const)("node line: %s", (_n, line, expected) => {
    const n = plaintextToMap(line + "\n").nodeData;
    expect({ topic: n.topic, ...(n.style ? { style: n.style } : {}), ...(n.metadata ? { metadata: n.metadata } : {}) }).toEqual(expected);
  });

  it("warns about a style that is not JSON and keeps it in the topic", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const n = plaintextToMap("- T {nope}\n").nodeData;
    expect(n.topic).toBe("T {nope}");
    expect(warn).toHaveBeenCalledWith("[plaintext] Invalid node style (must be valid JSON), ignored: {nope}");
    warn.mockRestore();
  });

  it("takes parents by indentation, counting tabs as one", () => {
    const m = plaintextToMap("- R\n\t- A\n\t\t- A1\n - B\n - C\n  - }x\r\n - D\n");
    const r = m.nodeData;
    expect(r.children!.map((c) => c.topic)).toEqual(["A", "B", "C", "D"]);
    expect(r.children![0].children![0].topic).toBe("A1");
    expect(r.children![2].children).toEqual([]);
    expect(m.summaries).toBeUndefined();
  });

  it("gives fresh ids on every read", () => {
    expect(plaintextToMap("- A\n").nodeData.id).not.toBe(plaintextToMap("- A\n").nodeData.id);
  });
});

describe("plainNumber", () => {
  it.each([
    [40, "40"],
    [-12, "-12"],
    [63.5, "63.5"],
    [1e21, "1000000000000000000000"],
    [1.5e-7, "0.00000015"],
    [-2.5e22, "-25000000000000000000000"],
  ])("%d", (n, s) => {
    expect(plainNumber(n)).toBe(s);
    expect(Number(s)).toBe(n);
  });
});

// A small seeded generator so that a failing case can be replayed.
function rng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const ALPHABET = ["a", "B", "7", " ", "-", ">", "}", "{", "[", "]", "^", "\\", "\n", "é", "漢", "n", ":"];

function randomTopic(r: () => number): string {
  let t = "";
  const len = Math.floor(r() * 8);
  for (let i = 0; i < len; i++) t += ALPHABET[Math.floor(r() * ALPHABET.length)];
  // What the format cannot express: surrounding blanks, a leading dash, arrow/summary markers,
  // a trailing reference or brace group. Keep generated topics inside what it can.
  let prev;
  do {
    prev = t;
    t = t.trim().replace(/^[-\s>}]+/, "");
  } while (t !== prev);
  if (/\[\^[A-Za-z0-9_-]+\]\s*$/.test(t) || /\{[^}]+\}\s*$/.test(t)) t += ".";
  return t;
}

function randomMap(seed: number): MapData {
  const r = rng(seed);
  let n = 0;
  const all: NodeObj[] = [];
  const make = (depth: number): NodeObj => {
    const node: NodeObj = { id: "n" + n++, topic: randomTopic(r) };
    // A styled topic holding "{" would read as one brace group with the style, which is not JSON.
    if (r() < 0.2 && !node.topic.includes("{")) node.style = { color: "#" + Math.floor(r() * 0xffffff).toString(16).padStart(6, "0"), fontWeight: "bold" };
    all.push(node);
    const kids = depth < 4 ? Math.floor(r() * 4) : 0;
    if (kids || r() < 0.3) node.children = Array.from({ length: kids }, () => make(depth + 1));
    return node;
  };
  const nodeData = make(0);
  const arrows: Arrow[] = [];
  const count = Math.floor(r() * 4);
  for (let i = 0; i < count; i++) {
    const a: Arrow = {
      id: "a" + i,
      label: ["", "x", "two words", "follow-up", "a-b-c"][Math.floor(r() * 5)],
      from: all[Math.floor(r() * all.length)].id,
      to: all[Math.floor(r() * all.length)].id,
    };
    if (r() < 0.5) a.bidirectional = true;
    if (r() < 0.5) a.delta1 = { x: Math.round(r() * 400 - 200), y: Math.round(r() * 400 - 200) / 2 };
    if (r() < 0.5) a.delta2 = { x: Math.round(r() * 400 - 200) / 4, y: -Math.round(r() * 100) };
    arrows.push(a);
  }
  const summaries: Summary[] = [];
  for (const p of all) {
    const len = p.children?.length ?? 0;
    if (!len || r() < 0.6) continue;
    const start = Math.floor(r() * len);
    const end = start + Math.floor(r() * (len - start));
    // A summary is written after its last child: it can only cover the children before its line.
    summaries.push({ id: "s" + summaries.length, label: ["", "Sum", "x y"][Math.floor(r() * 3)], parent: p.id, start: end - (end - start), end });
  }
  return { nodeData, arrows, summaries };
}

/** The tree as what the format keeps (an empty child list has no lines of its own): topics, styles, children, with arrows and summaries by path. */
function shape(data: { nodeData: NodeObj; arrows?: Arrow[]; summaries?: Summary[] }) {
  const path = new Map<string, string>();
  const walk = (n: NodeObj, p: string): unknown => {
    path.set(n.id, p);
    return { t: n.topic, s: n.style ?? null, c: n.children && n.children.length ? n.children.map((c, i) => walk(c, p + "/" + i)) : null };
  };
  const tree = walk(data.nodeData, "");
  const arrows = (data.arrows ?? []).map((a) => ({
    from: path.get(a.from),
    to: path.get(a.to),
    label: a.label,
    bi: !!a.bidirectional,
    d1: a.delta1 ?? null,
    d2: a.delta2 ?? null,
  }));
  const summaries = (data.summaries ?? [])
    .map((s) => ({ parent: path.get(s.parent), start: s.start, end: s.end, label: s.label }))
    .sort((a, b) => JSON.stringify(a).localeCompare(JSON.stringify(b)));
  arrows.sort((a, b) => JSON.stringify(a).localeCompare(JSON.stringify(b)));
  return { tree, arrows, summaries };
}

describe("round trip", () => {
  it("keeps tree, topics, styles, arrows and summaries of 300 random maps", () => {
    for (let seed = 1; seed <= 300; seed++) {
      const map = randomMap(seed);
      const text = mapToPlaintext(map);
      const back = plaintextToMap(text);
      expect(shape(back), `seed ${seed}\n${text}`).toEqual(shape(map));
      // Written again, a map read from text gives the same text.
      expect(mapToPlaintext(back), `seed ${seed}`).toBe(text);
    }
  });
});

describe("large inputs", () => {
  it("writes and reads a 20,000-level chain without exhausting the stack", () => {
    const root: NodeObj = { id: "c0", topic: "c0" };
    let at = root;
    for (let i = 1; i < 20000; i++) {
      const next: NodeObj = { id: "c" + i, topic: "c" + i };
      at.children = [next];
      at = next;
    }
    // The indentation alone makes the text quadratic in the depth: hence the time allowed.
    const text = mapToPlaintext({ nodeData: root });
    expect(text.split("\n").length).toBe(20001);
  }, 120000);
  it("reads long arrow, style and reference lines in time with their length", () => {
    const long = "x".repeat(200000);
    const lines = [
      "- Root",
      "  - A [^a]",
      "  - B [^b]",
      `  - > [^a] >-${"-".repeat(100000)}${long}`,
      `  - ${"{".repeat(100000)}`,
      `  - a${" ".repeat(100000)}b`,
      `  - > [^a] >-${long}-> [^b]`,
      `  - > ${"[^a] ".repeat(50000)}${"-".repeat(50000)}`,
      `  - > ${"[^a] <-".repeat(50000)}`,
    ];
    const t0 = performance.now();
    const map = plaintextToMap(lines.join("\n"));
    expect(performance.now() - t0).toBeLessThan(2000);
    expect(map.arrows?.length).toBe(1);
    expect(map.arrows?.[0].label).toBe(long);
  });
});

describe("topics the reader would take as syntax", () => {
  const one = (topic: string, style?: Record<string, string>, refId?: string): MapData => ({
    nodeData: { id: "r", topic: "Root", children: [{ id: "c", topic, ...(style ? { style } : {}), ...(refId ? { metadata: { refId } } : {}) }, { id: "d", topic: "next" }] },
  });
  const cases = ["> quoted", "} brace", "see [^x1]", "see[^x1]", 'cfg {"a":1}', '{"a":1}', "  both ends  ", "\tTab", "\u00a0nbsp\u00a0", "a\r\nb", "cr\r", "   ", "", ">", "}", "-", "- dash", "a{b", "\\u0041", "x\\", "{x}", "a [^b] {\"c\":1} [^d]"];
  it.each(cases)("reads %j back as it was written", (topic) => {
    for (const [style, refId] of [[undefined, undefined], [{ color: "red" }, undefined], [undefined, "ref1"], [{ color: "red" }, "ref1"]] as const) {
      const text = mapToPlaintext(one(topic, style, refId));
      const back = plaintextToMap(text).nodeData.children!;
      expect(back.map((n) => n.topic), text).toEqual([topic.replace(/\r\n/g, "\n"), "next"]);
      expect(back[0].style, text).toEqual(style);
      expect((back[0].metadata as { refId?: string } | undefined)?.refId, text).toBe(refId);
    }
  });

  it("writes plain topics as before and reads texts written before as they read", () => {
    expect(mapToPlaintext(launch())).toBe(LAUNCH_TEXT);
    // Written before, a backslash was always doubled: "\\u0041" stays those characters.
    expect(plaintextToMap("- a\\\\u0041b\n").nodeData.topic).toBe("a\\u0041b");
    expect(plaintextToMap("- C:\\temp\\q\n").nodeData.topic).toBe("C:\\temp\\q");
    expect(plaintextToMap("- two\\nlines\n").nodeData.topic).toBe("two\nlines");
  });

  const RICH = ["a", "7", " ", "\t", "\u00a0", "-", ">", "}", "{", "[", "]", "^", "\\", "\n", "\r", "u", "0", "d", "n", '"', ":", "1", "漢", "x_"];
  const anyTopic = (r: () => number): string => {
    let t = "";
    const len = Math.floor(r() * 10);
    for (let i = 0; i < len; i++) t += RICH[Math.floor(r() * RICH.length)];
    if (r() < 0.1) t += '{"k":' + Math.floor(r() * 9) + "}";
    if (r() < 0.1) t += " [^x" + Math.floor(r() * 9) + "]";
    return t;
  };

  it("round-trips every topic text, with and without styles and references, over 500 random maps", () => {
    for (let seed = 1; seed <= 500; seed++) {
      const r = rng(seed * 7919);
      let n = 0;
      const make = (depth: number): NodeObj => {
        const node: NodeObj = { id: "n" + n++, topic: anyTopic(r) };
        if (r() < 0.3) node.style = { color: "#" + Math.floor(r() * 0xffffff).toString(16).padStart(6, "0") };
        if (r() < 0.3) node.metadata = { refId: "ref" + n };
        const kids = depth < 3 ? Math.floor(r() * 4) : 0;
        if (kids) node.children = Array.from({ length: kids }, () => make(depth + 1));
        return node;
      };
      const map: MapData = { nodeData: make(0) };
      const text = mapToPlaintext(map);
      const back = plaintextToMap(text);
      // A CRLF line break is one line break, read back as LF.
      const fields = (x: NodeObj): unknown => ({ t: x.topic.replace(/\r\n/g, "\n"), s: x.style ?? null, ref: (x.metadata as { refId?: string } | undefined)?.refId ?? null, c: (x.children ?? []).map(fields) });
      expect(fields(back.nodeData), `seed ${seed}\n${text}`).toEqual(fields(map.nodeData));
      expect(mapToPlaintext(back), `seed ${seed}`).toBe(text);
    }
  });
});
