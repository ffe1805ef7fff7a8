// The set-up before a measured add child, as the benchmark's rounds make it, for the profilers.

/**
 * Runs in the page (`page.evaluate(mountAsRounds, [nodes, target])`): a round before (the map
 * mounted, refreshed, an add on `target` and its undo), then a fresh engine drawn and refreshed once.
 */
export async function mountAsRounds([n, target]) {
  const paint = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
  for (let round = 0; round < 2; round++) {
    const zt = await window.mount(window.balanced(n, 10), { direction: 2 });
    await paint();
    zt.refresh();
    void zt.nodes.offsetHeight;
    await paint();
    if (round) break;
    await zt.addChild(zt.findEle(target), { id: "warm", topic: "Added" });
    await paint();
    await new Promise((r) => setTimeout(r, 400));
    zt.undo();
    await paint();
    await new Promise((r) => setTimeout(r, 400));
  }
}
