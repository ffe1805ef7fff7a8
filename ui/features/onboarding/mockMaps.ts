//! The maps the onboarding shows. They live in memory only and are never written to the library.

import type { MapFile } from "@app/library/types";

/** A map record as the demonstration cards draw it. */
export type DemoMap = MapFile;

const demoMap = (id: string, rootId: string, topic: string, time: number): DemoMap => ({
  id,
  content: { nodeData: { id: rootId, topic, children: [] }, arrows: [], summaries: [] } as MapFile["content"],
  createdAt: time,
  updatedAt: time,
});

/** 14 May 2024, 02:50:00 UTC. */
export const DEMO_TIME = 1715655000000;

/** The map of the sharing demonstration; its topic is the translated "Mind Map". */
export const cloudDemoMap = (topic: string): DemoMap => demoMap("onboarding-mock-map", "root", topic, DEMO_TIME);

/** The two maps the tag demonstration finds (fixed English topics). */
export const tagDemoMaps: readonly DemoMap[] = [
  demoMap("onboarding-tag-map-1", "root1", "Q3 Planning", DEMO_TIME),
  demoMap("onboarding-tag-map-2", "root2", "Team Review", DEMO_TIME + 100_000),
];

/** The tags of the tag demonstration (fixed, not translated). */
export const demoTags = ["work", "personal", "ideas"] as const;

/** What step 3 shows. */
export const MCP_NPX_COMMAND = "npx -y @zentrove/mcp@latest";
export const MCP_HTTP_ADDRESS = "http://127.0.0.1:6595/mcp";
export const MCP_DOC_PATH = "/blog/use-mcp";
