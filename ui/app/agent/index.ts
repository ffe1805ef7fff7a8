//! The agent bridge's interface end: the operation bridge and the pushed-map handler, started by
//! the application root through its service table.

import { registerAppServices } from "@app/start/services";
import { McpOperationBridge } from "./McpOperationBridge";
import { onCreateMindmap } from "./onCreateMindmap";

export { McpOperationBridge, isOnEditorRoute, waitForOpenedEditor } from "./McpOperationBridge";
export { onCreateMindmap } from "./onCreateMindmap";

/** Hands both listeners to the application root, which installs them at its first draw. */
export function registerAgentBridge(): void {
  registerAppServices({
    operationBridge: () => McpOperationBridge(),
    onCreateMindmap: (payload) => onCreateMindmap(payload),
  });
}
