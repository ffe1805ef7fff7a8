//! The element's clone with its computed styles copied on, in slices between which the page runs:
//! the copy is about half of a large picture's time. A source changed during a pause (a new theme,
//! an edit) spoils the copy, and the picture is made again from the start.

import { copiedStyleProperties, isStyled } from "@app/io/copiedStyles";
import { releaseBaseline, writeCopiedStyles } from "@app/io/baselineFilter";
import { SLICE_MS, nextTask } from "@app/io/slices";

/** What the copy takes from the picture's options. */
export interface CopyOptions {
  /** False removes that descendant's clone with its subtree. */
  filter?: (el: Element) => boolean;
  skipProperties?: string[];
  /** Ends the work at its next pause or step, rejecting with the signal's reason. */
  signal?: AbortSignal;
  /** Told how far the picture is, from 0 to 1, as its steps advance. */
  onProgress?: (fraction: number) => void;
}

interface CopyRun {
  options: CopyOptions;
  skip: Set<string>;
  /** Matches the elements that a rule of the page may give generated content; null, every element. */
  generated: GeneratedContent;
  /** Set while the copy may pause for the page: resolves after a pause, true when the source changed meanwhile. */
  pause: (() => Promise<boolean>) | null;
}

/** Which elements a rule of the page's sheets may give a ::before or ::after box. */
interface GeneratedContent {
  /** The rules' selectors without their pseudo-element, joined; "" when no rule makes one. */
  selector: string;
  /** A sheet could not be read: every element is asked. */
  unknown: boolean;
}

const PSEUDO = /::?(before|after)\b/gi;

/** The selectors of the rules that make generated boxes, read from the document's sheets. */
function generatedContent(): GeneratedContent {
  const selectors = new Set<string>();
  let unknown = false;
  const visit = (rules: CSSRuleList) => {
    for (const rule of Array.from(rules)) {
      if (rule instanceof CSSStyleRule) {
        if (!/::?(before|after)\b/i.test(rule.selectorText)) continue;
        for (const part of rule.selectorText.split(",")) {
          if (!/::?(before|after)\b/i.test(part)) continue;
          const stripped = part.replace(PSEUDO, "").trim();
          selectors.add(stripped === "" || /[>+~]$/.test(stripped) ? `${stripped}*` : stripped);
        }
      } else if ("cssRules" in rule) {
        visit((rule as CSSGroupingRule).cssRules);
      }
    }
  };
  const sheets = [...Array.from(document.styleSheets), ...(document.adoptedStyleSheets ?? [])];
  for (const sheet of sheets) {
    try {
      visit(sheet.cssRules);
    } catch {
      unknown = true; // a sheet of another origin keeps its rules to itself
    }
  }
  const selector = [...selectors].join(",");
  try {
    if (selector) document.createElement("div").matches(selector);
  } catch {
    return { selector: "", unknown: true };
  }
  return { selector, unknown };
}

/** The text of a computed `content` value: its strings joined; anything else draws no text. */
function contentText(content: string): string | null {
  if (!content || content === "none" || content === "normal") return null;
  let text = "";
  for (const m of content.matchAll(/"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'/g)) {
    text += (m[1] ?? m[2] ?? "").replace(/\\([0-9a-f]{1,6}) ?|\\(.)/gi, (_, hex: string | undefined, ch: string | undefined) =>
      hex ? String.fromCodePoint(parseInt(hex, 16)) : (ch ?? ""),
    );
  }
  return text;
}

// The picture has none of the page's sheets, so a box the page draws as generated content (the "+"
// of a collapsed branch's button) would be missing: it becomes a real element of the clone, with
// the pseudo-element's copied values written in full.
function generatedBoxes(source: HTMLElement | SVGElement, clone: HTMLElement | SVGElement, run: CopyRun): void {
  if (!(clone instanceof HTMLElement)) return;
  const { selector, unknown } = run.generated;
  if (!unknown && (!selector || !source.matches(selector))) return;
  for (const which of ["::before", "::after"] as const) {
    const computed = getComputedStyle(source, which);
    const text = contentText(computed.getPropertyValue("content"));
    if (text === null || computed.getPropertyValue("display") === "none") continue;
    const box = document.createElement("span");
    for (const name of copiedStyleProperties) {
      const value = computed.getPropertyValue(name);
      if (value && !run.skip.has(name)) box.style.setProperty(name, value);
    }
    box.textContent = text;
    if (which === "::before") clone.prepend(box);
    else clone.append(box);
  }
}

/** A topic narrower than its widest, which the picture would otherwise wrap differently. */
export function keepsOneLine(element: HTMLElement): boolean {
  const width = element.style.width;
  return element.classList.contains("zt-tpc") && width.endsWith("px") && width !== element.style.maxWidth;
}

/** Copies the styles of the subtree onto its clone; false when the source changed during a pause. */
async function copyTree(element: Element, clone: Element, run: CopyRun, full: boolean): Promise<boolean> {
  const pending: [Element, Element, string[] | null, boolean][] = [[element, clone, null, false]];
  let sliceStart = performance.now();
  const total = run.options.onProgress ? element.getElementsByTagName("*").length + 1 : 0;
  let copied = 0;
  while (pending.length > 0) {
    copied++;
    const [source, paired, parentValues, wrapHere] = pending.pop()!;
    const values = isStyled(source) && isStyled(paired) ? writeCopiedStyles(source, paired, run.skip, parentValues, full, wrapHere) : null;
    // A topic whose clone gets its wrap mode set after the copy has the wrap written on everything below
    // it, so that its descendants keep their own instead of inheriting the one set afterwards.
    const wrapBelow = wrapHere || (paired instanceof HTMLElement && keepsOneLine(paired));
    const sources = source.children;
    const clones = Array.from(paired.children);
    for (let i = sources.length - 1; i >= 0; i--) {
      const child = sources[i]!;
      const childClone = clones[i];
      if (!childClone) continue;
      if (run.options.filter && !run.options.filter(child)) childClone.remove();
      else pending.push([child, childClone, values, wrapBelow]);
    }
    // After the children are paired, so the generated boxes take no place among them.
    if (values && isStyled(source) && isStyled(paired)) generatedBoxes(source, paired, run);
    if (performance.now() - sliceStart > SLICE_MS) {
      run.options.signal?.throwIfAborted();
      // The copy is about half of a large picture's time; the bands are the other half.
      if (total) run.options.onProgress?.((0.5 * copied) / total);
      if (run.pause && (await run.pause())) return false;
      sliceStart = performance.now();
    }
  }
  return true;
}

/** Watches the element's subtree and its ancestors' attributes for a change (a new theme, an edit). */
function watchSource(element: Element): { changed: () => boolean; stop: () => void } {
  if (typeof MutationObserver === "undefined") return { changed: () => false, stop: () => undefined };
  // Records reach the callback at the end of the task that made them, or are taken when asked first.
  let seen = false;
  const observer = new MutationObserver(() => {
    seen = true;
  });
  observer.observe(element, { subtree: true, childList: true, attributes: true, characterData: true });
  for (let up = element.parentElement; up; up = up.parentElement) observer.observe(up, { attributes: true });
  return { changed: () => seen || observer.takeRecords().length > 0, stop: () => observer.disconnect() };
}

/** A copy in slices found its source changed after a pause; the picture is made again from the start. */
class SourceChanged extends Error {}

/** Copies spoiled by a change of the source before the last one runs in one go. */
const SLICED_ATTEMPTS = 2;

/** Runs `attempt` until it is not spoiled by a change of its source: in slices at first, then in one go. */
export async function retrying<T>(attempt: (sliced: boolean) => Promise<T>): Promise<T> {
  for (let tries = 0; ; tries++) {
    try {
      return await attempt(tries < SLICED_ATTEMPTS);
    } catch (error) {
      if (!(error instanceof SourceChanged)) throw error;
    }
  }
}

/**
 * The element's clone with its styles copied; `sliced`, in slices between which the page runs, and
 * rejected for `retrying` when the source changes meanwhile.
 */
export async function styledClone(element: HTMLElement, options: CopyOptions, sliced: boolean): Promise<HTMLElement> {
  // Style sheets inside the subtree would reach the picture too: every value is written against them.
  const full = element.querySelector("style, link[rel~='stylesheet']") !== null;
  const watch = sliced ? watchSource(element) : null;
  try {
    const clone = element.cloneNode(true) as HTMLElement;
    const pause = watch
      ? async () => {
          await nextTask();
          options.signal?.throwIfAborted();
          return watch.changed();
        }
      : null;
    const run: CopyRun = { options, skip: new Set(options.skipProperties ?? []), pause, generated: generatedContent() };
    if (!(await copyTree(element, clone, run, full))) throw new SourceChanged();
    return clone;
  } finally {
    watch?.stop();
    releaseBaseline();
  }
}
