import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useForm } from "react-hook-form";
import { Badge, Button, Dialog, DialogContent, DialogTitle, FormField, FormItem, FormLabel, FormMessage, Form, PasswordInput, joinClasses, useFormField } from "./index";
import { changeLanguage, initTranslations } from "@app/start/i18n";
import { installFakeShell } from "@app/shell/fake/FakeShell";
import { languages, localeTables } from "@assets/locales/index";

afterEach(cleanup);

describe("joinClasses", () => {
  it.each([
    [["px-2", "px-4"], "px-4"],
    [["a", false, null, undefined, "", "b"], "a b"],
    [["bg-primary text-sm", "bg-destructive"], "text-sm bg-destructive"],
  ])("%j joins to %j", (input, out) => expect(joinClasses(...(input as string[]))).toBe(out));
});

describe("Button", () => {
  it("draws variants and sizes, merges the caller's classes and passes the element through", () => {
    render(
      <>
        <Button variant="outline" size="sm" className="h-20">
          plain
        </Button>
        <Button asChild size="icon">
          <a href="#x">link</a>
        </Button>
        <Button disabled>off</Button>
      </>,
    );
    const plain = screen.getByText("plain");
    expect(plain.tagName).toBe("BUTTON");
    expect(plain.className).toContain("border-input");
    expect(plain.className).toContain("h-20");
    expect(plain.className).not.toContain("h-8");
    const link = screen.getByText("link");
    expect(link.tagName).toBe("A");
    expect(link.className).toContain("w-9");
    expect(screen.getByText("off").className).toContain("disabled:opacity-50");
  });

  it("with pressKeepsFocus, a press takes no focus and the caller's own mousedown still runs", () => {
    const own = vi.fn();
    render(
      <>
        <Button pressKeepsFocus onMouseDown={own}>
          tool
        </Button>
        <Button>plain</Button>
      </>,
    );
    const pressed = (text: string) => !fireEvent.mouseDown(screen.getByText(text));
    expect(pressed("tool")).toBe(true);
    expect(own).toHaveBeenCalledTimes(1);
    expect(pressed("plain")).toBe(false);
  });
});

describe("PasswordInput", () => {
  it("starts masked and switches with an eye button that Tab skips", () => {
    render(<PasswordInput aria-label="secret" defaultValue="x" />);
    const field = screen.getByLabelText("secret") as HTMLInputElement;
    expect(field.type).toBe("password");
    const eye = screen.getByRole("button");
    expect(eye.tabIndex).toBe(-1);
    fireEvent.click(eye);
    expect(field.type).toBe("text");
  });
});

describe("forms", () => {
  function NameForm() {
    const form = useForm<{ name: string }>({ defaultValues: { name: "" } });
    return (
      <Form {...form}>
        <button onClick={() => form.setError("name", { message: "Name is required" })}>fail</button>
        <FormField
          control={form.control}
          name="name"
          render={() => (
            <FormItem>
              <FormLabel>Name</FormLabel>
              <FormMessage>hint</FormMessage>
            </FormItem>
          )}
        />
      </Form>
    );
  }

  it("shows the field's own content until it has an error, then the error in the destructive colour", () => {
    render(<NameForm />);
    expect(screen.getByText("hint")).toBeTruthy();
    act(() => screen.getByText("fail").click());
    expect(screen.getByText("Name is required")).toBeTruthy();
    expect(screen.getByText("Name").className).toContain("text-destructive");
  });

  it("refuses useFormField outside a FormField", () => {
    function Stray() {
      useFormField();
      return null;
    }
    function Host() {
      const form = useForm();
      return (
        <Form {...form}>
          <Stray />
        </Form>
      );
    }
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(<Host />)).toThrow("useFormField should be used within <FormField>");
  });
});

describe("Badge", () => {
  it("uses the default look unless told otherwise", () => {
    render(
      <>
        <Badge>a</Badge>
        <Badge variant="tag">b</Badge>
      </>,
    );
    expect(screen.getByText("a").className).toContain("bg-primary");
    expect(screen.getByText("b").className).toContain("cursor-pointer");
  });
});

describe("Dialog", () => {
  beforeAll(async () => {
    installFakeShell();
    await initTranslations();
  });
  afterAll(() => changeLanguage("en"));

  it.each(languages.map((lang) => [lang, localeTables[lang]["common.close"]]))("names its close button in %s: %s", async (lang, text) => {
    await changeLanguage(lang);
    render(
      <Dialog open>
        <DialogContent aria-describedby={undefined}>
          <DialogTitle>Title</DialogTitle>
        </DialogContent>
      </Dialog>,
    );
    const close = document.getElementById("demo-close-dialog")!;
    expect(close.textContent).toBe(text);
    expect(screen.getByRole("button", { name: text })).toBe(close);
    if (lang !== "en") expect(text).not.toBe("Close");
  });
});
