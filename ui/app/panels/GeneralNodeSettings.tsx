//! The general tab of the side panel: the selected node's colours, font size, tags, icons and link.

import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button, Input, Label, Slider, Toggle } from "@app/kit";
import { useEditorStateStore } from "@app/stores";
import type { NodeObj } from "@app/library/types";
import { ColorPicker } from "./ColorPicker";
import { iconChoices, toggleIcon } from "./iconChoices";
import { debouncedReshape, reshapeSelectedNode, sizeNumber, tagsFromText, tagsText } from "./nodeReshape";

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

/** The general tab; changes nothing without a selected node and an engine. */
export function GeneralNodeSettings() {
  const { t } = useTranslation();
  const zti = useEditorStateStore((s) => s.zti);
  const node = useEditorStateStore((s) => s.currentNode);
  const [, setRenders] = useState(0);
  const rerender = () => setRenders((n) => n + 1);
  const reshapeLater = useRef(debouncedReshape(rerender));
  useEffect(() => {
    const pending = reshapeLater.current;
    return () => pending.flush();
  }, []);

  // Read again for each newly selected node.
  const reference = useMemo(() => referenceStyle(node && zti ? zti.findEle(node.id) : null), [node, zti]);
  // The icons and size as the user set them, ahead of the debounced write.
  const [icons, setIcons] = useState<string[]>(node?.icons ?? []);
  const [fontSize, setFontSize] = useState<number>(sizeNumber(node?.style?.fontSize ?? reference.fontSize));
  const [shown, setShown] = useState<NodeObj | null>(node);
  if (shown !== node) {
    setShown(node);
    setIcons(node?.icons ?? []);
    setFontSize(sizeNumber(node?.style?.fontSize ?? reference.fontSize));
  }

  const style = node?.style ?? {};
  const setStyle = (field: string, value: string) => reshapeLater.current(zti, node, { style: { [field]: value } as NodeObj["style"] });
  const applyNow = (patch: Partial<NodeObj>) => {
    if (reshapeSelectedNode(zti, node, patch)) rerender();
  };

  return (
    <div className="flex flex-col gap-5 pb-2" data-testid="general-node-settings">
      <Field label={t("generalNodeSettings.color")}>
        <div className="flex items-center gap-2">
          <ColorPicker value={style.color || reference.color} onChange={(c) => setStyle("color", c)} data-testid="node-color" />
          <Button variant="ghost" size="sm" onClick={() => setStyle("color", "")}>
            {t("generalNodeSettings.clear")}
          </Button>
        </div>
      </Field>
      <Field label={t("generalNodeSettings.backgroundColor")}>
        <div className="flex items-center gap-2">
          <ColorPicker value={style.background || reference.background} onChange={(c) => setStyle("background", c)} data-testid="node-background" />
          <Button variant="ghost" size="sm" onClick={() => setStyle("background", "")}>
            {t("generalNodeSettings.clear")}
          </Button>
        </div>
      </Field>
      <Field label={t("generalNodeSettings.fontSize")} aside={<span className="text-xs text-muted-foreground">{style.fontSize || reference.fontSize}</span>}>
        <Slider
          min={10}
          max={30}
          step={1}
          value={[fontSize]}
          aria-label={t("generalNodeSettings.fontSize")}
          onValueChange={([v]) => {
            setFontSize(v);
            setStyle("fontSize", `${v}px`);
          }}
        />
      </Field>
      <Field label={t("generalNodeSettings.tags")} description={t("generalNodeSettings.tagsDescription")}>
        <Input
          placeholder={t("generalNodeSettings.tags")}
          value={tagsText(node?.tags)}
          onChange={(e) => applyNow({ tags: tagsFromText(e.target.value) })}
          data-testid="node-tags"
        />
      </Field>
      <Field label={t("generalNodeSettings.icons")}>
        <div className="flex flex-wrap gap-1" data-testid="node-icons">
          {iconChoices.map((icon) => (
            <Toggle
              key={icon}
              size="sm"
              aria-label="emj"
              className="h-8 w-8 min-w-8 p-0 text-base"
              pressed={icons.includes(icon)}
              onPressedChange={(on) => {
                const next = toggleIcon(icons, icon, on);
                setIcons(next);
                reshapeLater.current(zti, node, { icons: next });
              }}
            >
              {icon}
            </Toggle>
          ))}
        </div>
      </Field>
      <Field label={t("generalNodeSettings.url")} description={t("generalNodeSettings.urlDescription")}>
        <Input
          placeholder={t("generalNodeSettings.url")}
          value={node?.hyperLink ?? ""}
          onChange={(e) => applyNow({ hyperLink: e.target.value })}
          data-testid="node-url"
        />
      </Field>
    </div>
  );
}
