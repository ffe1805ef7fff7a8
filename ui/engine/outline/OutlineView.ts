//! The overlay that hosts an outline view over the map, without a component framework:
//! `mountOutlineView` does what the editor's outline component does, and a framework
//! component only forwards its props to `update` and calls `destroy` on unmount.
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

/** A mounted overlay. */
export interface OutlineViewHandle {
  /** The overlay element. */
  overlay: HTMLDivElement;
  /** The outline view while one exists. */
  readonly outliner: Outliner | null;
  update(props: OutlineViewProps): void;
  destroy(): void;
}

const TEXT_KEYS = ["menuTitle", "outdent", "indent", "delete", "zoomInAndDrag", "untitled"] as const;

/** Mounts the overlay into a positioned parent. */
export function mountOutlineView(parent: HTMLElement, initial: OutlineViewProps): OutlineViewHandle {
  let props = initial;
  let outliner: Outliner | null = null;
  let unsubscribe: (() => void) | null = null;
  let key: unknown[] = [];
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
  // The one stable callback that reaches the latest onDirty.
  const dirty = () => props.onDirty?.();

  const teardown = () => {
    unsubscribe?.();
    unsubscribe = null;
    outliner?.destroy();
    outliner = null;
    overlay.textContent = "";
  };

  const apply = () => {
    overlay.className = "outline-view-overlay" + (props.className ? " " + props.className : "");
    const services = getEditorServices();
    const next = [props.zti, props.ready, !!props.readonly, services.t];
    if (next.length === key.length && next.every((v, i) => v === key[i])) return;
    key = next;
    teardown();
    const zt = props.zti;
    if (!zt || !zt.nodeData) return;
    const column = document.createElement("div");
    column.className = "outline-view-column";
    const scroll = document.createElement("div");
    scroll.className = "outliner-scroll-area";
    const block = document.createElement("div");
    block.className = "outline-view-block";
    const host = document.createElement("div");
    block.appendChild(host);
    scroll.appendChild(block);
    column.appendChild(scroll);
    overlay.appendChild(column);
    if (!props.ready) return;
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
    overlay,
    get outliner() {
      return outliner;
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
