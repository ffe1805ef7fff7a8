//! Class-name joining for the UI kit.

import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

/** Joins class names, skipping empty and false values; a later utility class wins over an earlier one of its kind. */
export function joinClasses(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
