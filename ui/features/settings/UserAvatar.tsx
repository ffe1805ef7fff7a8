//! The round profile picture of the cloud account, with the initials (or a user icon) until the
//! picture has loaded and whenever it cannot be shown.

import { useState } from "react";
import { CircleUserRound } from "lucide-react";
import { joinClasses } from "@app/kit";

/** Avatar diameters. */
export type AvatarSize = "sm" | "md" | "lg";

const diameters: Record<AvatarSize, string> = {
  sm: "h-8 w-8 text-xs",
  md: "h-12 w-12 text-sm",
  lg: "h-16 w-16 text-lg",
};

const iconSizes: Record<AvatarSize, string> = { sm: "h-5 w-5", md: "h-7 w-7", lg: "h-9 w-9" };

/**
 * The initials of a name: the first character of each piece between single spaces, in upper case,
 * the first two kept.
 */
export function initialsOf(name: string): string {
  return name
    .split(" ")
    .map((piece) => piece.charAt(0))
    .join("")
    .toUpperCase()
    .slice(0, 2);
}

/** Properties of `UserAvatar`. */
export interface UserAvatarProps {
  image?: string;
  name?: string;
  size?: AvatarSize;
  className?: string;
}

/** The account's picture in a circle (32, 48 or 64 px). */
export function UserAvatar({ image = "", name = "", size = "md", className }: UserAvatarProps) {
  // Which picture has loaded or failed: a new `image` starts again from the fallback.
  const [loaded, setLoaded] = useState<string | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const showPicture = !!image && loaded === image;
  const initials = initialsOf(name);
  return (
    <span
      className={joinClasses("relative inline-flex shrink-0 overflow-hidden rounded-full", diameters[size], className)}
      data-testid="user-avatar"
    >
      {image && failed !== image ? (
        <img
          key={image}
          src={image}
          alt={name || "User"}
          className={joinClasses("aspect-square h-full w-full object-cover", showPicture ? "" : "invisible absolute")}
          onLoad={() => setLoaded(image)}
          onError={() => setFailed(image)}
        />
      ) : null}
      {showPicture ? null : (
        <span className="flex h-full w-full items-center justify-center rounded-full bg-muted font-medium text-muted-foreground" data-testid="user-avatar-fallback">
          {initials ? initials : <CircleUserRound className={iconSizes[size]} aria-label="User" />}
        </span>
      )}
    </span>
  );
}
