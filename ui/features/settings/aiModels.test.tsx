import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { FakeShell } from "@app/shell/fake/FakeShell";
import { secretWritesSettled } from "@app/stores/secrets";
import { useUserInfoStore, type UserInfo } from "@app/stores/userInfo";
import { aiModelSecretKey, useUserSettingsStore, type AiModel } from "@app/stores/userSettings";
import { freshCore, startAiStandin, startCloudStandin, userRecord, type AiStandin, type CloudStandin } from "@features/testing/standins";
import { recordToasts, type RecordedToast } from "@features/testing/toasts";
import { getProviderOptions } from "@features/ai/providers";
import { AiModelSettings, balanceText } from "./AiModelSettings";
import { missingFields, repairAiModels, type AiModelForm } from "./aiModels";
import { filterProviderOptions } from "./ProviderPicker";
import { modelIdsOf } from "./ModelPicker";

// Answers of the stand-ins take longer on a busy machine.
configure({ asyncUtilTimeout: 10_000 });

let ai: AiStandin;
let cloud: CloudStandin;
let shell: FakeShell;
let toasts: RecordedToast[];
const KEY = "sk-standin-1";

beforeAll(async () => {
  ai = await startAiStandin({ keys: [KEY] });
  cloud = await startCloudStandin();
});
afterAll(async () => {
  await ai.close();
  await cloud.close();
});

beforeEach(async () => {
  ai.reset();
  cloud.reset();
  shell = await freshCore({ cloudUrl: cloud.url });
  toasts = recordToasts();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const own = (id: string, extra: Partial<AiModel> = {}): AiModel => ({
  id,
  name: `Model ${id}`,
  provider: "openai-compatible",
  apiKey: KEY,
  model: "stand-in-small",
  baseUrl: ai.url,
  ...extra,
});
const settings = () => useUserSettingsStore.getState();
const form = (f: Partial<AiModelForm>): AiModelForm => ({ name: "N", provider: "deepseek", apiKey: "k", model: "m", baseUrl: "", ...f });

describe("model records", () => {
  it("the first showing appends the hosted model and makes it the default", () => {
    render(<AiModelSettings />);
    expect(settings().aiModels.map((m) => m.id)).toEqual(["zentrove-star"]);
    expect(settings().aiModels[0].baseUrl).toBe(`${cloud.url}/api/v1`);
    expect(settings().defaultModelId).toBe("zentrove-star");
    expect(screen.getByTestId("ai-model-list-toggle").textContent).toContain("Model List (1)");
    expect(screen.getByTestId("ai-model-list-toggle").textContent).toContain("Default Model: Zentrove Star");
  });

  it.each<[string, string | null, string]>([
    ["a default naming a removed record", "1700000000001", "zentrove-star"],
    ["a null default", null, "zentrove-star"],
    ["a default naming an own record", "1700000000000", "1700000000000"],
  ])("repair: %s", (_name, defaultModelId, expected) => {
    useUserSettingsStore.setState({ aiModels: [own("1700000000000")], defaultModelId });
    repairAiModels();
    expect(settings().defaultModelId).toBe(expected);
    expect(settings().aiModels.map((m) => m.id)).toEqual(["1700000000000", "zentrove-star"]);
  });

  it.each<[string, Partial<AiModelForm>, string[]]>([
    ["a complete catalogue model", {}, []],
    ["blank name, key and model", { name: "  ", apiKey: " ", model: "" }, ["name", "apiKey", "model"]],
    ["no provider", { provider: "" }, ["provider"]],
    ["openai-compatible without a base URL", { provider: "openai-compatible", baseUrl: " " }, ["baseUrl"]],
    ["openai-response with a base URL", { provider: "openai-response", baseUrl: "https://x/v1" }, []],
    ["a catalogue provider needs no base URL", { provider: "deepseek", baseUrl: "" }, []],
  ])("required fields: %s", (_name, f, missing) => expect(missingFields(form(f))).toEqual(missing));

  it("provider search matches label or id, ignoring case; model ids come from `data`", () => {
    const options = getProviderOptions((k) => (k === "settings.ai.openaiCompatible" ? "OpenAI Compatible" : k));
    expect(filterProviderOptions(options, "RESPONSE").map((o) => o.value)).toEqual(["openai-response"]);
    expect(filterProviderOptions(options, "openai-comp").map((o) => o.value)).toEqual(["openai-compatible"]);
    expect(filterProviderOptions(options, "no such provider")).toEqual([]);
    expect(modelIdsOf({ data: [{ id: "a" }, { id: "b" }] })).toEqual(["a", "b"]);
    expect(() => modelIdsOf({ models: [] })).toThrow();
    expect(() => modelIdsOf([{ id: "a" }])).toThrow();
  });
});

// The provider list draws some two hundred entries, slow in the test DOM on a busy machine.
describe("the model dialog", { timeout: 60_000 }, () => {
  const openAdd = () => {
    render(<AiModelSettings />);
    fireEvent.click(screen.getByRole("button", { name: "Add Model" }));
    return screen.getByTestId("ai-model-dialog");
  };
  const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
  const chooseProvider = async (search: string, id: string) => {
    fireEvent.click(screen.getByTestId("provider-picker"));
    fireEvent.change(await screen.findByPlaceholderText("Search provider..."), { target: { value: search } });
    fireEvent.click(await screen.findByTestId(`provider-option-${id}`));
  };

  it("adds an openai-compatible model against the stand-in: marks, the model list, the key in the credential store only", async () => {
    openAdd();
    type("Model Name", "Local model");
    await chooseProvider("compatible", "openai-compatible");
    expect((screen.getByLabelText("Base URL") as HTMLInputElement).disabled).toBe(false);
    type("API Key", KEY);
    fireEvent.click(screen.getByTestId("ai-model-save"));
    // The base URL and the model are missing: marked, nothing stored, the dialog stays.
    expect(screen.getByLabelText("Base URL").getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByTestId("model-picker").className).toContain("border-destructive");
    expect(screen.getByLabelText("Model Name").getAttribute("aria-invalid")).toBeNull();
    expect(settings().aiModels).toHaveLength(1);

    type("Base URL", ai.url);
    await waitFor(() => expect(screen.getByTestId("model-picker")).toBeTruthy());
    expect(ai.lastRequest).toMatchObject({ method: "GET", path: "/models" });
    expect(ai.lastRequest!.headers.authorization).toBe(`Bearer ${KEY}`);
    expect(screen.getByLabelText("Base URL").getAttribute("aria-invalid")).toBeNull(); // the mark follows the field
    fireEvent.click(screen.getByTestId("model-picker"));
    fireEvent.change(await screen.findByPlaceholderText("Search model..."), { target: { value: "LARGE" } });
    expect(screen.queryByTestId("model-option-stand-in-small")).toBeNull();
    fireEvent.click(screen.getByTestId("model-option-stand-in-large"));
    expect(screen.getByTestId("model-picker").textContent).toBe("stand-in-large");
    fireEvent.click(screen.getByTestId("ai-model-save"));

    await waitFor(() => expect(screen.queryByTestId("ai-model-dialog")).toBeNull());
    const added = settings().aiModels[1];
    expect(added).toMatchObject({ name: "Local model", provider: "openai-compatible", apiKey: KEY, model: "stand-in-large", baseUrl: ai.url });
    expect(added.id).toMatch(/^\d{13}$/);
    await secretWritesSettled();
    expect(shell.secrets.get(aiModelSecretKey(added.id))).toBe(KEY);
    expect(localStorage.getItem("user-settings")).not.toContain(KEY);
    expect(localStorage.getItem("user-settings")).toContain("Local model");
  });

  it("a provider refusing the key turns the model field into free text, and it still saves", async () => {
    openAdd();
    type("Model Name", "Typed");
    await chooseProvider("compatible", "openai-compatible");
    type("Base URL", ai.url);
    type("API Key", "sk-wrong");
    const field = await screen.findByTestId("model-picker-input");
    expect(field.getAttribute("placeholder")).toBe("Unable to fetch model list, please enter manually");
    fireEvent.change(field, { target: { value: "typed-model" } });
    fireEvent.click(screen.getByTestId("ai-model-save"));
    await waitFor(() => expect(settings().aiModels.at(-1)).toMatchObject({ model: "typed-model", apiKey: "sk-wrong" }));
  });

  it("a catalogue provider brings its base URL and locks the field; choosing a provider again resets the field", async () => {
    openAdd();
    await chooseProvider("DeepSeek", "deepseek");
    const base = screen.getByLabelText("Base URL") as HTMLInputElement;
    expect(base.disabled).toBe(true);
    expect(base.value).toMatch(/^https:\/\//);
    expect(screen.getByTestId("provider-picker").textContent).toContain("DeepSeek");
    await chooseProvider("compatible", "openai-compatible");
    type("Base URL", ai.url);
    await chooseProvider("compatible", "openai-compatible");
    expect((screen.getByLabelText("Base URL") as HTMLInputElement).value).toBe("");
  });

  it("saving with the hosted marker as key stores nothing and keeps the dialog", async () => {
    openAdd();
    type("Model Name", "Sneaky");
    await chooseProvider("deepseek", "deepseek");
    type("API Key", "zentrove");
    // No list can be fetched from outside here: the field turns to free text.
    fireEvent.change(await screen.findByTestId("model-picker-input", {}, { timeout: 10000 }), { target: { value: "m" } });
    fireEvent.click(screen.getByTestId("ai-model-save"));
    expect(settings().aiModels).toHaveLength(1);
    expect(screen.getByTestId("ai-model-dialog")).toBeTruthy();
    expect(toasts).toEqual([]);
  });

  it("edit keeps an unlisted model id; choosing the chosen model clears it and Save marks it", async () => {
    useUserSettingsStore.setState({ aiModels: [own("1700000000000", { model: "retired-model" })], defaultModelId: null });
    render(<AiModelSettings />);
    fireEvent.click(screen.getByTestId("ai-model-list-toggle"));
    fireEvent.click(screen.getByTestId("ai-model-edit-1700000000000"));
    expect(screen.getByRole("heading", { name: "Edit Model" })).toBeTruthy();
    await waitFor(() => expect(screen.getByTestId("model-picker").textContent).toBe("retired-model"));
    fireEvent.click(screen.getByTestId("model-picker"));
    fireEvent.click(await screen.findByTestId("model-option-stand-in-small"));
    fireEvent.click(screen.getByTestId("model-picker"));
    fireEvent.click(await screen.findByTestId("model-option-stand-in-small"));
    expect(screen.getByTestId("model-picker").textContent).toBe("Select Model");
    fireEvent.click(screen.getByTestId("ai-model-save"));
    expect(screen.getByTestId("model-picker").className).toContain("border-destructive");
    expect(settings().aiModels[0].model).toBe("retired-model");
  });

  it("copy opens Add Model with the name suffix and saves a second record; delete of the default restores the hosted one", async () => {
    useUserSettingsStore.setState({ aiModels: [own("1700000000000", { name: "My AI Model" })], defaultModelId: "1700000000000" });
    render(<AiModelSettings />);
    fireEvent.click(screen.getByTestId("ai-model-list-toggle"));
    expect(screen.queryByTestId("ai-hosted-box")).toBeNull();
    fireEvent.click(screen.getByTestId("ai-model-copy-1700000000000"));
    expect(screen.getByRole("heading", { name: "Add Model" })).toBeTruthy();
    expect((screen.getByLabelText("Model Name") as HTMLInputElement).value).toBe("My AI Model (Copy)");
    await waitFor(() => expect(screen.getByTestId("model-picker").textContent).toBe("stand-in-small"));
    fireEvent.click(screen.getByTestId("ai-model-save"));
    await waitFor(() => expect(settings().aiModels).toHaveLength(3));
    const copy = settings().aiModels[2];
    expect(copy.id).not.toBe("1700000000000");
    expect(copy.name).toBe("My AI Model (Copy)");

    const hostedRow = within(screen.getByTestId("ai-model-row-zentrove-star"));
    expect(hostedRow.getByRole("radio")).toBeTruthy();
    expect(hostedRow.queryAllByRole("button")).toHaveLength(0); // no copy, edit or delete
    fireEvent.click(screen.getByTestId("ai-model-delete-1700000000000"));
    expect(settings().aiModels.map((m) => m.id)).toEqual(["zentrove-star", copy.id]);
    expect(settings().defaultModelId).toBe("zentrove-star");
    expect(screen.getByTestId("ai-hosted-box")).toBeTruthy();
  });
});

describe("the hosted model's balance", () => {
  it.each([
    [12.5, "12.50"],
    [0, "0.00"],
    [undefined, "—"],
    ["n/a", "—"],
  ])("balance %j reads %j", (star, text) => expect(balanceText(star)).toBe(text));

  it("signed out: the login prompt; signed in: the balance, refreshed when shown", async () => {
    render(<AiModelSettings />);
    expect(screen.getByText("Log in to view your star balance and use the built-in hosted model.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Log in to Zentrove" }));
    await waitFor(() => expect(shell.opened).toHaveLength(1));
    cleanup();

    const bea = cloud.addToken("tok-bea", userRecord("Bea", { star: 42 }));
    shell.secrets.set("token", "tok-bea");
    useUserInfoStore.setState({ userInfo: { ...(bea as UserInfo), star: 1 }, sessionState: "valid" });
    render(<AiModelSettings />);
    await waitFor(() => expect(screen.getByTestId("ai-star-balance").textContent).toContain("42.00"));
    expect(cloud.requests.filter((r) => r.path === "/api/user")).toHaveLength(1);
  });

  it("a refused refresh says the login expired and shows Re-login", async () => {
    const bea = cloud.addToken("tok-bea", userRecord("Bea"));
    shell.secrets.set("token", "tok-revoked");
    useUserInfoStore.setState({ userInfo: bea as UserInfo, sessionState: "valid" });
    render(<AiModelSettings />);
    await waitFor(() => expect(screen.getByRole("button", { name: "Re-login" })).toBeTruthy());
    expect(screen.getByText(/Your session has expired. Log in again/)).toBeTruthy();
    expect(toasts).toEqual([["error", "Login expired, please login again"]]);
    expect(useUserInfoStore.getState().sessionState).toBe("expired");
    const asked = cloud.requests.length;
    act(() => useUserSettingsStore.getState().setDefaultModelId("zentrove-star"));
    expect(cloud.requests.length).toBe(asked); // no refresh while expired
  });
});
