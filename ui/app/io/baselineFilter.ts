//! Which copied values a clone is written: only those the picture would not give it by itself. A
//! value its parent passes down, or its kind's own under the browser's sheet, is left out, which
//! keeps a large map's picture markup a fraction of its size.

import { copiedStyleProperties } from "@app/io/copiedStyles";
import { StyleBaseline, isOwnValue } from "@app/io/styleBaseline";

const COLOR = copiedStyleProperties.indexOf("color");
const WHITE_SPACE = copiedStyleProperties.indexOf("white-space");
const baseline = new StyleBaseline(copiedStyleProperties);

let longhandsOf: Map<string, string[]> | null = null;
/** The longhands of each copied property as the element's own style declares them. */
function declaredProperties(el: HTMLElement | SVGElement): Set<string> {
  if (!longhandsOf) {
    const scratch = document.createElement("div").style;
    longhandsOf = new Map(
      copiedStyleProperties.map((name) => {
        scratch.cssText = "";
        scratch.setProperty(name, "initial");
        return [name, Array.from(scratch)];
      }),
    );
  }
  const own = new Set(Array.from(el.style));
  const declared = new Set<string>();
  for (const [name, longhands] of longhandsOf) if (own.has(name) || longhands.some((l) => own.has(l))) declared.add(name);
  return declared;
}

/**
 * Writes onto `clone` the computed values of `source` that the picture would not give it by itself,
 * and answers all of them, for its children to be compared with. The root clone, with no copied
 * parent (`parentValues` null), takes them all, and so does every clone under `full`; under
 * `keepWrap` the wrap is always written. Properties in `skip` are never written.
 */
export function writeCopiedStyles(
  source: HTMLElement | SVGElement,
  clone: HTMLElement | SVGElement,
  skip: ReadonlySet<string>,
  parentValues: string[] | null,
  full: boolean,
  keepWrap: boolean,
): string[] {
  const computed = getComputedStyle(source);
  const values = copiedStyleProperties.map((name) => computed.getPropertyValue(name));
  const kind = parentValues && !full ? baseline.of(source) : null;
  const declared = kind && source.hasAttribute("style") ? declaredProperties(source) : null;
  const color = values[COLOR] ?? "";
  values.forEach((value, i) => {
    const name = copiedStyleProperties[i]!;
    if (!value || skip.has(name)) return;
    if (kind && !declared?.has(name) && !(keepWrap && i === WHITE_SPACE)) {
      if (kind.inheritsPlainly[i] && value === parentValues![i]) return;
      if (isOwnValue(kind, i, value, color)) return;
    }
    clone.style.setProperty(name, value);
  });
  return values;
}

/** Lets go of what the kinds' measurements hold once a copy is done. */
export function releaseBaseline(): void {
  baseline.release();
}
