//! The CSS properties a map picture's clone is given from its source: the picture has none of the
//! page's style sheets, so whatever it draws by comes from these.

/** The CSS properties copied from each source element onto its clone, in order. */
export const copiedStyleProperties = (
  "box-sizing display position top right bottom left width height min-width min-height max-width max-height flex flex-basis " +
  "flex-direction flex-grow flex-shrink flex-wrap align-content align-items align-self justify-content justify-items justify-self " +
  "order float clear margin margin-top margin-right margin-bottom margin-left padding padding-top padding-right padding-bottom " +
  "padding-left border border-top border-right border-bottom border-left border-width border-top-width border-right-width " +
  "border-bottom-width border-left-width border-style border-top-style border-right-style border-bottom-style border-left-style " +
  "border-color border-top-color border-right-color border-bottom-color border-left-color border-radius border-top-left-radius " +
  "border-top-right-radius border-bottom-left-radius border-bottom-right-radius background background-color background-image " +
  "background-repeat background-size background-position color font font-family font-size font-weight font-style line-height " +
  "text-align text-decoration text-transform text-shadow text-overflow white-space word-break word-wrap vertical-align opacity " +
  "visibility transform transform-origin box-shadow outline z-index overflow overflow-x overflow-y fill stroke stroke-width " +
  "direction unicode-bidi writing-mode"
).split(" ");

/** Whether the element has a style of its own to copy. */
export const isStyled = (el: Element): el is HTMLElement | SVGElement => el instanceof HTMLElement || el instanceof SVGElement;
