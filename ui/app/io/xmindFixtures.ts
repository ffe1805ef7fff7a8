//! Small XMind fixtures for tests: a content.json sheet, an older content.xml, and archives of entries.

import { strToU8, zipSync } from "fflate";
import type { XmindSheet } from "./xmind";

/** A sheet as the newer XMind writes content.json. */
export const jsonSheet: XmindSheet = {
  id: "sheet-1",
  title: "Sheet 1",
  topicPositioning: "fixed",
  rootTopic: {
    id: "root",
    title: "Launch",
    class: "topic",
    style: { id: "s1", properties: { "fo:color": "#ff0000", "svg:fill": "#00ff00", "border-line-width": "2pt" } },
    labels: " alpha, beta ,,gamma",
    notes: { plain: { content: "The plan" }, realHTML: { content: "<p>x</p>" } },
    href: "https://example.org",
    children: {
      attached: [
        { id: "a", title: "Design", branch: "folded", children: { attached: [{ id: "a1", title: "Sketch" }] } },
        { id: "b", title: "Build" },
        { id: "c", title: "Ship", image: { src: "xap:resources/pic.png", width: 40, height: 30 } },
      ],
      summary: [{ id: "sum-topic", title: "Core work" }],
      detached: [{ id: "float", title: "Floating" }],
    },
    summaries: [
      { id: "sum-1", range: "(0,1)", topicId: "sum-topic" },
      { id: "sum-2", range: "(1,2)", topicId: "nobody" },
    ],
  },
  relationships: [
    { id: "rel-1", end1Id: "a", end2Id: "c", title: "" },
    { id: "rel-2", end1Id: "b", end2Id: "a1", title: "needs", controlPoints: { "0": { x: 10, y: -5 }, "1": { x: 0, y: 20 } } },
  ],
};

/** The same kind of map as an older XMind writes content.xml. */
export const contentXml = `<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<xmap-content xmlns="urn:xmind:xmap:xmlns:content:2.0" xmlns:fo="http://www.w3.org/1999/XSL/Format" xmlns:svg="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" version="2.0">
  <sheet id="s1" topic-positioning="fixed">
    <topic id="root" structure-class="org.xmind.ui.map">
      <title>2024</title>
      <labels><label>first</label><label>second</label></labels>
      <notes><plain>Plain &amp; simple</plain><html><xhtml:p xmlns:xhtml="http://www.w3.org/1999/xhtml">x</xhtml:p></html></notes>
      <children>
        <topics type="attached">
          <topic id="a" branch="folded" xlink:href="https://example.org/a"><title svg:width="200">Alpha</title></topic>
          <topic id="b"><title>Beta</title></topic>
          <topic id="c"><title>Gamma</title></topic>
        </topics>
        <topics type="summary"><topic id="st"><title>Both</title></topic></topics>
      </children>
      <summaries><summary id="sm" range="(1,2)" topic-id="st"/></summaries>
    </topic>
    <relationships>
      <relationship id="r1" end1="a" end2="b"><title>link</title>
        <control-points><control-point index="0"><position svg:x="12" svg:y="-7"/></control-point></control-points>
      </relationship>
      <relationship id="r2" end1="b" end2="c"/>
    </relationships>
    <title>Sheet 1</title>
  </sheet>
  <sheet id="s2"><topic id="other"><title>Second sheet</title></topic></sheet>
</xmap-content>`;

/** An .xmind archive with the given entries. */
export function xmindArchive(entries: Record<string, string | Uint8Array>): Uint8Array {
  const files: Record<string, Uint8Array> = {};
  for (const [name, content] of Object.entries(entries)) files[name] = typeof content === "string" ? strToU8(content) : content;
  return zipSync(files);
}


/** The content.json text of one sheet whose topics form a chain `depth` levels deep (built without recursion). */
export function chainSheetJson(depth: number): string {
  const open: string[] = [];
  for (let i = 0; i < depth; i++) open.push(`{"id":"t${i}","title":"Level ${i + 1}"${i < depth - 1 ? ',"children":{"attached":[' : ""}`);
  return `[{"id":"s","rootTopic":${open.join("")}}${"]}}".repeat(Math.max(0, depth - 1))}}]`;
}

/** A content.xml whose topics form a chain `depth` levels deep. */
export function chainContentXml(depth: number): string {
  const open: string[] = [];
  for (let i = 0; i < depth; i++) open.push(`<topic id="t${i}"><title>Level ${i + 1}</title>${i < depth - 1 ? '<children><topics type="attached">' : ""}`);
  const close = "</topic></topics></children>".repeat(Math.max(0, depth - 1)) + "</topic>";
  return `<?xml version="1.0" encoding="UTF-8"?><xmap-content xmlns="urn:xmind:xmap:xmlns:content:2.0"><sheet id="s">${open.join("")}${close}</sheet></xmap-content>`;
}

/**
 * A content.xml that declares `levels` levels of internal entities, each `width` references of the
 * one below, and uses the last in the central topic's title: it expands to `width ** levels` times
 * the first entity's text.
 */
export function entityContentXml(levels: number, width = 10): string {
  const entities = [`<!ENTITY e0 "ha">`];
  for (let i = 1; i <= levels; i++) entities.push(`<!ENTITY e${i} "${`&e${i - 1};`.repeat(width)}">`);
  return `<?xml version="1.0"?><!DOCTYPE xmap-content [${entities.join("")}]><xmap-content xmlns="urn:xmind:xmap:xmlns:content:2.0"><sheet id="s"><topic id="r"><title>&e${levels};</title></topic></sheet></xmap-content>`;
}
