//! The shape of a translation table as the sources hold it: key → text, in table order.

/** A language's texts by key. */
export type LocaleTable = Readonly<Record<string, string>>;

/** A nested translation table: namespaces, groups and texts. */
export interface LocaleTree {
  [segment: string]: string | LocaleTree;
}

/** Turns "a.b.c" keys into the tree the lookup walks, keeping the order. */
export function nestTable(table: LocaleTable): LocaleTree {
  const root: LocaleTree = {};
  for (const [key, text] of Object.entries(table)) {
    const segments = key.split(".");
    let node = root;
    for (const segment of segments.slice(0, -1)) {
      const next = node[segment];
      if (typeof next === "string") throw new Error(`Translation key ${key} is nested under a text`);
      node = next ?? (node[segment] = {});
    }
    node[segments[segments.length - 1]] = text;
  }
  return root;
}
