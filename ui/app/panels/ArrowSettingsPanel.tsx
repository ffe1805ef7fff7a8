//! The link-line tab of the side panel: the selected arrow's heads, colours, width, opacity and dashes.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Arrow } from "@engine/types";
import type { ArrowGroup } from "@engine/arrows/arrows";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Slider, Switch } from "@app/kit";
import { useEditorStateStore } from "@app/stores";
import { ColorField, Field } from "./GeneralNodeSettings";
import { arrowValues, dashPatterns, type LineStyle } from "./arrowValues";

function drawnColors(group: ArrowGroup): { stroke?: string; label?: string } {
  return {
    stroke: group.arrow1 ? getComputedStyle(group.arrow1).stroke : undefined,
    label: group.labelEl ? getComputedStyle(group.labelEl).color : undefined,
  };
}

/** The link-line tab; nothing without an engine and a selected arrow. */
export function ArrowSettingsPanel() {
  const { t } = useTranslation();
  const zti = useEditorStateStore((s) => s.zti);
  const group = useEditorStateStore((s) => s.currentArrow) as ArrowGroup | null;
  const [, setRenders] = useState(0);
  const arrow = group?.arrowObj;
  if (!zti || !group || !arrow) return null;

  const values = arrowValues(arrow, drawnColors(group));
  // Each control changes only its own field: the engine merges `style` field by field.
  const reshape = (patch: Partial<Arrow>) => {
    zti.reshapeArrow(arrow, patch);
    setRenders((n) => n + 1);
  };
  const setStyle = (field: string, value: string | number | undefined) => reshape({ style: { [field]: value } as Arrow["style"] });

  return (
    <div className="flex flex-col gap-5 pb-2" data-testid="arrow-settings">
      <div className="flex items-center justify-between">
        <span className="text-sm font-medium">{t("arrowSettings.bidirectional")}</span>
        <Switch
          checked={values.bidirectional}
          onCheckedChange={(on) => reshape({ bidirectional: on })}
          aria-label={t("arrowSettings.bidirectional")}
          data-testid="arrow-bidirectional"
        />
      </div>
      <ColorField label={t("arrowSettings.color")} value={values.stroke} onChange={(c) => setStyle("stroke", c)} onClear={() => setStyle("stroke", undefined)} testId="arrow-stroke" />
      <ColorField
        label={t("arrowSettings.labelColor")}
        value={values.labelColor}
        onChange={(c) => setStyle("labelColor", c)}
        onClear={() => setStyle("labelColor", undefined)}
        testId="arrow-label-color"
      />
      <Field label={t("arrowSettings.width")} aside={<span className="text-xs text-muted-foreground">{values.width}px</span>}>
        <Slider min={1} max={10} step={1} value={[values.width]} aria-label={t("arrowSettings.width")} onValueChange={([v]) => setStyle("strokeWidth", v)} />
      </Field>
      <Field label={t("arrowSettings.opacity")} aside={<span className="text-xs text-muted-foreground">{Math.round(values.opacity * 100)}%</span>}>
        <Slider min={0.1} max={1} step={0.05} value={[values.opacity]} aria-label={t("arrowSettings.opacity")} onValueChange={([v]) => setStyle("opacity", v)} />
      </Field>
      <Field label={t("arrowSettings.dasharray")}>
        <Select value={values.lineStyle} onValueChange={(v) => setStyle("strokeDasharray", dashPatterns[v as LineStyle])}>
          <SelectTrigger data-testid="arrow-dash">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="solid">{t("arrowSettings.solid")}</SelectItem>
            <SelectItem value="dashed">{t("arrowSettings.dashed")}</SelectItem>
            <SelectItem value="dotted">{t("arrowSettings.dotted")}</SelectItem>
          </SelectContent>
        </Select>
      </Field>
    </div>
  );
}
