import { forwardRef, useState, type InputHTMLAttributes, type TextareaHTMLAttributes } from "react";
import { Eye, EyeOff } from "lucide-react";
import { joinClasses } from "./joinClasses";

const field =
  "flex w-full rounded-md border border-input bg-transparent px-3 py-1 text-base shadow-sm transition-colors placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-ring disabled:cursor-not-allowed disabled:opacity-50 md:text-sm";

/** A full-width text field, 36 px high. */
export const Input = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(({ className, type, ...props }, ref) => (
  <input
    type={type}
    className={joinClasses(field, "h-9 file:border-0 file:bg-transparent file:text-sm file:font-medium file:text-foreground", className)}
    ref={ref}
    {...props}
  />
));
Input.displayName = "Input";

/** A full-width text area, at least 60 px high. */
export const Textarea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(({ className, ...props }, ref) => (
  <textarea className={joinClasses(field, "min-h-[60px] py-2", className)} ref={ref} {...props} />
));
Textarea.displayName = "Textarea";

/** A masked text field with an eye button (skipped by Tab) that shows or masks the text. */
export const PasswordInput = forwardRef<HTMLInputElement, Omit<InputHTMLAttributes<HTMLInputElement>, "type">>(
  ({ className, ...props }, ref) => {
    const [shown, setShown] = useState(false);
    return (
      <div className="relative w-full">
        <Input type={shown ? "text" : "password"} className={joinClasses("pr-10", className)} ref={ref} {...props} />
        <button
          type="button"
          tabIndex={-1}
          aria-label={shown ? "Hide" : "Show"}
          className="absolute inset-y-0 right-0 flex items-center px-3 text-muted-foreground hover:text-foreground"
          onClick={() => setShown((s) => !s)}
        >
          {shown ? <EyeOff className="h-4 w-4" /> : <Eye className="h-4 w-4" />}
        </button>
      </div>
    );
  },
);
PasswordInput.displayName = "PasswordInput";
