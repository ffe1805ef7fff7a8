// What the page showed during an AI run, for the tests that drive one against the stand-in: a slow
// poll could miss a step of the growing branch, so the page records each step itself.

/**
 * Runs in the page (as an init script or an injected call), so it uses nothing from outside itself.
 * Fills `window.__seen` with every reasoning text shown on the map and in the panel, the topics
 * after each change, the root's topic after each change, and the topics the loader sat on.
 */
export function recordAiRun() {
  window.__seen = { thinking: [], panel: [], topics: [], loaderOn: [], rootTopics: [] };
  const look = () => {
    const s = window.__seen;
    const box = document.querySelector("#map .thinking");
    if (box && s.thinking.at(-1) !== box.textContent) s.thinking.push(box.textContent);
    const panel = document.querySelector(".thinking-container .thinking-content");
    if (panel && s.panel.at(-1) !== panel.textContent) s.panel.push(panel.textContent);
    const topics = [...document.querySelectorAll("#map .zt-tpc")].map((t) => t.textContent).join("|");
    if (topics && s.topics.at(-1) !== topics) s.topics.push(topics);
    const root = document.querySelector("#map .zt-root .zt-tpc")?.textContent;
    if (root && s.rootTopics.at(-1) !== root) s.rootTopics.push(root);
    for (const l of document.querySelectorAll("#map .loader")) {
      // The loader is drawn over the topic it names, not inside it.
      const on = l.dataset.on && document.querySelector(`#map [data-nodeid="zt${CSS.escape(l.dataset.on)}"]`);
      const at = (on || l.parentElement)?.textContent ?? "";
      if (!s.loaderOn.includes(at)) s.loaderOn.push(at);
    }
  };
  new MutationObserver(look).observe(document, { subtree: true, childList: true, characterData: true });
}
