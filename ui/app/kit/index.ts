//! The UI kit: thin components that give the primitives the interface's look.
export * from "./joinClasses";
export * from "./Button";
export * from "./Input";
export * from "./Form";
export * from "./Tabs";
export * from "./ScrollArea";
export * from "./Table";
export * from "./Controls";
export * from "./Select";
export * from "./Popover";
export * from "./Dialog";
export * from "./AlertDialog";
export * from "./Menu";
export * from "./Pagination";
export * from "./Badge";
export * from "./Separator";
export * from "./Command";
