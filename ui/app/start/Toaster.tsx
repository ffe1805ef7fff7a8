//! The toast host: rich colours, one toast visible at a time, in the interface's light or dark.

import { Toaster as Sonner, type ToasterProps } from "sonner";
import { useUiTheme } from "./theme";

/** The toast host; the props passed override the defaults. */
export function Toaster(props: ToasterProps) {
  // The interface's own choice, not the system's: a dark interface on a light desktop keeps dark toasts.
  const theme = useUiTheme();
  return (
    <Sonner
      theme={theme}
      className="toaster group"
      position="bottom-right"
      duration={4000}
      richColors
      visibleToasts={1}
      toastOptions={{
        classNames: {
          toast: "group toast group-[.toaster]:bg-background group-[.toaster]:text-foreground group-[.toaster]:border-border group-[.toaster]:shadow-lg",
          description: "group-[.toast]:text-muted-foreground",
          actionButton: "group-[.toast]:bg-primary group-[.toast]:text-primary-foreground",
          cancelButton: "group-[.toast]:bg-muted group-[.toast]:text-muted-foreground",
        },
      }}
      {...props}
    />
  );
}
