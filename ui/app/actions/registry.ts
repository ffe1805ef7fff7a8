//! The one table of user operations. Menus, keyboard shortcuts, the context menu, the command palette
//! and the agent bridge all go through `run`, so an operation behaves the same wherever it starts.
//! Features register their actions when they load; the registry knows nothing of them.

import { callEach } from "@app/callEach";
import { keyOf } from "@engine/keyboard/keyOf";

/** Where a run came from (for logs, and for actions that act differently, e.g. focus handling). */
export type ActionSource = "menu" | "shortcut" | "contextMenu" | "palette" | "toolbar" | "agent" | "api";

/** A key event as the shortcut tests read it (a DOM KeyboardEvent fits). */
export interface KeyInput {
  /** The key; a shortcut test gets it as `keyOf` names it (`findShortcut` sees to that). */
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/** One user operation. */
export interface Action<Args = void, Result = unknown> {
  /** Stable name, such as "editor.save"; the agent bridge and menus refer to it. */
  name: string;
  /** Translation key of its label, such as "menu.save". */
  labelKey: string;
  /** Text of its shortcut as menus show it, such as "Ctrl+S". */
  shortcutLabel?: string;
  /** Whether this key event is its shortcut. */
  shortcut?: (event: KeyInput) => boolean;
  /** Whether it can run now; absent means always. */
  enabled?: (args: Args | undefined, source: ActionSource) => boolean;
  /** Does the work. A thrown error or a rejection reaches the caller of `run`. */
  perform: (args: Args, source: ActionSource) => Result | Promise<Result>;
}

/** Error of a run that could not start: unknown name or not enabled now. */
export class ActionError extends Error {
  constructor(
    message: string,
    readonly action: string,
    readonly reason: "unknown" | "disabled",
  ) {
    super(message);
    this.name = "ActionError";
  }
}

/** Details of a finished run, for listeners such as a recent-commands list. */
export interface ActionRun {
  name: string;
  source: ActionSource;
  ok: boolean;
  error?: unknown;
}

// Actions of any argument type share the table; `run` callers name the types they expect.
type AnyAction = Action<never, unknown>;

const actions = new Map<string, AnyAction>();
const runListeners = new Set<(run: ActionRun) => void>();
const changeListeners = new Set<() => void>();

function changed(): void {
  for (const listener of [...changeListeners]) listener();
}

/**
 * Adds an action; a later registration under the same name replaces it (a page shown again).
 * Answers a function that removes it again, if it is still the registered one.
 */
export function registerAction<Args = void, Result = unknown>(action: Action<Args, Result>): () => void {
  if (!action.name) throw new Error("An action needs a name");
  const entry = action as unknown as AnyAction;
  actions.set(action.name, entry);
  changed();
  return () => {
    if (actions.get(action.name) === entry) {
      actions.delete(action.name);
      changed();
    }
  };
}

/** Registers several actions; the answer removes them all. */
export function registerActions(list: readonly Action<never, unknown>[]): () => void {
  const removers = list.map((a) => registerAction(a));
  return () => {
    for (const remove of removers.reverse()) remove();
  };
}

/** The action of that name, if registered. */
export function getAction(name: string): Action<unknown, unknown> | undefined {
  return actions.get(name) as Action<unknown, unknown> | undefined;
}

/** Every registered action, in registration order. */
export function listActions(): Action<unknown, unknown>[] {
  return [...actions.values()] as Action<unknown, unknown>[];
}

/** Whether the action exists and may run now. */
export function isEnabled(name: string, args?: unknown, source: ActionSource = "api"): boolean {
  const action = getAction(name);
  if (!action) return false;
  try {
    return action.enabled ? action.enabled(args, source) : true;
  } catch (error) {
    console.error(`enabled check of ${name} failed`, error);
    return false;
  }
}

/**
 * Runs an action. Rejects with an `ActionError` when no action has that name or it is not enabled
 * now, else with whatever the action threw; resolves with its result.
 */
export async function run<Result = unknown, Args = unknown>(name: string, args?: Args, source: ActionSource = "api"): Promise<Result> {
  const action = getAction(name);
  if (!action) throw new ActionError(`Unknown action: ${name}`, name, "unknown");
  if (!isEnabled(name, args, source)) throw new ActionError(`The action ${name} is not available now`, name, "disabled");
  try {
    const result = (await action.perform(args, source)) as Result;
    notify({ name, source, ok: true });
    return result;
  } catch (error) {
    notify({ name, source, ok: false, error });
    throw error;
  }
}

function notify(runInfo: ActionRun): void {
  callEach(runListeners, "action listener failed", runInfo);
}

/** The enabled action whose shortcut this key event is, if any (the last registered wins). */
export function findShortcut(input: KeyInput): Action<unknown, unknown> | undefined {
  // Every shortcut test reads the key as the app means it, whatever the platform called it.
  const { code, ctrlKey, metaKey, shiftKey, altKey } = input;
  const event: KeyInput = { key: keyOf(input), code, ctrlKey, metaKey, shiftKey, altKey };
  const list = listActions();
  for (let i = list.length - 1; i >= 0; i--) {
    const action = list[i];
    if (action.shortcut?.(event) && isEnabled(action.name, undefined, "shortcut")) return action;
  }
  return undefined;
}

/**
 * Runs the action bound to this key event, if any: answers whether one ran (the caller then
 * prevents the key's default). Failures are logged; the shortcut's caller has nobody to tell.
 */
export function runShortcut(event: KeyInput): boolean {
  const action = findShortcut(event);
  if (!action) return false;
  run(action.name, undefined, "shortcut").catch((error) => console.error(`shortcut ${action.name} failed`, error));
  return true;
}

/** Calls `listener` after every run; answers the unsubscribe function. */
export function onActionRun(listener: (run: ActionRun) => void): () => void {
  runListeners.add(listener);
  return () => void runListeners.delete(listener);
}

/** Calls `listener` whenever actions are added or removed (menus and the palette redraw). */
export function onActionsChanged(listener: () => void): () => void {
  changeListeners.add(listener);
  return () => void changeListeners.delete(listener);
}

/** Removes every action (tests). */
export function clearActions(): void {
  actions.clear();
  changed();
}
