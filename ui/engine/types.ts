//! Records of a mind map and of the engine's events, shared by every engine module.

/** Inline style of a topic: camel-case CSS property name to value. */
export type StyleRecord = Record<string, string>;

/** The record form of a tag. */
export interface TagObj {
  text: string;
  className?: string;
  style?: Partial<CSSStyleDeclaration> | Record<string, string>;
}

/** A picture shown above a topic's text. */
export interface NodeImage {
  url: string;
  width: number;
  height: number;
  fit?: "fill" | "contain" | "cover";
}

/** One topic of the tree. The root is the node without `parent`. */
export interface NodeObj {
  id: string;
  topic: string;
  children?: NodeObj[];
  style?: StyleRecord;
  tags?: (string | TagObj)[];
  icons?: string[];
  hyperLink?: string;
  expanded?: boolean;
  direction?: number;
  branchColor?: string;
  note?: string;
  image?: NodeImage;
  dangerouslySetInnerHTML?: string;
  metadata?: Record<string, unknown>;
  /** Runtime link to the node holding this one; never written out. */
  parent?: NodeObj;
}

/** A point or offset in pixels at zoom 1. */
export interface Point {
  x: number;
  y: number;
}

/** A free link between two nodes. */
export interface Arrow {
  id: string;
  label: string;
  from: string;
  to: string;
  bidirectional?: boolean;
  delta1?: Point;
  delta2?: Point;
  style?: {
    stroke?: string;
    strokeWidth?: string | number;
    strokeDasharray?: string;
    opacity?: string | number;
    labelColor?: string;
  };
  metadata?: Record<string, unknown>;
}

/** A brace over children `start`..`end` (inclusive) of the node `parent`. */
export interface Summary {
  id: string;
  label: string;
  parent: string;
  start: number;
  end: number;
  style?: { stroke?: string; labelColor?: string };
}

/** Map-wide settings kept with the map. */
export interface MapMeta {
  fontFamily?: string;
  branchStyle?: string;
  textColor?: string;
  [key: string]: unknown;
}

/** Geometry handed to a branch path generator (CSS pixels of the layer drawn into). */
export interface BranchGeometry {
  pT: number;
  pL: number;
  pW: number;
  pH: number;
  cT: number;
  cL: number;
  cW: number;
  cH: number;
  direction: "lhs" | "rhs" | "down";
  containerHeight?: number;
  containerWidth?: number;
  isFirst?: boolean;
}

/** A branch path generator, called with the engine as `this`. */
export type BranchGenerator = (this: unknown, g: BranchGeometry) => string;

/** How a map looks. */
export interface Theme {
  name: string;
  type?: "light" | "dark" | string;
  palette: string[];
  cssVar: Record<string, string>;
  generateMainBranch?: BranchGenerator;
  generateSubBranch?: BranchGenerator;
}

/** The one shape of a map, inside and outside the engine. */
export interface MapData {
  nodeData: NodeObj;
  arrows?: Arrow[];
  summaries?: Summary[];
  direction?: number;
  theme?: Theme;
  compact?: boolean;
  meta?: MapMeta;
}

/** Names of the operations announced on the bus. */
export type OperationName =
  | "beginEdit"
  | "finishEdit"
  | "reshapeNode"
  | "insertSibling"
  | "insertParent"
  | "addChild"
  | "copyNodes"
  | "removeNodes"
  | "moveNodesIn"
  | "moveNodesBefore"
  | "moveNodesAfter"
  | "expandNode"
  | "collapseNode"
  | "finishEditArrowLabel"
  | "finishEditSummary"
  | "createArrow"
  | "removeArrow"
  | "reshapeArrow"
  | "createSummary"
  | "removeSummary";

/**
 * How history takes a change of the map made without an operation (payload of the bus event
 * "unrecordedChange"). With `step` the change is an undo step of its own (the user's insert of
 * pasted topics); without it the change is kept in every state undo and redo load (an agent's
 * topic edit), so no step takes it back.
 */
export interface UnrecordedChange {
  step?: {
    /** The step's name, as an operation's name is recorded. */
    name: string;
    /** Ids of the nodes the change touched: selected again after a redo. */
    nodes: string[];
    /** Ids of the nodes selected before the change: selected again after an undo. */
    selected: string[];
  };
}

/** Payload of the bus event "operation". */
export interface OperationEvent {
  name: OperationName;
  target: NodeObj | NodeObj[] | Arrow | Summary;
  origin?: unknown;
  position?: "before" | "after";
  destination?: NodeObj;
  recursive?: boolean;
  level?: number;
  silent?: boolean;
  /**
   * A typing session's key (`reshapeNode` with `join`): consecutive recorded reshapes that carry
   * the same key make one undo step.
   */
  join?: string;
}

/** How `reshapeNode` records its change. */
export interface ReshapeOptions {
  /**
   * The key of the typing session the change belongs to (a field of one node while the user types
   * in it): the history joins consecutive reshapes with the same key into one step.
   */
  join?: string;
}

/** The topic element of a node. */
export interface TopicElement extends HTMLElement {
  nodeObj: NodeObj;
  text?: HTMLSpanElement;
  image?: HTMLImageElement;
  link?: HTMLAnchorElement;
  icons?: HTMLSpanElement;
  tags?: HTMLDivElement;
}

/** The expand/collapse button of a node with children. */
export interface ExpanderElement extends HTMLElement {
  expanded: boolean;
}

/** A hook asked before a node operation; a false, empty or absent answer cancels it. */
export type BeforeHook = (engine: unknown, ...args: any[]) => unknown | Promise<unknown>;

/** The one record the engine's constructor takes. */
export interface EngineOptions {
  el: HTMLElement | string;
  direction?: number;
  editable?: boolean;
  keypress?: boolean | Record<string, (e: KeyboardEvent) => void>;
  mouseSelectionButton?: 0 | 2;
  selectionContainer?: HTMLElement;
  before?: Record<string, BeforeHook>;
  newTopicName?: string;
  allowUndo?: boolean;
  overflowHidden?: boolean;
  compact?: boolean;
  theme?: Theme;
  alignment?: "root" | "nodes";
  scaleSensitivity?: number;
  scaleMax?: number;
  scaleMin?: number;
  handleWheel?: true | ((e: WheelEvent) => void);
  markdown?: (text: string, obj: NodeObj | Arrow | Summary) => string;
  imageProxy?: (url: string) => string;
  pasteHandler?: (e: ClipboardEvent) => void;
}

/** Sides of the main columns. */
export const SideClass = {
  LHS: "lhs",
  RHS: "rhs",
  DOWN: "down",
} as const;
export type SideClass = (typeof SideClass)[keyof typeof SideClass];
