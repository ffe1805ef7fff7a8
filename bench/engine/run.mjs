// Engine benchmark in headless Chromium: init to first paint, a full refresh and one addChild
// on balanced maps, next to a plain nested-div rendering of the same tree. Prints ratios.
// Run: node bench/engine/run.mjs [sizes…]   (default 1000 10000)
import { startEngineHarness } from "../../ui/tests/engine/harness.mjs";

const sizes = process.argv.slice(2).map(Number).filter(Boolean);
if (!sizes.length) sizes.push(1000, 10000);
const ROUNDS = 5;

const h = await startEngineHarness({ width: 1400, height: 900 });
try {
  await h.open();
  console.log(`engine benchmark, median of ${ROUNDS} rounds (ms)`);
  console.log("nodes   | step        | engine   | plain    | ratio");
  for (const n of sizes) {
    const res = await h.page.evaluate(
      async ([n, rounds]) => {
        const paint = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
        const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
        const host = document.getElementById("host");
        const data = window.balanced(n, 10);

        function plainBuild(node) {
          const w = document.createElement("div");
          w.className = "p-wrap";
          const t = document.createElement("div");
          t.className = "p-topic";
          t.textContent = node.topic;
          w.appendChild(t);
          if (node.children && node.children.length) {
            const box = document.createElement("div");
            box.className = "p-kids";
            for (const c of node.children) box.appendChild(plainBuild(c));
            w.appendChild(box);
          }
          return w;
        }
        if (!document.getElementById("plain-style")) {
          const st = document.createElement("style");
          st.id = "plain-style";
          st.textContent = ".p-kids{margin-left:30px}.p-topic{padding:3px;display:inline-block}";
          document.head.appendChild(st);
        }

        const out = { init: [], initPlain: [], refresh: [], refreshPlain: [], add: [], addPlain: [] };
        for (let r = 0; r < rounds; r++) {
          window.zt?.destroy();
          window.zt = undefined;
          host.textContent = "";
          await paint();

          let t0 = performance.now();
          const zt = new window.Zentrove({ el: host, theme: window.Zentrove.THEME, direction: 2 });
          await zt.init(data);
          await paint();
          out.init.push(performance.now() - t0);

          t0 = performance.now();
          zt.refresh();
          void zt.nodes.offsetHeight;
          await paint();
          out.refresh.push(performance.now() - t0);

          const target = zt.findEle("n" + Math.floor(n / 3));
          t0 = performance.now();
          await zt.addChild(target, { id: "added" + r, topic: "Added" });
          void zt.nodes.offsetHeight;
          await paint();
          out.add.push(performance.now() - t0);
          zt.destroy();

          host.textContent = "";
          await paint();
          t0 = performance.now();
          let tree = plainBuild(data.nodeData);
          host.appendChild(tree);
          void host.offsetHeight;
          await paint();
          out.initPlain.push(performance.now() - t0);

          t0 = performance.now();
          tree.remove();
          tree = plainBuild(data.nodeData);
          host.appendChild(tree);
          void host.offsetHeight;
          await paint();
          out.refreshPlain.push(performance.now() - t0);

          const kids = tree.querySelectorAll(".p-wrap")[Math.floor(n / 3)];
          t0 = performance.now();
          let box = kids.querySelector(":scope > .p-kids");
          if (!box) {
            box = document.createElement("div");
            box.className = "p-kids";
            kids.appendChild(box);
          }
          box.appendChild(plainBuild({ topic: "Added" }));
          void host.offsetHeight;
          await paint();
          out.addPlain.push(performance.now() - t0);
          host.textContent = "";
        }
        const m = {};
        for (const k of Object.keys(out)) m[k] = median(out[k]);
        return m;
      },
      [n, ROUNDS],
    );
    const row = (step, a, b) =>
      console.log(`${String(n).padEnd(7)} | ${step.padEnd(11)} | ${a.toFixed(1).padStart(8)} | ${b.toFixed(1).padStart(8)} | ${(a / b).toFixed(2)}x`);
    row("init+paint", res.init, res.initPlain);
    row("refresh", res.refresh, res.refreshPlain);
    row("addChild", res.add, res.addPlain);
  }
} finally {
  await h.close();
}
