//! The calls through which every Part raises toasts.

import type { ReactNode } from "react";
import { toast as sonner, type ExternalToast } from "sonner";
import i18next from "i18next";
import { errorMessage } from "./errors";

/** Options of a toast. */
export interface ToastOptions {
  id?: string | number;
  className?: string;
  action?: { label: string; onClick: () => void };
  duration?: number;
  description?: ReactNode;
}

const opts = (o?: ToastOptions): ExternalToast | undefined => o as ExternalToast | undefined;
// A toast raised with an id takes over the fields of the one it replaces; a loading toast's endless
// duration would keep the success or error after it on screen for good, so the host's default comes back.
const ending = (o?: ToastOptions): ExternalToast => ({ duration: undefined, ...opts(o) });

/** Raising toasts; a toast raised with the id of one on screen replaces it in place. */
export const toast = {
  success: (text: string, o?: ToastOptions) => sonner.success(text, ending(o)),
  error: (text: string, o?: ToastOptions) => sonner.error(text, ending(o)),
  warning: (text: string, o?: ToastOptions) => sonner.warning(text, ending(o)),
  info: (text: string, o?: ToastOptions) => sonner.info(text, ending(o)),
  /** A toast that stays until replaced. */
  loading: (text: string, o?: ToastOptions) => sonner.loading(text, { duration: Infinity, ...opts(o) }),
  dismiss: (id?: string | number) => sonner.dismiss(id),
};

/** An error toast with the failure's own message (`error.general` when it has none). */
export function toastError(error: unknown, o?: ToastOptions): string | number {
  const fallback = i18next.isInitialized ? i18next.t("error.general") : "An error occurred";
  return toast.error(errorMessage(error, fallback), o);
}
