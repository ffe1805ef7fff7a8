//! The general tab of the side panel: the selected node's colours, font size, tags, icons and link.

import { memo, useCallback, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button, Input, Label, Slider, Toggle } from "@app/kit";
import { useEditorStateStore } from "@app/stores";
import type { NodeObj } from "@app/library/types";
import { usePendingEdit } from "@app/editor/pendingEdits";
import { ColorPicker } from "./ColorPicker";
import { iconChoices, toggleIcon } from "./iconChoices";
import { TypingSession, debouncedReshape, reshapeSelectedNode, sizeNumber, tagsFromText, tagsText } from "./nodeReshape";
import { useHistoryPosition } from "./historyPosition";

/** What the page shows for the style fields a node does not set. */
interface ReferenceStyle {
  color: string;
  background: string;
  fontSize: string;
}

function referenceStyle(el: Element | null | undefined): ReferenceStyle {
  if (!el) return { color: "", background: "", fontSize: "" };
  const computed = getComputedStyle(el);
  return { color: computed.color, background: computed.backgroundColor, fontSize: computed.fontSize };
}

/** A labelled field of the panel. */
export function Field({ label, aside, children, description }: { label: string; aside?: ReactNode; children: ReactNode; description?: string }) {
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center justify-between">
        <Label className="text-sm font-medium">{label}</Label>
        {aside}
      </div>
      {children}
      {description && <p className="text-xs text-muted-foreground">{description}</p>}
    </div>
  );
}

/** A labelled colour picker with a Clear button beside it. */
export function ColorField({ label, value, onChange, onClear, testId }: { label: string; value?: string | null; onChange: (color: string) => void; onClear: () => void; testId: string }) {
  const { t } = useTranslation();
  return (
    <Field label={label}>
      <div className="flex items-center gap-2">
        <ColorPicker value={value} onChange={onChange} data-testid={testId} />
        <Button variant="ghost" size="sm" onClick={onClear}>
          {t("generalNodeSettings.clear")}
        </Button>
      </div>
    </Field>
  );
}

// Each field is drawn apart from the others from the values it shows, so a change redraws only the
// field it changed: a colour typed on a large map should not pay for the slider and the 24 icons.

const NodeColorField = memo(function NodeColorField({ labelKey, value, field, testId, setStyle }: { labelKey: string; value: string; field: "color" | "background"; testId: string; setStyle: (field: string, value: string) => void }) {
  const { t } = useTranslation();
  const onChange = useCallback((c: string) => setStyle(field, c), [setStyle, field]);
  const onClear = useCallback(() => setStyle(field, ""), [setStyle, field]);
  return <ColorField label={t(labelKey)} value={value} onChange={onChange} onClear={onClear} testId={testId} />;
});

const FontSizeField = memo(function FontSizeField({ shown, fontSize, onFontSize }: { shown: string; fontSize: number; onFontSize: (size: number) => void }) {
  const { t } = useTranslation();
  return (
    <Field label={t("generalNodeSettings.fontSize")} aside={<span className="text-xs text-muted-foreground">{shown}</span>}>
      <Slider min={10} max={30} step={1} value={[fontSize]} aria-label={t("generalNodeSettings.fontSize")} onValueChange={([v]) => onFontSize(v)} />
    </Field>
  );
});

/**
 * A text field applied at every keystroke. While the user types it shows the text as typed, which
 * the node may hold in another form (`shownAs`: tags are trimmed), and one focus is one typing
 * session, so one undo step.
 */
const TextField = memo(function TextField({ labelKey, descriptionKey, value, testId, onText, onEnd, shownAs }: { labelKey: string; descriptionKey: string; value: string; testId: string; onText: (text: string) => void; onEnd: () => void; shownAs?: (text: string) => string }) {
  const { t } = useTranslation();
  const label = t(labelKey);
  const [draft, setDraft] = useState<string | null>(null);
  // The typed text stands while the node shows what it became; another value (an undo) shows as it is.
  const typed = draft !== null && (shownAs ? shownAs(draft) : draft) === value ? draft : null;
  return (
    <Field label={label} description={t(descriptionKey)}>
      <Input
        placeholder={label}
        value={typed ?? value}
        onChange={(e) => {
          setDraft(e.target.value);
          onText(e.target.value);
        }}
        onBlur={() => {
          setDraft(null);
          onEnd();
        }}
        data-testid={testId}
      />
    </Field>
  );
});

const IconsField = memo(function IconsField({ icons, onToggle }: { icons: string[]; onToggle: (icon: string, on: boolean) => void }) {
  const { t } = useTranslation();
  return (
    <Field label={t("generalNodeSettings.icons")}>
      <div className="flex flex-wrap gap-1" data-testid="node-icons">
        {iconChoices.map((icon) => (
          <Toggle
            key={icon}
            size="sm"
            aria-label="emj"
            className="h-8 w-8 min-w-8 p-0 text-base"
            pressed={icons.includes(icon)}
            onPressedChange={(on) => onToggle(icon, on)}
          >
            {icon}
          </Toggle>
        ))}
      </div>
    </Field>
  );
});

const tagsShownAs = (text: string) => tagsText(tagsFromText(text));

/** The general tab; changes nothing without a selected node and an engine. */
export function GeneralNodeSettings() {
  const zti = useEditorStateStore((s) => s.zti);
  const node = useEditorStateStore((s) => s.currentNode);
  const [, setRenders] = useState(0);
  const rerender = () => setRenders((n) => n + 1);
  const reshapeLater = useRef(debouncedReshape(rerender));
  usePendingEdit(reshapeLater.current);

  // Read again for each newly selected node.
  const reference = useMemo(() => referenceStyle(node && zti ? zti.findEle(node.id) : null), [node, zti]);
  // The icons and size as the user set them, ahead of the debounced write. They are taken from the
  // node again when another node is selected, or when the node's own values changed under the panel
  // (an undo or redo, which draws the panel through the history's position).
  useHistoryPosition();
  const [icons, setIcons] = useState<string[]>(node?.icons ?? []);
  const [fontSize, setFontSize] = useState<number>(sizeNumber(node?.style?.fontSize ?? reference.fontSize));
  const [shown, setShown] = useState({ node, icons: node?.icons, fontSize: node?.style?.fontSize });
  if (shown.node !== node || shown.icons !== node?.icons || shown.fontSize !== node?.style?.fontSize) {
    setShown({ node, icons: node?.icons, fontSize: node?.style?.fontSize });
    setIcons(node?.icons ?? []);
    setFontSize(sizeNumber(node?.style?.fontSize ?? reference.fontSize));
  }

  // The handlers change with the node only, so the fields they are given stay drawn between changes.
  const setStyle = useCallback(
    (field: string, value: string) => reshapeLater.current(zti, node, { style: { [field]: value } as NodeObj["style"] }),
    [zti, node],
  );
  const applyNow = useCallback(
    (patch: Partial<NodeObj>, join?: string) => {
      if (reshapeSelectedNode(zti, node, patch, join)) rerender();
    },
    [zti, node],
  );
  const onFontSize = useCallback(
    (v: number) => {
      setFontSize(v);
      setStyle("fontSize", `${v}px`);
    },
    [setStyle],
  );
  const tagTyping = useRef(new TypingSession("tags"));
  const urlTyping = useRef(new TypingSession("hyperLink"));
  const onTags = useCallback((text: string) => node && applyNow({ tags: tagsFromText(text) }, tagTyping.current.key(node.id)), [applyNow, node]);
  const onUrl = useCallback((text: string) => node && applyNow({ hyperLink: text }, urlTyping.current.key(node.id)), [applyNow, node]);
  const endTags = useCallback(() => tagTyping.current.end(), []);
  const endUrl = useCallback(() => urlTyping.current.end(), []);
  const onToggleIcon = useCallback(
    (icon: string, on: boolean) => {
      const next = toggleIcon(icons, icon, on);
      setIcons(next);
      reshapeLater.current(zti, node, { icons: next });
    },
    [icons, zti, node],
  );

  const style = node?.style ?? {};
  return (
    <div className="flex flex-col gap-5 pb-2" data-testid="general-node-settings">
      <NodeColorField labelKey="generalNodeSettings.color" value={style.color || reference.color} field="color" testId="node-color" setStyle={setStyle} />
      <NodeColorField labelKey="generalNodeSettings.backgroundColor" value={style.background || reference.background} field="background" testId="node-background" setStyle={setStyle} />
      <FontSizeField shown={style.fontSize || reference.fontSize} fontSize={fontSize} onFontSize={onFontSize} />
      <TextField labelKey="generalNodeSettings.tags" descriptionKey="generalNodeSettings.tagsDescription" value={tagsText(node?.tags)} testId="node-tags" onText={onTags} onEnd={endTags} shownAs={tagsShownAs} />
      <IconsField icons={icons} onToggle={onToggleIcon} />
      <TextField labelKey="generalNodeSettings.url" descriptionKey="generalNodeSettings.urlDescription" value={node?.hyperLink ?? ""} testId="node-url" onText={onUrl} onEnd={endUrl} />
    </div>
  );
}
