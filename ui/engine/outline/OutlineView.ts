//! The outline view's host. `bindOutlineView` keeps an `Outliner` in a host element for as long as
//! the props allow one (an engine that has loaded its map), so a component framework can lay the
//! host into a scroll area of its own and only forward its props. `mountOutlineView` is the
//! overlay without a framework: the same binding in a plain, natively scrolling frame.
import type { Zentrove } from "../Zentrove";
import { getEditorServices } from "../host";
import { Outliner } from "./Outliner";

/** What the host passes. */
export interface OutlineViewProps {
  zti?: Zentrove | null;
  ready: boolean;
  readonly?: boolean;
  onDirty?: () => void;
  className?: string;
}

/** An outline view bound to a host element. */
export interface OutlineBinding {
  /** The outline view while one exists. */
  readonly outliner: Outliner | null;
  update(props: OutlineViewProps): void;
  destroy(): void;
}

/** A mounted overlay. */
export interface OutlineViewHandle extends OutlineBinding {
  /** The overlay element. */
  overlay: HTMLDivElement;
}

const TEXT_KEYS = ["menuTitle", "outdent", "indent", "delete", "zoomInAndDrag", "untitled"] as const;

/**
 * Keeps an outline view of `props.zti` in `host` while the engine is ready and holds a map; a new
 * engine, readiness, read-only flag or translation function builds a new one.
 */
export function bindOutlineView(host: HTMLElement, initial: OutlineViewProps): OutlineBinding {
  let props = initial;
  let outliner: Outliner | null = null;
  let unsubscribe: (() => void) | null = null;
  let key: unknown[] = [];
  // The one stable callback that reaches the latest onDirty.
  const dirty = () => props.onDirty?.();

  const teardown = () => {
    unsubscribe?.();
    unsubscribe = null;
    outliner?.destroy();
    outliner = null;
    host.textContent = "";
  };

  const apply = () => {
    const services = getEditorServices();
    const next = [props.zti, props.ready, !!props.readonly, services.t];
    if (next.length === key.length && next.every((v, i) => v === key[i])) return;
    key = next;
    teardown();
    const zt = props.zti;
    if (!zt || !zt.nodeData || !props.ready) return;
    const i18n: Record<string, string> = {};
    for (const k of TEXT_KEYS) i18n[k] = services.t("outliner." + k);
    outliner = new Outliner({
      el: host,
      zti: zt,
      fileName: zt.nodeData.topic,
      readonly: !!props.readonly,
      markdown: services.markdown,
      i18n,
      onChange: dirty,
    });
    // The view's own topic commits render nothing, so they reach onDirty through the history.
    unsubscribe = (zt.historyStack as { subscribe(l: () => void): () => void }).subscribe(dirty);
  };

  apply();
  return {
    get outliner() {
      return outliner;
    },
    update(p: OutlineViewProps) {
      props = p;
      apply();
    },
    destroy: teardown,
  };
}

/** Mounts the overlay into a positioned parent. */
export function mountOutlineView(parent: HTMLElement, initial: OutlineViewProps): OutlineViewHandle {
  let props = initial;
  let binding: OutlineBinding | null = null;
  let shown: Zentrove | null | undefined;
  const overlay = document.createElement("div");
  overlay.className = "outline-view-overlay";
  Object.assign(overlay.style, {
    position: "absolute",
    inset: "0",
    zIndex: "40",
    background: "var(--background, #fff)",
    paddingTop: "var(--safe-area-inset-top, 0px)",
  });
  parent.appendChild(overlay);

  const teardown = () => {
    binding?.destroy();
    binding = null;
    overlay.textContent = "";
  };

  const apply = () => {
    overlay.className = "outline-view-overlay" + (props.className ? " " + props.className : "");
    // The frame is there only while the engine holds a map; a new engine is looked at afresh.
    if (binding && shown === props.zti) {
      binding.update(props);
      return;
    }
    teardown();
    shown = props.zti;
    if (!props.zti || !props.zti.nodeData) return;
    const column = document.createElement("div");
    column.className = "outline-view-column";
    const scroll = document.createElement("div");
    scroll.className = "outliner-scroll-area outline-view-scroll";
    const block = document.createElement("div");
    block.className = "outline-view-block";
    const host = document.createElement("div");
    block.appendChild(host);
    scroll.appendChild(block);
    column.appendChild(scroll);
    overlay.appendChild(column);
    binding = bindOutlineView(host, props);
  };

  apply();
  return {
    overlay,
    get outliner() {
      return binding?.outliner ?? null;
    },
    update(p: OutlineViewProps) {
      props = p;
      apply();
    },
    destroy() {
      teardown();
      overlay.remove();
    },
  };
}
