//! The outline view over the viewer's map area, read-only.

import type { Zentrove } from "@engine/Zentrove";
import { OutlineFrame } from "@app/editor/OutlineFrame";

/** Hosts a read-only outline of `zti`; empty until `ready`. */
export function ReadOnlyOutline({ zti, ready }: { zti: Zentrove | null; ready: boolean }) {
  return <OutlineFrame zti={zti} ready={ready} readonly data-testid="viewer-outline" />;
}
