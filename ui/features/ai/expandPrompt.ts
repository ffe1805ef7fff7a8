//! The prompt that asks the model for new child topics of one topic, as "label,parent label,text"
//! lines. The text is fixed to the byte: the answers it yields are what the node stream expects.

/** One or two levels of new topics. */
export type ExpandLevel = 1 | 2;

const byLevel = {
  1: {
    count: "5",
    shape: "single-level",
    rule: "- YOU MUST generate ONLY immediate child nodes (parent id: null).",
    examples: ["1,null,First distinct facet", "2,null,Second distinct facet", "3,null,Third distinct facet"],
  },
  2: {
    count: "8",
    shape: "multi-level",
    rule: "- You MUST generate at least **3 main categories** (parent id: null) and each category MUST have at least **1-2 specific sub-nodes** (parent id: node id) to ensure depth.",
    examples: ["1,null,Main Branch", "2,1,Sub-node of 1", "3,1,Another sub-node of 1"],
  },
} as const;

/** The map around the topic, or nothing when there is no outline. */
function contextBlock(outline: string | null | undefined): string {
  if (!outline) return "";
  return (
    "#### **Full Mind Map Context:**\n" +
    outline +
    "\n\n" +
    "**If the selected node already has existing child nodes**, carefully analyze their style, structure, and level of detail, then generate new sub-nodes that **match and follow the existing style**.\n"
  );
}

/**
 * The expansion prompt for `topic`. `instructions` are trimmed; `outline` is the whole map as an
 * indented list marking where the new topics go (see `toMarkdownOutline`).
 */
export function buildExpandPrompt(topic: string, instructions: string | null | undefined, outline: string | null | undefined, level: ExpandLevel): string {
  const l = byLevel[level] ?? byLevel[1];
  const lines = [
    "",
    `Generate a structured mind map exploration of the given topic. You must provide **at least ${l.count} nodes** in total, organized into a ${l.shape} hierarchy.`,
    "",
    "#### **Strict constraints:** - **Language**: The response MUST be in the same language as user inputs.",
    "- **Hierarchy Structure**: ",
    l.rule,
    "- **Content Integrity**: Each node must introduce a specific, non-redundant facet. Do not repeat the main topic.",
    "- **Topic Type Logic**:",
    "    - **Process**: Use logical ordered steps.",
    "    - **Conceptual**: Cover dimensions like historical context, core tenets, criticisms, and modern legacy.",
    "    - **Question**: Provide a concise answer first, then use nodes to map out the reasoning/evidence.",
    "",
    "#### **Format (STRICT):**",
    "- Output ONLY the raw data: id, parent_id, text",
    "- NO code blocks, NO intro, NO explanations.",
    "- Example:",
    ...l.examples,
    "",
    "",
    "#### **User Inputs:**  ",
    "",
    `- **Topic:** ${topic}  `,
    `- **Additional Instructions (if any):** ${(instructions ?? "").trim()}  `,
    "",
  ];
  // The context block brings its own line feeds; its placeholder line ends with one more.
  return lines.join("\n") + "\n" + contextBlock(outline) + "\n";
}
