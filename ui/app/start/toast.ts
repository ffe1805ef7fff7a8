//! The calls through which every Part raises toasts.

import { toast as sonner, type ExternalToast } from "sonner";
import i18next from "i18next";
import { errorMessage } from "./errors";

/** Options of a toast. */
export interface ToastOptions {
  id?: string | number;
  className?: string;
  action?: { label: string; onClick: () => void };
  duration?: number;
  description?: string;
}

const opts = (o?: ToastOptions): ExternalToast | undefined => o as ExternalToast | undefined;

/** Raising toasts; a toast raised with the id of one on screen replaces it in place. */
export const toast = {
  success: (text: string, o?: ToastOptions) => sonner.success(text, opts(o)),
  error: (text: string, o?: ToastOptions) => sonner.error(text, opts(o)),
  warning: (text: string, o?: ToastOptions) => sonner.warning(text, opts(o)),
  info: (text: string, o?: ToastOptions) => sonner.info(text, opts(o)),
  /** A toast that stays until replaced. */
  loading: (text: string, o?: ToastOptions) => sonner.loading(text, { duration: Infinity, ...opts(o) }),
  dismiss: (id?: string | number) => sonner.dismiss(id),
};

/** An error toast with the failure's own message (`error.general` when it has none). */
export function toastError(error: unknown, o?: ToastOptions): string | number {
  const fallback = i18next.isInitialized ? i18next.t("error.general") : "An error occurred";
  return toast.error(errorMessage(error, fallback), o);
}
