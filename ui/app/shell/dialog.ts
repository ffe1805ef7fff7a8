//! Native dialogs of the shell's dialog service ("plugin:dialog|…"): file choosers and message boxes.
//!
//! A file the user picks is admitted to the file-system scope for that one path, so the page may read
//! (open) or write (save) it right after.

import { invoke } from "./index";

/** The title of the program's own native questions. */
export const QUESTION_TITLE = "Zentrove App";

/** One entry of a chooser's type list: "PNG files" over ["png"]. */
export interface DialogFilter {
  name: string;
  extensions: string[];
}

/** Options of the open chooser. */
export interface OpenDialogOptions {
  title?: string;
  /** Folder to start in, or a file to preselect. */
  defaultPath?: string;
  filters?: DialogFilter[];
  /** Lets the user pick several files; the answer is then a list. */
  multiple?: boolean;
  /** Picks a folder instead of a file. */
  directory?: boolean;
}

/** Options of the save chooser. */
export interface SaveDialogOptions {
  title?: string;
  /** Suggested file name, or a full path whose folder the chooser starts in. */
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** Picks one path (null when cancelled). */
export function openDialog(options?: OpenDialogOptions & { multiple?: false }): Promise<string | null>;
/** Picks several paths (null when cancelled). */
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}

/** Asks where to save; the chosen path, or null when cancelled. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}

/** The icon of a message box. */
export type MessageKind = "info" | "warning" | "error";
/** The button sets of a message box. */
export type MessageButtons = "Ok" | "OkCancel" | "YesNo" | "YesNoCancel";
/**
 * The button the user pressed; closing the box otherwise counts as "Cancel" (where there is one),
 * "No", or "Ok" when it is the only one.
 */
export type MessageAnswer = "Ok" | "Cancel" | "Yes" | "No";

/** Texts of the program's own for a box's buttons, in place of the toolkit's; "_" marks the access key. */
export interface MessageLabels {
  ok?: string;
  cancel?: string;
  yes?: string;
  no?: string;
}

/** Options of a message box. */
export interface MessageOptions {
  title?: string;
  /** "info" by default. */
  kind?: MessageKind;
  /** "Ok" by default. */
  buttons?: MessageButtons;
  /** Only for buttons of the set; the answer still names the button ("Yes" for the yes button). */
  labels?: MessageLabels;
}

/** Shows the native message box and answers the pressed button once the user closes it. */
export async function message(text: string, options: MessageOptions = {}): Promise<MessageAnswer> {
  const args: Record<string, unknown> = { message: text };
  if (options.title !== undefined) args.title = options.title;
  if (options.kind !== undefined) args.kind = options.kind;
  if (options.buttons !== undefined) args.buttons = options.buttons;
  if (options.labels !== undefined) args.labels = options.labels;
  const answer = await invoke<unknown>("plugin:dialog|message", args);
  return settleAnswer(answer, options.buttons ?? "Ok");
}

/** A yes-or-no question on the native message box: true for "Ok" (or "Yes"). */
export async function ask(text: string, options: Omit<MessageOptions, "buttons"> & { buttons?: "OkCancel" | "YesNo" } = {}): Promise<boolean> {
  const answer = await message(text, { ...options, buttons: options.buttons ?? "OkCancel" });
  return answer === "Ok" || answer === "Yes";
}

// The core answers the button's name; a true or false (older cores) means the accepting or refusing one.
function settleAnswer(answer: unknown, buttons: MessageButtons): MessageAnswer {
  if (answer === "Ok" || answer === "Cancel" || answer === "Yes" || answer === "No") return answer;
  const accepted = answer === true;
  if (buttons === "YesNo") return accepted ? "Yes" : "No";
  if (buttons === "YesNoCancel") return accepted ? "Yes" : "Cancel";
  if (buttons === "OkCancel") return accepted ? "Ok" : "Cancel";
  return "Ok";
}
