//! The mouse pointer that acts a demonstration: placed by offset, with its own transition per phase.

import { MousePointer2 } from "lucide-react";

export interface PointerPose {
  x: number;
  y: number;
  visible: boolean;
  /** Drawn at 90 % while it "clicks". */
  pressed?: boolean;
  /** How the pointer moves into this pose, in ms; 0 jumps. */
  moveMs: number;
  /** How it fades into this pose, in ms. */
  fadeMs: number;
}

export function DemoPointer({ pose, size }: { pose: PointerPose; size: number }) {
  const transition = [
    `transform ${pose.pressed ? 100 : pose.moveMs}ms ease-in-out`,
    `opacity ${pose.fadeMs}ms ease-in-out`,
  ].join(", ");
  return (
    <div
      className="pointer-events-none absolute left-0 top-0 z-20 text-foreground drop-shadow-md"
      data-testid="demo-pointer"
      style={{
        transform: `translate(${pose.x}px, ${pose.y}px) scale(${pose.pressed ? 0.9 : 1})`,
        transformOrigin: "top left",
        opacity: pose.visible ? 1 : 0,
        transition,
      }}
    >
      <MousePointer2 style={{ width: size, height: size }} className="fill-current" aria-hidden />
    </div>
  );
}

/** A circle that pings where the pointer clicks. */
export function Ping({ top, left, size }: { top: number; left: number; size: number }) {
  return (
    <span className="pointer-events-none absolute z-10" style={{ top, left, width: size, height: size }}>
      <span className="absolute inset-0 animate-ping rounded-full bg-primary/40" />
      <span className="absolute inset-[30%] rounded-full bg-primary/60" />
    </span>
  );
}
