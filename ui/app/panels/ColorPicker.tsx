//! The colour control of the side panel: a swatch button that opens a colour area, a hex field,
//! the recent colours and the presets.

import { forwardRef, memo, useEffect, useState, type ButtonHTMLAttributes } from "react";
import { HexColorPicker } from "react-colorful";
import { Input, Popover, PopoverContent, PopoverTrigger, joinClasses } from "@app/kit";
import { loadRecentColors, PRESET_COLORS, recordRecentColor, shownColor } from "./recentColors";

/** Inputs of `ColorPicker`; other button attributes go to the trigger. */
export interface ColorPickerProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "value" | "onChange"> {
  /** The colour to show; white when none. */
  value?: string | null;
  /** Called with each pick or edit, unchecked. */
  onChange: (color: string) => void;
  /** Side of the trigger the popover opens on. */
  side?: "top" | "right" | "bottom" | "left";
}

function Swatches({ colors, onPick }: { colors: readonly string[]; onPick: (color: string) => void }) {
  return (
    <div className="grid grid-cols-5 gap-2">
      {colors.map((color) => (
        <button
          key={color}
          type="button"
          title={color}
          aria-label={color}
          className="aspect-square w-full rounded-md border border-input shadow-sm transition-transform hover:scale-110 focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-ring"
          style={{ backgroundColor: color }}
          onClick={() => onPick(color)}
        />
      ))}
    </div>
  );
}

/** A colour control; the ref reaches its hex text field. */
export const ColorPicker = forwardRef<HTMLInputElement, ColorPickerProps>(function ColorPicker({ value, onChange, ...rest }, ref) {
  // Follows `value`, and each pick at once, so the area keeps up while the owner debounces.
  const [live, setLive] = useState(() => shownColor(value));
  // The owner's value catching up with what is being typed ("#2e7" on the way to "#2e7d32") leaves
  // the text alone: written in its long form, it would change under the next keystroke.
  useEffect(() => setLive((shown) => (shownColor(shown) === shownColor(value) ? shown : shownColor(value))), [value]);
  return <ColorPickerBody ref={ref} live={live} setLive={setLive} onChange={onChange} {...rest} />;
});

interface BodyProps extends Omit<ColorPickerProps, "value"> {
  live: string;
  setLive: (color: string) => void;
}

// Drawn again only when what it shows changes: the owner's value catching up with a colour the
// picker already shows (after the debounced write) redraws nothing.
const ColorPickerBody = memo(
  forwardRef<HTMLInputElement, BodyProps>(function ColorPickerBody(
    { live, setLive, onChange, side = "bottom", className, onBlur, disabled, name, ...buttonProps },
    ref,
  ) {
    const [open, setOpen] = useState(false);
    const [recent, setRecent] = useState<string[]>(loadRecentColors);

    const pick = (color: string) => {
      setLive(shownColor(color));
      onChange(color);
    };
    // Typed text passes on as it stands; the field keeps showing what is typed, even half a colour.
    const typeHex = (text: string) => {
      setLive(text.toLowerCase());
      onChange(text);
    };
    const pickSwatch = (color: string) => {
      pick(color);
      setRecent((list) => recordRecentColor(list, color));
    };
    const onOpenChange = (next: boolean) => {
      setOpen(next);
      if (!next) setRecent((list) => recordRecentColor(list, live));
    };
    return (
      <Popover open={open} onOpenChange={onOpenChange} modal>
        <PopoverTrigger asChild>
          <button
            type="button"
            name={name}
            disabled={disabled}
            onBlur={onBlur}
            aria-label={live}
            className={joinClasses(
              "h-9 w-9 shrink-0 rounded-md border border-input shadow-sm focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-ring disabled:cursor-not-allowed disabled:opacity-50",
              className,
            )}
            style={{ backgroundColor: live }}
            {...buttonProps}
          />
        </PopoverTrigger>
        <PopoverContent side={side} collisionPadding={16} className="z-[150] flex w-[230px] flex-col gap-3 p-3" data-testid="color-picker-popover">
          <HexColorPicker color={live} onChange={pick} style={{ width: "100%" }} />
          <Input ref={ref} maxLength={7} value={live} aria-label="Hex" className="h-8 font-mono text-xs" onChange={(e) => typeHex(e.target.value)} />
          {recent.length > 0 && (
            <div className="flex flex-col gap-1.5">
              <span className="text-xs text-muted-foreground">Recent</span>
              <Swatches colors={recent} onPick={pickSwatch} />
            </div>
          )}
          <div className="flex flex-col gap-1.5">
            <span className="text-xs text-muted-foreground">Presets</span>
            <Swatches colors={PRESET_COLORS} onPick={pickSwatch} />
          </div>
        </PopoverContent>
      </Popover>
    );
  }),
);
