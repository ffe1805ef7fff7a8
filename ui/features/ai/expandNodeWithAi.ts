//! One AI expansion of a topic: the model's answer streams in as "label,parent,text" lines and each
//! complete line becomes a child in the open map at once, one undo step per node.

import { liveMapData, type Zentrove } from "@engine/Zentrove";
import type { NodeObj } from "@engine/types";
import { appEvents } from "@app/start/appEvents";
import { t } from "@app/start/i18n";
import { toast } from "@app/start/toast";
import { errorMessage } from "@app/start/errors";
import { toMarkdownOutline } from "@app/io/exportMap";
import { CsvNodeStreamParser, type NodeStreamEvent } from "./CsvNodeStreamParser";
import { streamExpansion } from "./generationStreams";
import type { ExpandLevel } from "./expandPrompt";
import { createLoader, createThinkingBox, keepLoaderOn, placeThinkingBox, redrawLines, topicOf } from "./marks";
import { afterFrame, paintSlices } from "./paint";

/**
 * The end of a run's nodes: what a full render of the map would change, without redrawing every
 * topic (on a big map one frame of hundreds of ms). Each node went in through the engine, so the
 * topics and lines stand as drawn; only the marks go, a cancelled run's included, and the
 * selection is cleared.
 */
function settle(zti: Zentrove): void {
  const boxes = zti.nodes.querySelectorAll(".zt-children.thinking");
  for (const mark of zti.map.querySelectorAll(".loader")) mark.remove();
  for (const box of boxes) box.remove();
  zti.clearSelection();
  if (boxes.length) redrawLines(zti);
}

/** A read that took longer than this waited for the answer's text rather than taking a parsed line. */
const READ_WAITED_MS = 1;

/** Raised when the run was cancelled; never shown. */
class Cancelled extends Error {}

/**
 * Raised when the map no longer holds what the run works on (another map replaced it, the topic
 * went): its message is the whole toast, since the AI settings had no part in it.
 */
class MapChanged extends Error {}

/** The toast of a failed run: a failure of the model or its settings carries the settings hint. */
function failureText(error: unknown): string {
  if (error instanceof MapChanged) return error.message;
  return `${errorMessage(error, t("error.general"))} ${t("settings.ai.checkSettings")}`;
}

/**
 * Expands `target` in `zti` with the default model. Completes when the run ends and never raises.
 * A cancelled run stops at once and silently: no further nodes, no message, editing stays off and
 * no "ai-end" (the run that replaced it, or the next page, owns those).
 */
export async function expandNodeWithAi(
  target: NodeObj,
  zti: Zentrove,
  instructions: string | null | undefined,
  signal: AbortSignal,
  level: ExpandLevel = 1,
): Promise<void> {
  appEvents.emit("ai-start");
  zti.disableEdit();
  const loader = createLoader();
  const box = createThinkingBox();
  let reader: ReadableStreamDefaultReader<NodeStreamEvent> | null = null;
  let slices: ReturnType<typeof paintSlices> | null = null;
  // The sparkle follows its topic once a frame, not after each node: finding where the topic went
  // forces a layout, and moving the sparkle made the next node's layout start over.
  let following = 0;
  const followTarget = () => {
    if (following || typeof requestAnimationFrame === "undefined") return;
    following = requestAnimationFrame(() => {
      following = 0;
      keepLoaderOn(zti, target.id, loader);
    });
  };
  // The reasoning box shows its newest line once a frame, not after each piece of text: reading its
  // height forces a layout of the map around it, and the text came in many pieces a frame.
  let scrolling = 0;
  const scrollThinking = () => {
    if (scrolling) return;
    if (typeof requestAnimationFrame === "undefined") {
      box.scrollTop = box.scrollHeight;
      return;
    }
    scrolling = requestAnimationFrame(() => {
      scrolling = 0;
      if (box.isConnected) box.scrollTop = box.scrollHeight;
    });
  };
  const stopFollowing = () => {
    if (following) cancelAnimationFrame(following);
    if (scrolling) cancelAnimationFrame(scrolling);
    following = 0;
    scrolling = 0;
  };
  const check = () => {
    if (signal.aborted) throw new Cancelled();
  };

  try {
    const tpc = topicOf(zti, target.id);
    if (!tpc) throw new MapChanged(t("nodeMenu.selectNode"));
    keepLoaderOn(zti, target.id, loader);
    // The page first shows the run's state (the glow, the menus going, the sparkle): on a big map
    // that frame is a long one, and the outline and the request after it are a long task.
    await afterFrame();
    check();

    // Read from the live map: the outline only reads it, and a copy of a big map costs a frame.
    const outline = toMarkdownOutline(liveMapData(zti).nodeData, target);
    const answer = await streamExpansion(target.topic, instructions, outline, signal, level);
    if (signal.aborted) {
      void answer.cancel().catch(() => undefined);
      throw new Cancelled();
    }
    const parser = new CsvNodeStreamParser(target.topic);
    reader = parser.readFrom(answer).getReader();
    // An answer that comes faster than the map can draw it still shows node by node.
    slices = paintSlices();
    // What the last node cost to add: a node that would run past the frame's budget waits for its
    // turn, so a frame never holds two nodes that each cost most of it; one that would hold a late
    // frame past two refreshes waits for that frame.
    let lastAdd = 0;

    for (;;) {
      if (slices.due(lastAdd)) {
        await slices.yield(lastAdd);
        check();
      }
      const asked = performance.now();
      const step = await reader.read();
      check();
      if (step.done) break;
      const event = step.value;
      // A read that had to wait came in the task that parsed the answer's text (the first node's
      // read holds the parse of the answer's first piece): its node goes in a task of its own.
      if (event.type === "addChild" && performance.now() - asked > READ_WAITED_MS) {
        await slices.yield(lastAdd);
        check();
      }
      switch (event.type) {
        case "thinkingStart": {
          const at = topicOf(zti, target.id);
          if (at) placeThinkingBox(zti, at, box);
          if (box.isConnected) zti.scrollIntoView(box);
          redrawLines(zti);
          keepLoaderOn(zti, target.id, loader);
          break;
        }
        case "thinking":
          box.textContent += event.payload.content;
          scrollThinking();
          break;
        case "thinkingEnd":
          box.remove();
          redrawLines(zti);
          keepLoaderOn(zti, target.id, loader);
          break;
        case "addChild": {
          const { id, pid, topic } = event.payload;
          // Topic elements are looked up afresh: opening a collapsed parent draws it anew.
          const parent = (pid ? topicOf(zti, pid) : null) ?? topicOf(zti, target.id);
          if (!parent) throw new MapChanged(t("settings.ai.topicGone", { topic: target.topic }));
          const start = performance.now();
          zti.addChild(parent, { topic: topic ?? "", id });
          lastAdd = performance.now() - start;
          followTarget();
          break;
        }
      }
    }
    slices.stop();
    stopFollowing();
    settle(zti);
  } catch (error) {
    slices?.stop();
    stopFollowing();
    if (error instanceof Cancelled || signal.aborted) {
      void reader?.cancel().catch(() => undefined);
      return;
    }
    void reader?.cancel().catch(() => undefined);
    console.error("AI expansion failed", error);
    toast.error(failureText(error));
  }
  zti.enableEdit();
  loader.remove();
  box.remove();
  appEvents.emit("ai-end");
}
