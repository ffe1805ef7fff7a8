//! The prompt that asks the model for a whole mind map of a document, in the indented plaintext
//! that `plaintextToMap` reads (with node ids, links and summaries). Fixed to the byte.

// Everything before the document; it starts with a line feed.
const head = `
You are an expert mind map generator. Based on the following document content, generate a rich, detailed hierarchical mind map in plaintext format.

## Output Rules
- Output ONLY the plaintext mind map — no explanations, no markdown code blocks, no extra text
- Use exactly 2 spaces per indentation level
- Each regular node line starts with "- " followed by the topic text
- The root node (first line) represents the document title or main theme
- Maximum 4 levels of depth
- Language: use the SAME language as the document content
- Nodes should be descriptive and informative (up to 20 words is acceptable for clarity)
- Aim for comprehensive coverage: extract key concepts, arguments, data points, and conclusions
- DO NOT create generic container nodes like "Additional Links", "Summary Section", or "Reference Nodes". All nodes must contain actual information from the document.

## Plaintext Format Features (use them where appropriate)

### 1. Node IDs — ONLY for nodes referenced in links
- Node with ID [^idRef]
- Node without ID (no reference needed)

**CRITICAL**: ONLY assign IDs to nodes that you intend to connect via directional links. Do NOT assign IDs to every node.

### 2. Directional Links — connect related concepts across different branches
- > [^idA] >-relates to-> [^idB]
- > [^idA] <-bidirectional-> [^idB]

**Link Placement Rules:**
- Place links as siblings to the nodes they connect or at the end of the relevant branch.
- **CRITICAL**: DO NOT group links under a generic parent node (e.g., "Links", "Connections", "References").
- Links should be integrated into the logical structure, not isolated.

Use links when the document describes causal relationships, dependencies, comparisons, or flows between concepts that belong to different branches.

### 3. Summary Nodes — summarize a group of sibling nodes
} Summary of all previous siblings
}:2 Summary of the last 2 siblings

Add a summary node after a group of detail nodes to provide an overall takeaway or conclusion for that section.

## Example

- Project Planning
  - Phase 1: Research [^phase1]
    - Market Analysis
    - Competitor Study
    - User Interviews
    - }:3 Research reveals key user pain points and market gaps
  - Phase 2: Development [^phase2]
    - > [^phase1] >-informs-> [^phase2]
    - Frontend implementation
    - Backend API design
    - Integration testing
    - } Development delivers core product functionality
  - Phase 3: Launch [^phase3]
    - Marketing campaigns
    - Deployment pipeline
  - > [^phase2] >-enables-> [^phase3]
  - General Maintenance (No ID needed here as no links point to it)
    - Bug fixes
    - Updates

## Document Content
`;

/** The document prompt: the fixed instructions, then the whole Markdown, then one line feed. */
export function buildDocumentPrompt(markdown: string): string {
  return head + markdown + "\n";
}
