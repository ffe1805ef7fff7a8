//! The action registry shared by menus, shortcuts, the context menu, the palette and the agent bridge.
export {
  ActionError,
  clearActions,
  findShortcut,
  getAction,
  isEnabled,
  listActions,
  onActionRun,
  onActionsChanged,
  registerAction,
  registerActions,
  run,
  runShortcut,
} from "./registry";
export type { Action, ActionRun, ActionSource, KeyInput } from "./registry";
export { keys } from "./shortcuts";
