//! A small data folder on the in-page fake core, for library tests.

import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { installFakeShell, type FakeShell } from "@app/shell/fake/FakeShell";
import { forgetDataFolder, initStoragePath } from "@app/library/paths";
import { forgetPendingIndexChanges } from "@app/library/mapIndex";
import { closeTagDb } from "@app/library/tagCache";
import type { MapFile, NodeObj } from "@app/library/types";

/** The data folder the fixture uses. */
export const DATA = "/data/zentrove";

/** A node with children. */
export function node(topic: string, extra: Partial<NodeObj> = {}, ...children: NodeObj[]): NodeObj {
  return { id: `n-${topic}`, topic, ...(children.length ? { children } : {}), ...extra };
}

/** A map file record. */
export function mapFile(id: string, updatedAt: number, root: NodeObj, extra: Partial<MapFile> = {}): MapFile {
  return { id, content: { nodeData: root, arrows: [], summaries: [], direction: 2 }, createdAt: updatedAt - 100, updatedAt, ...extra };
}

const text = (record: unknown) => JSON.stringify(record, null, 2);

/** The fixture: three maps (one with tags), a corrupt file, one map in the trash with images. */
export function fixtureFiles(): Record<string, string> {
  return {
    [`${DATA}/maps/1700000000001-aaaaaaaa`]: text(mapFile("1700000000001-aaaaaaaa", 3000, node("Plans", { tags: ["work", "work"] }, node("Goals", { tags: ["work", { text: "q1" }] })))),
    [`${DATA}/maps/1700000000002-bbbbbbbb`]: text(mapFile("1700000000002-bbbbbbbb", 2000, node("Garden", { tags: ["home"] }, node("Roses")))),
    [`${DATA}/maps/1700000000003-cccccccc`]: text(mapFile("1700000000003-cccccccc", 1000, node("Reading"))),
    [`${DATA}/maps/corrupt-map`]: "{ this is not json",
    [`${DATA}/trash/1600000000000-dddddddd`]: text(mapFile("1600000000000-dddddddd", 500, node("Old", { tags: ["archive"] }))),
    [`${DATA}/images/1600000000000-dddddddd/abc.png`]: "png-bytes",
    [`${DATA}/.map-updated-at.json`]: JSON.stringify({ "1700000000001-aaaaaaaa": 3000, "1700000000002-bbbbbbbb": 2000, "1600000000000-dddddddd": 500 }),
  };
}

/** Installs a fresh fake core with the fixture and resets the library's page state. */
export async function setupLibrary(options: { files?: Record<string, string>; storagePath?: string | null } = {}): Promise<FakeShell> {
  forgetDataFolder();
  forgetPendingIndexChanges();
  await closeTagDb();
  globalThis.indexedDB = new IDBFactory();
  const shell = installFakeShell({
    storagePath: options.storagePath === undefined ? DATA : options.storagePath,
    files: options.files ?? fixtureFiles(),
  });
  shell.fs.mkdir(DATA, true);
  for (const dir of ["maps", "trash", "images"]) shell.fs.mkdir(`${DATA}/${dir}`, true);
  await initStoragePath();
  return shell;
}

/** The map index as stored. */
export function storedIndex(shell: FakeShell): Record<string, number> {
  return JSON.parse(shell.readText(`${DATA}/.map-updated-at.json`));
}
