//! The interface end of the agent bridge: each "operation" from the core is applied to the map in
//! the editor, one at a time in arrival order, and answered with exactly one "success" or "error"
//! that carries the operation's request id back, so the answer reaches only the call that asked.

import { emit, listen } from "@app/shell/index";
import { bringWindowForward, claimAgentCall } from "@app/shell/core";
import { newMapId } from "@app/library/ids";
import { useEditorStateStore, waitForEditor, type EngineInstance } from "@app/stores/editorState";
import { holdAfterEdit } from "@engine/afterEdit";
import { isAskingToSwitch, onMapSwitch, openOtherMap } from "@app/editor/mapSwitch";
import {
  checkOperationData,
  isOperationName,
  operationHandlers,
  type AnswerValue,
  type OperationData,
  type OperationEnvelope,
  type OperationName,
} from "./operations";

/** How long an operation waits for the editor to show its map. */
export const EDITOR_WAIT_MS = 10_000;

/**
 * What an operation answers when the core has withdrawn its call before it could run: its time ran
 * out, its agent cancelled it or its session ended. The answer reaches nobody; it is for the log.
 */
export const TOO_LATE_TEXT = "The call had ended before the map was ready: nothing was changed";

/**
 * Left before the core's deadline above which a claim sent on an operation's arrival need not wait
 * for its reply: it reaches the core long before then, and the queue goes on without a round trip
 * per call.
 */
export const CLAIM_AHEAD_MS = 5_000;

/**
 * Claims the call before anything is touched. The core alone decides whether a call that has not
 * begun is withdrawn (its time limit, counted from its send; its agent's cancellation; the end of
 * its session), and a claimed call is never withdrawn, so the agent's answer and the map always
 * agree. A call claimed on its arrival (`onArrival`: it runs as soon as the prompt ones ahead of it
 * have) has begun then: far from its deadline the claim goes as a notice and the operation goes on,
 * as an agent's cancellation that crosses it on the way is too late for a call already begun.
 * Every other claim waits for the core's reply, however far the deadline: a call that waited its
 * turn may have been given up meanwhile. A call without a request id is not waited for by id.
 */
function claim(envelope: OperationEnvelope, onArrival: boolean): Promise<void> {
  const requestId = envelope?.requestId;
  if (typeof requestId !== "string") return Promise.resolve();
  const reply = claimAgentCall(requestId);
  const deadline = envelope.deadlineMs;
  if (onArrival && typeof deadline === "number" && Number.isFinite(deadline) && deadline - Date.now() > CLAIM_AHEAD_MS) {
    // The reply may come after the answer has ended the call; only a failed claim is worth a word.
    reply.catch((error: unknown) => console.error("Failed to claim the mindmap operation:", error));
    return Promise.resolve();
  }
  return reply.then((waiting) => {
    if (!waiting) throw new Error(TOO_LATE_TEXT);
  });
}

/**
 * Whether an operation arriving now runs as soon as those ahead of it have: the editor shows a
 * ready map, no question about a switch is open, and it opens no map itself. Such a call is claimed
 * on arrival when everything ahead of it is of the same kind, so that the claims' round trips do
 * not come between queued edits; any other is claimed when its turn comes, so that no claimed call
 * waits behind a question or a page being opened.
 */
function runsPromptly(name: unknown): boolean {
  if (!isOperationName(name) || name === "newMindmap" || !isOnEditorRoute() || isAskingToSwitch()) return false;
  const state = useEditorStateStore.getState();
  return state.isZtiReady && state.zti !== null;
}

/** True when the address is the editor's ("/edit" or below it). */
export function isOnEditorRoute(): boolean {
  const path = window.location.pathname;
  return path === "/edit" || path.startsWith("/edit/");
}

/** Brings the main window forward; a failure is only logged under `label`. */
export async function bringForward(label: string): Promise<void> {
  try {
    await bringWindowForward();
  } catch (error) {
    console.error(label, error);
  }
}

/**
 * Resolves with the engine of the editor once it shows a map opened after this call: never
 * `previous`, the engine of the map that was showing when the navigation was made, unless the
 * editor was seen unready in between (it loaded a new map into the same engine). Rejects when the
 * editor keeps the map it shows (its unsaved changes were neither saved nor dropped). The time
 * limit does not run while the user is being asked about the switch.
 */
export function waitForOpenedEditor(previous: EngineInstance | null, timeoutMs = EDITOR_WAIT_MS): Promise<EngineInstance> {
  const store = useEditorStateStore;
  let reset = previous === null;
  const ready = (): EngineInstance | null => {
    const s = store.getState();
    if (!s.isZtiReady || s.zti !== previous) reset = true;
    return reset && s.isZtiReady && s.zti ? s.zti : null;
  };
  const now = ready();
  if (now) return Promise.resolve(now);
  return new Promise((resolve, reject) => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const arm = () => {
      timer ??= setTimeout(() => {
        stop();
        reject(new Error("Timeout waiting for mindmap editor to be ready"));
      }, timeoutMs);
    };
    const disarm = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    };
    const unsubscribe = store.subscribe(() => {
      const zt = ready();
      if (!zt) return;
      stop();
      resolve(zt);
    });
    const unlistenSwitch = onMapSwitch((news) => {
      if (news.type === "asking") disarm();
      else if (news.switched) arm();
      else {
        stop();
        reject(new Error(news.reason));
      }
    });
    const stop = () => {
      disarm();
      unsubscribe();
      unlistenSwitch();
    };
    if (!isAskingToSwitch()) arm();
  });
}

/** Resolves once no switch question is open: whether the map that was showing gave way to another. */
function switchQuestionAnswered(): Promise<boolean> {
  if (!isAskingToSwitch()) return Promise.resolve(false);
  return new Promise((resolve) => {
    const unlisten = onMapSwitch((news) => {
      if (news.type !== "decided") return;
      unlisten();
      resolve(news.switched);
    });
  });
}

/** Options of the bridge (tests shorten the wait). */
export interface BridgeOptions {
  editorWaitMs?: number;
}

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/**
 * The claim, the navigation rule, then the wait: the engine the operation runs on. A new map opens
 * only once the switch is decided (the user may be asked about the open map's unsaved changes),
 * and the claimed call waits for that answer; when the open map stays, this rejects with the reason.
 */
async function editorFor(name: OperationName, waitMs: number, claimed: () => Promise<void>): Promise<EngineInstance> {
  // Claimed before the window or the address is touched: a late call brings nothing forward.
  await claimed();
  if (name === "newMindmap" || !isOnEditorRoute()) {
    await bringForward("Focus window failed:");
    const previous = useEditorStateStore.getState().zti;
    const decision = await openOtherMap(newMapId());
    if (!decision.switched) throw new Error(decision.reason);
    return waitForOpenedEditor(previous, waitMs);
  }
  // While the user decides whether another map replaces the open one (a map pushed from the web),
  // nothing is done to either: the operation acts on the map shown once the question is answered.
  const previous = useEditorStateStore.getState().zti;
  if (await switchQuestionAnswered()) return waitForOpenedEditor(previous, waitMs);
  return waitForEditor(waitMs);
}

/**
 * Sends the answer without waiting for the channel to confirm it: the next operation need not wait
 * for that round trip, and the request id takes each answer to its own call whatever their order.
 */
function answer(kind: "success" | "error", requestId: string | undefined, payload: AnswerValue): void {
  try {
    emit(kind, requestId === undefined ? { payload } : { requestId, payload }).catch((error: unknown) => {
      console.error("Failed to answer the mindmap operation:", error);
    });
  } catch (error) {
    console.error("Failed to answer the mindmap operation:", error);
  }
}

// Edits whose line redraw and scroll check wait for the next frame: their answer leaves first,
// and edits queued behind them share one layout. A replaced map keeps its own drawing order. Each
// makes one edit, so the engine may leave its listeners and its change of selection until the
// answer is out as well (the history's record of an add on 1,000 nodes is a walk of the tree).
// They come from outside the page, so the user's selection stays where the user put it.
const heldEdits: ReadonlySet<OperationName> = new Set<OperationName>(["addChild", "editTopic", "createSummary", "createArrow"]);

/**
 * Handles one operation to its answer; never rejects. An operation whose call the core has already
 * answered with its time-out (while it waited its turn) changes nothing.
 */
async function handle(envelope: OperationEnvelope, waitMs: number, early: Promise<void> | null): Promise<void> {
  const requestId = typeof envelope?.requestId === "string" ? envelope.requestId : undefined;
  let value: AnswerValue;
  let release: (() => void) | null = null;
  try {
    const name = envelope?.event;
    // Refused before the window or the address is touched: nothing changes.
    if (!isOperationName(name)) throw new Error(`Unknown mindmap operation: ${String(name)}`);
    const data = checkOperationData(name, envelope.data);
    const zt = await editorFor(name, waitMs, () => early ?? claim(envelope, false));
    const run = operationHandlers[name] as (zt: EngineInstance, data: OperationData[OperationName]) => AnswerValue | Promise<AnswerValue>;
    if (heldEdits.has(name)) release = holdAfterEdit(zt, { oneEdit: true, fromOutside: true });
    value = await run(zt, data);
  } catch (error) {
    console.error("Mindmap operation failed:", error);
    answer("error", requestId, messageOf(error));
    release?.();
    return;
  }
  // Every check has passed and the change is applied: the answer goes before the drawing.
  answer("success", requestId, value);
  release?.();
}

/**
 * Installs the bridge: listens for "operation" until the answered function is called. Operations
 * run strictly one after another, each with its wait for the editor; a failed one never stops the
 * chain.
 */
export function McpOperationBridge(options: BridgeOptions = {}): () => void {
  const waitMs = options.editorWaitMs ?? EDITOR_WAIT_MS;
  let tail: Promise<void> = Promise.resolve();
  // Operations queued or running that may wait long (for a question, for a map to open).
  let slowAhead = 0;
  const unlisten = listen<OperationEnvelope>("operation", (envelope) => {
    // Map data stays out of the console: the name and the request id identify the call.
    console.log("MCP operation received:", { event: envelope?.event, requestId: envelope?.requestId });
    const prompt = runsPromptly(envelope?.event);
    let early: Promise<void> | null = null;
    if (prompt && slowAhead === 0) {
      early = claim(envelope, true);
      // Awaited at the operation's turn; a refusal is its answer then.
      early.catch(() => undefined);
    }
    if (!prompt) slowAhead += 1;
    const run = tail
      .then(() => handle(envelope, waitMs, early))
      .finally(() => {
        if (!prompt) slowAhead -= 1;
      });
    tail = run;
    return run;
  });
  return unlisten;
}
