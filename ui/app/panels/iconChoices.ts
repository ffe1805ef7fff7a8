//! The emoji a node can carry as icons, in the order the general tab offers them.

/** The 24 node icons; four end with the variation selector U+FE0F, which is part of the text. */
export const iconChoices: readonly string[] = [
  "\u2B50", "\u2705", "\u274C", "\u26A0\uFE0F", "\u{1F4DD}", "\u{1F4A1}",
  "\u{1F4CC}", "\u{1F50D}", "\u{1F525}", "\u{1F4C5}", "\u23F3", "\u{1F512}",
  "\u{1F680}", "\u{1F31F}", "\u{1F6E0}\uFE0F", "\u{1F4DA}", "\u{1F3AF}", "\u{1F58D}\uFE0F",
  "\u{1F4AC}", "\u{1F30D}", "\u{1F3A8}", "\u2764\uFE0F", "\u{1F504}", "\u{1F389}",
];

/** The icon list after switching `icon` on (appended) or off (removed). */
export function toggleIcon(icons: readonly string[] | undefined, icon: string, on: boolean): string[] {
  const rest = (icons ?? []).filter((i) => i !== icon);
  return on ? [...rest, icon] : rest;
}
