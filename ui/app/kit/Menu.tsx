import { forwardRef, type ComponentPropsWithoutRef, type ComponentType, type ElementRef, type ReactNode } from "react";
import * as DropdownPrimitive from "@radix-ui/react-dropdown-menu";
import * as MenubarPrimitive from "@radix-ui/react-menubar";
import { Check, ChevronRight, Circle } from "lucide-react";
import { joinClasses } from "./joinClasses";

const content = "z-50 min-w-[8rem] overflow-hidden rounded-md border bg-popover p-1 text-popover-foreground shadow-md";
const item =
  "relative flex cursor-default select-none items-center gap-2 rounded-sm px-2 py-1.5 text-sm outline-none transition-colors focus:bg-accent focus:text-accent-foreground data-[disabled]:pointer-events-none data-[disabled]:opacity-50 [&_svg]:size-4 [&_svg]:shrink-0";
const checkable =
  "relative flex cursor-default select-none items-center rounded-sm py-1.5 pl-8 pr-2 text-sm outline-none transition-colors focus:bg-accent focus:text-accent-foreground data-[disabled]:pointer-events-none data-[disabled]:opacity-50";
const subTrigger =
  "flex cursor-default select-none items-center gap-2 rounded-sm px-2 py-1.5 text-sm outline-none focus:bg-accent data-[state=open]:bg-accent";
const label = "px-2 py-1.5 text-sm font-semibold";
const separator = "-mx-1 my-1 h-px bg-muted";
const inset = "pl-8";

type Inset = { inset?: boolean };

// The mark at the left of a check or radio entry, which the menu's own indicator shows while the entry is chosen.
function EntryMark({ Indicator, radio = false }: { Indicator: ComponentType<{ children?: ReactNode }>; radio?: boolean }) {
  return (
    <span className="absolute left-2 flex h-3.5 w-3.5 items-center justify-center">
      <Indicator>{radio ? <Circle className="h-2 w-2 fill-current" /> : <Check className="h-4 w-4" />}</Indicator>
    </span>
  );
}

/** Dropdown menu root parts. */
export const DropdownMenu = DropdownPrimitive.Root;
export const DropdownMenuTrigger = DropdownPrimitive.Trigger;
export const DropdownMenuGroup = DropdownPrimitive.Group;
export const DropdownMenuSub = DropdownPrimitive.Sub;
export const DropdownMenuRadioGroup = DropdownPrimitive.RadioGroup;

/** The dropdown's menu box. */
export const DropdownMenuContent = forwardRef<ElementRef<typeof DropdownPrimitive.Content>, ComponentPropsWithoutRef<typeof DropdownPrimitive.Content>>(
  ({ className, sideOffset = 4, ...props }, ref) => (
    <DropdownPrimitive.Portal>
      <DropdownPrimitive.Content ref={ref} sideOffset={sideOffset} className={joinClasses(content, className)} {...props} />
    </DropdownPrimitive.Portal>
  ),
);
DropdownMenuContent.displayName = "DropdownMenuContent";

/** A menu entry. */
export const DropdownMenuItem = forwardRef<ElementRef<typeof DropdownPrimitive.Item>, ComponentPropsWithoutRef<typeof DropdownPrimitive.Item> & Inset>(
  ({ className, inset: i, ...props }, ref) => <DropdownPrimitive.Item ref={ref} className={joinClasses(item, i && inset, className)} {...props} />,
);
DropdownMenuItem.displayName = "DropdownMenuItem";

/** A check entry. */
export const DropdownMenuCheckboxItem = forwardRef<
  ElementRef<typeof DropdownPrimitive.CheckboxItem>,
  ComponentPropsWithoutRef<typeof DropdownPrimitive.CheckboxItem>
>(({ className, children, ...props }, ref) => (
  <DropdownPrimitive.CheckboxItem ref={ref} className={joinClasses(checkable, className)} {...props}>
    <EntryMark Indicator={DropdownPrimitive.ItemIndicator} />
    {children}
  </DropdownPrimitive.CheckboxItem>
));
DropdownMenuCheckboxItem.displayName = "DropdownMenuCheckboxItem";

/** A radio entry. */
export const DropdownMenuRadioItem = forwardRef<ElementRef<typeof DropdownPrimitive.RadioItem>, ComponentPropsWithoutRef<typeof DropdownPrimitive.RadioItem>>(
  ({ className, children, ...props }, ref) => (
    <DropdownPrimitive.RadioItem ref={ref} className={joinClasses(checkable, className)} {...props}>
      <EntryMark Indicator={DropdownPrimitive.ItemIndicator} radio />
      {children}
    </DropdownPrimitive.RadioItem>
  ),
);
DropdownMenuRadioItem.displayName = "DropdownMenuRadioItem";

/** A heading inside the menu. */
export const DropdownMenuLabel = forwardRef<ElementRef<typeof DropdownPrimitive.Label>, ComponentPropsWithoutRef<typeof DropdownPrimitive.Label> & Inset>(
  ({ className, inset: i, ...props }, ref) => <DropdownPrimitive.Label ref={ref} className={joinClasses(label, i && inset, className)} {...props} />,
);
DropdownMenuLabel.displayName = "DropdownMenuLabel";

/** A separator line. */
export const DropdownMenuSeparator = forwardRef<ElementRef<typeof DropdownPrimitive.Separator>, ComponentPropsWithoutRef<typeof DropdownPrimitive.Separator>>(
  ({ className, ...props }, ref) => <DropdownPrimitive.Separator ref={ref} className={joinClasses(separator, className)} {...props} />,
);
DropdownMenuSeparator.displayName = "DropdownMenuSeparator";

/** The entry that opens a sub-menu. */
export const DropdownMenuSubTrigger = forwardRef<
  ElementRef<typeof DropdownPrimitive.SubTrigger>,
  ComponentPropsWithoutRef<typeof DropdownPrimitive.SubTrigger> & Inset
>(({ className, inset: i, children, ...props }, ref) => (
  <DropdownPrimitive.SubTrigger ref={ref} className={joinClasses(subTrigger, i && inset, className)} {...props}>
    {children}
    <ChevronRight className="ml-auto h-4 w-4" />
  </DropdownPrimitive.SubTrigger>
));
DropdownMenuSubTrigger.displayName = "DropdownMenuSubTrigger";

/** A sub-menu's box. */
export const DropdownMenuSubContent = forwardRef<
  ElementRef<typeof DropdownPrimitive.SubContent>,
  ComponentPropsWithoutRef<typeof DropdownPrimitive.SubContent>
>(({ className, ...props }, ref) => (
  <DropdownPrimitive.Portal>
    <DropdownPrimitive.SubContent ref={ref} className={joinClasses(content, "shadow-lg", className)} {...props} />
  </DropdownPrimitive.Portal>
));
DropdownMenuSubContent.displayName = "DropdownMenuSubContent";

/** Menubar root parts. */
export const MenubarMenu = MenubarPrimitive.Menu;
export const MenubarGroup = MenubarPrimitive.Group;
export const MenubarSub = MenubarPrimitive.Sub;
export const MenubarRadioGroup = MenubarPrimitive.RadioGroup;

/** A bar of menus. */
export const Menubar = forwardRef<ElementRef<typeof MenubarPrimitive.Root>, ComponentPropsWithoutRef<typeof MenubarPrimitive.Root>>(
  ({ className, ...props }, ref) => (
    <MenubarPrimitive.Root ref={ref} className={joinClasses("flex h-9 items-center gap-1 rounded-md border bg-background p-1 shadow-sm", className)} {...props} />
  ),
);
Menubar.displayName = "Menubar";

/** A menu's title in the bar. */
export const MenubarTrigger = forwardRef<ElementRef<typeof MenubarPrimitive.Trigger>, ComponentPropsWithoutRef<typeof MenubarPrimitive.Trigger>>(
  ({ className, ...props }, ref) => (
    <MenubarPrimitive.Trigger
      ref={ref}
      className={joinClasses(
        "flex cursor-default select-none items-center rounded-sm px-3 py-1 text-sm font-medium outline-none focus:bg-accent focus:text-accent-foreground data-[state=open]:bg-accent data-[state=open]:text-accent-foreground",
        className,
      )}
      {...props}
    />
  ),
);
MenubarTrigger.displayName = "MenubarTrigger";

/** A bar menu's box. */
export const MenubarContent = forwardRef<ElementRef<typeof MenubarPrimitive.Content>, ComponentPropsWithoutRef<typeof MenubarPrimitive.Content>>(
  ({ className, align = "start", alignOffset = -4, sideOffset = 8, ...props }, ref) => (
    <MenubarPrimitive.Portal>
      <MenubarPrimitive.Content
        ref={ref}
        align={align}
        alignOffset={alignOffset}
        sideOffset={sideOffset}
        className={joinClasses(content, "min-w-[12rem]", className)}
        {...props}
      />
    </MenubarPrimitive.Portal>
  ),
);
MenubarContent.displayName = "MenubarContent";

/** A bar menu entry. */
export const MenubarItem = forwardRef<ElementRef<typeof MenubarPrimitive.Item>, ComponentPropsWithoutRef<typeof MenubarPrimitive.Item> & Inset>(
  ({ className, inset: i, ...props }, ref) => <MenubarPrimitive.Item ref={ref} className={joinClasses(item, i && inset, className)} {...props} />,
);
MenubarItem.displayName = "MenubarItem";

/** A bar menu check entry. */
export const MenubarCheckboxItem = forwardRef<ElementRef<typeof MenubarPrimitive.CheckboxItem>, ComponentPropsWithoutRef<typeof MenubarPrimitive.CheckboxItem>>(
  ({ className, children, ...props }, ref) => (
    <MenubarPrimitive.CheckboxItem ref={ref} className={joinClasses(checkable, className)} {...props}>
      <EntryMark Indicator={MenubarPrimitive.ItemIndicator} />
      {children}
    </MenubarPrimitive.CheckboxItem>
  ),
);
MenubarCheckboxItem.displayName = "MenubarCheckboxItem";

/** A bar menu radio entry. */
export const MenubarRadioItem = forwardRef<ElementRef<typeof MenubarPrimitive.RadioItem>, ComponentPropsWithoutRef<typeof MenubarPrimitive.RadioItem>>(
  ({ className, children, ...props }, ref) => (
    <MenubarPrimitive.RadioItem ref={ref} className={joinClasses(checkable, className)} {...props}>
      <EntryMark Indicator={MenubarPrimitive.ItemIndicator} radio />
      {children}
    </MenubarPrimitive.RadioItem>
  ),
);
MenubarRadioItem.displayName = "MenubarRadioItem";

/** A heading inside a bar menu. */
export const MenubarLabel = forwardRef<ElementRef<typeof MenubarPrimitive.Label>, ComponentPropsWithoutRef<typeof MenubarPrimitive.Label> & Inset>(
  ({ className, inset: i, ...props }, ref) => <MenubarPrimitive.Label ref={ref} className={joinClasses(label, i && inset, className)} {...props} />,
);
MenubarLabel.displayName = "MenubarLabel";

/** A separator line. */
export const MenubarSeparator = forwardRef<ElementRef<typeof MenubarPrimitive.Separator>, ComponentPropsWithoutRef<typeof MenubarPrimitive.Separator>>(
  ({ className, ...props }, ref) => <MenubarPrimitive.Separator ref={ref} className={joinClasses(separator, className)} {...props} />,
);
MenubarSeparator.displayName = "MenubarSeparator";

/** The entry that opens a bar sub-menu. */
export const MenubarSubTrigger = forwardRef<ElementRef<typeof MenubarPrimitive.SubTrigger>, ComponentPropsWithoutRef<typeof MenubarPrimitive.SubTrigger> & Inset>(
  ({ className, inset: i, children, ...props }, ref) => (
    <MenubarPrimitive.SubTrigger ref={ref} className={joinClasses(subTrigger, i && inset, className)} {...props}>
      {children}
      <ChevronRight className="ml-auto h-4 w-4" />
    </MenubarPrimitive.SubTrigger>
  ),
);
MenubarSubTrigger.displayName = "MenubarSubTrigger";

/** A bar sub-menu's box. */
export const MenubarSubContent = forwardRef<ElementRef<typeof MenubarPrimitive.SubContent>, ComponentPropsWithoutRef<typeof MenubarPrimitive.SubContent>>(
  ({ className, ...props }, ref) => (
    <MenubarPrimitive.Portal>
      <MenubarPrimitive.SubContent ref={ref} className={joinClasses(content, className)} {...props} />
    </MenubarPrimitive.Portal>
  ),
);
MenubarSubContent.displayName = "MenubarSubContent";
