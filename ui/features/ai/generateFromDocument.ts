//! A whole map from a document: the model's indented-plaintext answer rebuilds the open map while it
//! streams in (at most every 200 ms), the final text is applied, and the map is saved.

import type { Zentrove } from "@engine/Zentrove";
import type { MapData } from "@engine/types";
import { plaintextToMap } from "@engine/plaintext/plaintext";
import { appEvents } from "@app/start/appEvents";
import { t } from "@app/start/i18n";
import { toast } from "@app/start/toast";
import { errorMessage } from "@app/start/errors";
import type { StreamDelta } from "./streamClient";
import { streamDocumentMap } from "./generationStreams";
import { throttle } from "./throttle";
import { lastDescendant } from "./lastDescendant";
import { createLoader, createThinkingPanel, keepLoaderOn, redrawLines, topicOf } from "./marks";

/** Rebuilds happen at most this often while the answer streams. */
export const REBUILD_INTERVAL_MS = 200;
/** The newest line is scrolled into view this long after a rebuild. */
export const SCROLL_DELAY_MS = 10;

/**
 * Generates the open map from `markdown` with the default model. Completes when the run ends and
 * never raises; answers whether the run started, that is whether the model's stream opened (then
 * `onStarted` was called, before anything of the answer was read). The map file is written only
 * when at least one rebuild succeeded: a failed or empty answer leaves the "Loading..." placeholder
 * unsaved and tells the user. A cancelled run stops silently: no further rebuild, no message, no
 * save, no "ai-end".
 */
export async function generateFromDocument(markdown: string, zti: Zentrove, signal: AbortSignal, onStarted?: () => void): Promise<{ started: boolean }> {
  appEvents.emit("ai-start");

  let answer: ReadableStream<StreamDelta>;
  try {
    answer = await streamDocumentMap(markdown, signal);
  } catch (error) {
    if (signal.aborted) return { started: false };
    console.error("Document generation could not start:", error);
    toast.error(errorMessage(error, t("settings.ai.checkSettings")));
    zti.enableEdit();
    appEvents.emit("ai-end");
    return { started: false };
  }
  if (signal.aborted) {
    void answer.cancel().catch(() => undefined);
    return { started: false };
  }
  try {
    onStarted?.();
  } catch (error) {
    console.error("A generation's start listener failed", error);
  }

  const loader = createLoader();
  const rootId = () => zti.nodeData?.id;
  const putLoader = () => {
    const id = rootId();
    if (id !== undefined) keepLoaderOn(zti, id, loader);
  };
  putLoader();

  let text = "";
  let rebuilt = false;
  let thinking: ReturnType<typeof createThinkingPanel> | null = null;
  const scrollTimers = new Set<ReturnType<typeof setTimeout>>();

  const rebuild = (plaintext: string) => {
    if (signal.aborted) return;
    const data = plaintextToMap(plaintext);
    const refused = zti.refresh(data as MapData);
    if (refused) throw refused;
    // A rebuild is no edit: it becomes the history's base, so undo never brings back a half map.
    zti.clearHistory?.();
    rebuilt = true;
    putLoader();
    const newest = lastDescendant(zti.nodeData);
    const timer = setTimeout(() => {
      scrollTimers.delete(timer);
      if (signal.aborted || !newest) return;
      const tpc = topicOf(zti, newest.id);
      if (tpc) zti.scrollIntoView(tpc);
    }, SCROLL_DELAY_MS);
    scrollTimers.add(timer);
  };
  const throttled = throttle((plaintext: string) => {
    try {
      rebuild(plaintext);
    } catch {
      // An unfinished answer need not parse yet; the next rebuild or the final one will.
    }
  }, REBUILD_INTERVAL_MS);
  const stopTimers = () => {
    throttled.cancel();
    for (const timer of scrollTimers) clearTimeout(timer);
    scrollTimers.clear();
  };

  const reader = answer.getReader();
  let streamFailed = false;
  try {
    for (;;) {
      const step = await reader.read();
      if (signal.aborted) break;
      if (step.done) break;
      const delta = step.value;
      if (delta.reasoningContent) {
        if (!thinking) thinking = createThinkingPanel();
        if (!thinking.panel.isConnected) {
          zti.container.appendChild(thinking.panel);
          redrawLines(zti);
        }
        thinking.content.textContent += delta.reasoningContent;
        thinking.content.scrollTop = thinking.content.scrollHeight;
      }
      if (delta.content) {
        thinking?.panel.remove();
        text += delta.content;
        throttled(text);
      }
    }
    if (!signal.aborted && text) {
      console.log("Final Plaintext Mindmap:", text);
      throttled.cancel();
      try {
        rebuild(text);
      } catch (error) {
        console.error("Final plaintext parse failed:", error);
      }
    }
  } catch (error) {
    if (!signal.aborted) {
      streamFailed = true;
      console.error("Stream error:", error);
      // The failure's own text (the hosted model's included) stays in the console.
      toast.error(t("settings.ai.checkSettings"));
    }
  }

  stopTimers();
  if (signal.aborted) {
    void reader.cancel().catch(() => undefined);
    return { started: true };
  }
  loader.remove();
  thinking?.panel.remove();
  if (rebuilt) {
    appEvents.emit("saveMindMap");
  } else if (!streamFailed) {
    // Nothing usable came back: the placeholder is no map worth a file.
    console.error("Document generation gave no map; answer was:", JSON.stringify(text.slice(0, 200)));
    toast.error(t("error.general"), { description: t("settings.ai.checkSettings") });
  }
  zti.enableEdit();
  appEvents.emit("ai-end");
  return { started: true };
}

