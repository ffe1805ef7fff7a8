//! Small fixture maps for the dev page, the browser tests and the benchmark.
import type { MapData, NodeObj } from "../types";

/** A node from a topic and children; the id is the topic unless given. */
export function node(topic: string, ...children: (NodeObj | Partial<NodeObj>)[]): NodeObj {
  const n: NodeObj = { id: topic.replace(/\s+/g, "-"), topic };
  const kids = children.filter((c): c is NodeObj => "topic" in c && typeof c.topic === "string");
  const extra = children.filter((c) => !("topic" in c)) as Partial<NodeObj>[];
  for (const e of extra) Object.assign(n, e);
  if (kids.length) n.children = kids;
  return n;
}

/** A map from its root. */
export function tree(root: NodeObj, rest: Partial<MapData> = {}): MapData {
  return { nodeData: root, ...rest };
}

/** A balanced tree of about `count` nodes with `fanout` children per node. */
export function balanced(count: number, fanout = 10): MapData {
  let made = 1;
  const root: NodeObj = { id: "n0", topic: "Root", children: [] };
  const queue: NodeObj[] = [root];
  while (made < count && queue.length) {
    const parent = queue.shift()!;
    parent.children = [];
    for (let i = 0; i < fanout && made < count; i++) {
      const child: NodeObj = { id: "n" + made, topic: "Topic " + made };
      made++;
      parent.children.push(child);
      queue.push(child);
    }
  }
  return { nodeData: root };
}

/**
 * A wide map: `mains` main topics of `kids` children each (100 x 99 is 10,001 nodes), ids "n0"…
 * numbered main topics first, then each one's children in turn.
 */
export function wideMap(mains: number, kids: number): MapData {
  const root: NodeObj = { id: "n0", topic: "Root", children: [] };
  for (let i = 1; i <= mains; i++) root.children!.push({ id: "n" + i, topic: "Topic " + i, children: [] });
  let made = mains + 1;
  for (const main of root.children!) for (let j = 0; j < kids; j++, made++) main.children!.push({ id: "n" + made, topic: "Topic " + made });
  return { nodeData: root };
}

/** Named fixture maps. */
export const fixtures: Record<string, () => MapData> = {
  flat: () => tree(node("Root", node("A"), node("B"), node("C"))),
  deep: () => tree(node("Root", node("L1", node("L2", node("L3", node("L4", node("L5"))))), node("Other"))),
  wide: () =>
    tree({
      id: "root",
      topic: "Root",
      children: Array.from({ length: 14 }, (_, i) => ({
        id: "w" + i,
        topic: "Wide " + i,
        children: i % 3 === 0 ? [{ id: "w" + i + "c", topic: "Child of " + i }] : undefined,
      })),
    }),
  collapsed: () =>
    tree(node("Root", node("Open", node("Kid1"), node("Kid2")), node("Shut", { expanded: false }, node("Hidden1"), node("Hidden2", node("Deeper"))))),
  sides: () =>
    tree(
      node(
        "Root",
        node("R1", { direction: 1 }, node("R1a"), node("R1b")),
        node("L1", { direction: 0 }, node("L1a", node("L1a1"))),
        node("Free1"),
        node("Weird", { direction: 3 }),
        node("Free2", node("F2a")),
      ),
      { direction: 2 },
    ),
  rich: () =>
    tree(
      node(
        "Root",
        node("Pic", {
          image: { url: "data:image/gif;base64,R0lGODlhAQABAAAAACw=", width: 40, height: 30, fit: "contain" },
        }),
        node("Tagged", { tags: ["plain", { text: "styled", className: "hot zt-tpc", style: { color: "red" } }] }),
        node("Icons", { icons: ["😀", "<b>&\"x"] }),
        node("Linked", { hyperLink: "https://example.com/a" }),
        node("BadLink", { hyperLink: "javascript:alert(1)" }),
        node("Raw", {
          dangerouslySetInnerHTML:
            '<div class="zt-md zt-tpc"><h2>Title</h2><p onclick="window.__owned=1">Para <a href="javascript:window.__owned=1">bad</a> <a href="//evil.example/x">rel</a> <a href="https://ok.example/" target="_blank">ok</a></p><img src="x" onerror="window.__owned=1"><script>window.__owned=1</script><span style="position: fixed; background: url(https://evil.example/t.png); color: red" id="input-box">styled</span></div>',
        }),
        node("Styled", { style: { color: "rgb(255, 0, 0)", fontSize: "24px", background: "url(https://evil.example/t.png)" } }),
        node("Coloured", { branchColor: "#000000" }, node("Inherits", node("Deeper")), node("Own", { branchColor: "#00ff00" })),
      ),
    ),
  strange: () =>
    tree({
      id: 'q"uo\\te]',
      topic: "Strange ids",
      children: [
        { id: "a b", topic: "space" },
        { id: "x'y", topic: "quote" },
        { id: "1starts-with-digit", topic: "digit" },
      ],
    }),
};
