//! Topic, label and note text (Markdown with TeX formulas) to HTML that is safe to put into the
//! page. The engine renders every topic and label through it, so it converts afresh on each call
//! and never throws.

import katex from "katex";
import "katex/contrib/mhchem";
import { Lexer, Marked, type Token, type Tokens } from "marked";
import { sanitizeTopicHtml } from "@engine/sanitize";

const DISPLAY_FORMULA = /\$\$([^$]+)\$\$/g;
const INLINE_FORMULA = /\$([^$]+)\$/g;
/** Link addresses a topic may carry: anything else would run or load something in the editor. */
const LINK_SCHEME = /^(https?:|mailto:)/i;

function escapeAttribute(value: string): string {
  return value.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

/**
 * Splits the colour prefix off bold text: "%:red:word" → ["red", "word"]. Without a prefix, or
 * with an empty colour or no closing ":", the colour is empty and the text stays whole.
 */
export function splitColorPrefix(text: string): [color: string, rest: string] {
  if (!text.startsWith("%:")) return ["", text];
  const end = text.indexOf(":", 2);
  if (end <= 2) return ["", text];
  return [text.slice(2, end), text.slice(end + 1)];
}

/** Whether a link address may become an anchor (http, https or mailto only). */
export function isAllowedLink(href: string): boolean {
  // Browsers ignore control characters and blanks inside a scheme: compare without them.
  return LINK_SCHEME.test(href.replace(/[\u0000-\u0020\u007f-\u009f]/g, ""));
}

/**
 * The inline tokens of bold text once its colour prefix (`prefix`, "%:" colour ":") is taken off.
 * The prefix is nearly always the start of the first plain-text token; a colour that itself reads
 * as markup is cut from the source and the rest read again.
 */
function tokensAfterPrefix(token: Tokens.Strong, prefix: string): Token[] {
  const [first, ...rest] = token.tokens;
  if (first?.type === "text" && !("tokens" in first && first.tokens) && first.raw.startsWith(prefix) && first.text.startsWith(prefix)) {
    return [{ ...first, raw: first.raw.slice(prefix.length), text: first.text.slice(prefix.length) }, ...rest];
  }
  return Lexer.lexInline(token.text.slice(prefix.length), markdown.defaults);
}

const markdown: Marked = new Marked({
  gfm: true,
  breaks: false,
  renderer: {
    // Bold and link texts carry inline Markdown of their own (emphasis, code, formulas already
    // rendered, nested links' text): they are rendered from their tokens, never shown as typed.
    strong(token: Tokens.Strong): string {
      const [color] = splitColorPrefix(token.text);
      const underscore = token.raw.startsWith("__");
      const style = color ? `${underscore ? "background-color" : "color"}: ${color};` : "";
      const inner = this.parser.parseInline(color ? tokensAfterPrefix(token, `%:${color}:`) : token.tokens);
      return `<strong class="${underscore ? "underscore" : "asterisk"}" style="${escapeAttribute(style)}">${inner}</strong>`;
    },
    link(token: Tokens.Link): string {
      const text = this.parser.parseInline(token.tokens);
      // An address that would not open outside the editor (relative, or a refused scheme) leaves
      // the link's text in place, rendered like any other.
      if (!isAllowedLink(token.href)) return text;
      const title = token.title ? ` title="${escapeAttribute(token.title)}"` : "";
      return `<a href="${escapeAttribute(token.href)}"${title} target="_blank">${text}</a>`;
    },
  },
});

function renderTex(tex: string, displayMode: boolean): string {
  return katex.renderToString(tex.trim(), { displayMode, output: "html", throwOnError: true });
}

/**
 * Converts a topic's text to sanitised HTML. `$$…$$` and `$…$` are TeX (with `\ce` and `\pu`), the
 * rest GitHub-flavoured Markdown with the coloured bold and outward links of the map. On a bad
 * formula or a failed conversion it answers the text as far as it got, sanitised.
 */
export function md2html(text: string | null | undefined, _owner?: unknown): string {
  if (!text) return "";
  // Most topics are a few plain words: nothing Markdown, TeX or HTML could read in them, so they
  // become the one paragraph the full conversion would give, without parsing and sanitising
  // (which dominate opening a big map).
  if (PLAIN_TEXT.test(text)) return `<p>${text}</p>`;
  return convert(text);
}

/**
 * Letters and digits, single blanks and commas between them: no markup, no list or heading start,
 * no address (no point, colon or at sign), no line break, nothing to escape.
 */
const PLAIN_TEXT = /^[\p{L}\p{N}](?:[\p{L}\p{N},]| (?! ))*(?<=[\p{L}\p{N}])$/u;

/** The full conversion; exported for the tests that hold the fast path to it. */
export function convert(text: string): string {
  let current = text;
  try {
    current = current.replace(DISPLAY_FORMULA, (_m, tex: string) => renderTex(tex, true));
    current = current.replace(INLINE_FORMULA, (_m, tex: string) => renderTex(tex, false));
    current = (markdown.parse(current, { async: false }) as string).trim();
  } catch (error) {
    console.error("md2html error", error);
  }
  return sanitizeTopicHtml(current);
}
