//! How the editor decides a switch to another map while the open map has unsaved changes, the one
//! way for others to open another map in its place (`openOtherMap`), and the news of it for those
//! who started the switch (the agent bridge): a question being asked, and how it ended.

import { callEach } from "@app/callEach";
import { navigateTo } from "@app/start/navigation";
import { useEditorStateStore } from "@app/stores/editorState";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { askBeforeSwitch } from "./closeGuard";
import { hasUnsavedWork, saveCurrentMap, whenSavesSettled } from "./save";

/** How a decided switch ended: the other map opens, or the open map stays with its changes. */
export type SwitchDecision = { switched: true } | { switched: false; reason: string };

/** News of a switch: the user is being asked, or the decision. */
export type SwitchNews = { type: "asking" } | ({ type: "decided" } & SwitchDecision);

/** The text a refused switch gives when the user chose to stay. */
export const KEPT_BY_USER =
  "The open map has unsaved changes and the user chose to keep it open: no other map was opened";
/** The text a refused switch gives when the user chose to save and the save failed. */
export const KEPT_UNSAVED = "The open map's unsaved changes could not be saved, so it stays open: no other map was opened";

const listeners = new Set<(news: SwitchNews) => void>();
let asking = false;
// The engine whose changes the user already agreed to drop (Back, after the close question).
let dropAgreed: object | null = null;
// A switch decided before the address named its map (`openOtherMap`): from that engine's map to
// that id, the address may follow at once.
let decidedFor: { engine: object; id: string } | null = null;

/** Listens to the news of switches; answers the removal. */
export function onMapSwitch(listener: (news: SwitchNews) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Whether the user is being asked about a switch now. */
export function isAskingToSwitch(): boolean {
  return asking;
}

function tell(news: SwitchNews): void {
  callEach(listeners, "A map switch listener failed", news);
}

/** The user agreed to drop the changes of the map in `engine`: a switch away from it does not ask again. */
export function agreeToDropChanges(engine: object | null): void {
  dropAgreed = engine;
}

/**
 * Writes the unsaved changes of the map on screen: answers true when nothing is left unsaved
 * (nothing to keep, or it was written), false when the save failed (its toast says why).
 */
export async function keepChangesBeforeSwitch(): Promise<boolean> {
  // A save already running may be the one that writes these changes.
  await whenSavesSettled();
  // Edits made while the file was written leave the map unsaved: write again, a few times at most.
  for (let attempt = 0; attempt < 3; attempt++) {
    if (!hasUnsavedWork()) return true;
    if (!(await saveCurrentMap())) return false;
  }
  return !hasUnsavedWork();
}

// Nothing to write or ask before the map on screen gives way: nothing unsaved once what is typed
// and held back is committed, or the user already agreed to drop it.
function nothingToDecide(): boolean {
  const engine = useEditorStateStore.getState().zti;
  if (dropAgreed !== null && dropAgreed === engine) return true;
  return !hasUnsavedWork();
}

/**
 * Whether the map on screen may give way to the map `toId` that the address names now, without
 * waiting for `decideSwitch`: nothing to decide, or this very switch was decided before the
 * address named it.
 */
export function mayLeaveAtOnce(toId: string | null): boolean {
  const decided = decidedFor;
  decidedFor = null;
  const engine = useEditorStateStore.getState().zti;
  if (decided !== null && engine !== null && decided.engine === engine && decided.id === toId) return true;
  return nothingToDecide();
}

async function decide(): Promise<SwitchDecision> {
  await whenSavesSettled();
  if (nothingToDecide()) return { switched: true };
  // With auto-save on the changes are written anyway; the switch only writes them sooner.
  if (!useUserSettingsStore.getState().autoSaveEnabled) {
    asking = true;
    tell({ type: "asking" });
    let answer: Awaited<ReturnType<typeof askBeforeSwitch>>;
    try {
      answer = await askBeforeSwitch();
    } finally {
      asking = false;
    }
    if (answer === "stay") return { switched: false, reason: KEPT_BY_USER };
    if (answer === "discard") return { switched: true };
  }
  return (await keepChangesBeforeSwitch()) ? { switched: true } : { switched: false, reason: KEPT_UNSAVED };
}

let pending: Promise<SwitchDecision> | null = null;

/**
 * Decides whether the map on screen may give way to another: at once when nothing is unsaved (or
 * the user already agreed to drop it); with auto-save on, once the changes are written; otherwise
 * after asking the user to save, discard or stay. Nothing is written or dropped without that answer.
 * Asked again while a decision is being made, it answers that same decision.
 */
export function decideSwitch(): Promise<SwitchDecision> {
  pending ??= decide()
    .catch((error: unknown): SwitchDecision => {
      console.error("Failed to decide about the map switch", error);
      return { switched: false, reason: KEPT_UNSAVED };
    })
    .then((decision) => {
      pending = null;
      if (decision.switched) dropAgreed = null;
      tell({ type: "decided", ...decision });
      return decision;
    });
  return pending;
}

/**
 * Opens the map `id` in place of the one on screen, as the agent's new map and a map pushed from
 * the web do: the address names the other map only once `decideSwitch` has let the open one go (at
 * once when nothing is unsaved); when it stays, nothing changes. Answers the decision.
 */
export async function openOtherMap(id: string): Promise<SwitchDecision> {
  const engine = useEditorStateStore.getState().zti;
  const decision: SwitchDecision = engine ? await decideSwitch() : { switched: true };
  if (decision.switched) {
    // The engine decided about: a map that changed meanwhile is decided afresh by the address.
    decidedFor = engine ? { engine, id } : null;
    navigateTo(`/edit?id=${id}`);
  }
  return decision;
}
