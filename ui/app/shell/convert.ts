//! The core's conversion of documents and web pages into Markdown (run off the main loop).

import { invoke } from "./index";

/** A web page as Markdown; `sparse` when the page held little readable text (a script-built page). */
export interface UrlMarkdown {
  markdown: string;
  sparse: boolean;
}

/** Fetches a page (http or https) and converts its main text. */
export function convertUrlToMarkdown(url: string): Promise<UrlMarkdown> {
  return invoke<UrlMarkdown>("convert_url_to_markdown", { url });
}

/** Converts a local document (.docx, .pptx, .xlsx, .pdf, .html, .txt, .md, …) by its absolute path. */
export function convertDocToMarkdown(filePath: string): Promise<string> {
  return invoke<string>("convert_doc_to_markdown", { filePath });
}
