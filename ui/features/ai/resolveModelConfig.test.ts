import { beforeEach, describe, expect, it } from "vitest";
import type { AiModel } from "@app/stores/userSettings";
import { useUserSettingsStore } from "@app/stores/userSettings";
import type { FakeShell } from "@app/shell/fake/FakeShell";
import { freshCore } from "@features/testing/standins";
import { getDefaultModel, hostedModelEntry, isHostedModel, isHostedProvider } from "./hostedModel";
import { resolveModelConfig } from "./resolveModelConfig";

const CLOUD = "http://127.0.0.1:7001";
let shell: FakeShell;
beforeEach(async () => {
  shell = await freshCore({ cloudUrl: CLOUD });
});

const record = (extra: Partial<AiModel>): AiModel => ({ id: "1700000000000", name: "Mine", provider: "deepseek", apiKey: "sk-1", model: "m", baseUrl: "https://api.deepseek.com", ...extra });

describe("model resolution", () => {
  it("recognises the hosted model by id, provider or key", () => {
    expect(isHostedProvider("zentrove", "x")).toBe(true);
    expect(isHostedProvider("openai", "zentrove")).toBe(true);
    expect(isHostedProvider("openai", "sk")).toBe(false);
    expect(isHostedModel({ id: "zentrove-star", provider: "openai", apiKey: "sk" })).toBe(true);
    expect(hostedModelEntry()).toEqual({ id: "zentrove-star", name: "Zentrove Star", provider: "zentrove", apiKey: "zentrove", model: "ZentroveStar", baseUrl: `${CLOUD}/api/v1` });
  });

  it.each([
    ["no models, no default", [], null, "zentrove-star"],
    ["a default naming no entry", [record({})], "gone", "zentrove-star"],
    ["a default naming an entry", [record({ id: "a" }), record({ id: "b" })], "b", "b"],
  ])("getDefaultModel with %s", (_name, aiModels, defaultModelId, id) => {
    useUserSettingsStore.setState({ aiModels, defaultModelId });
    expect(getDefaultModel().id).toBe(id);
  });

  it("the hosted model without a session token fails at once, sending nothing", async () => {
    await expect(resolveModelConfig(getDefaultModel())).rejects.toThrow("Please log in to your Zentrove account, or configure your own AI API Key in settings");
    expect(shell.calls.some((c) => c.command.startsWith("plugin:http"))).toBe(false);
  });

  it.each([
    ["the hosted default, signed in", () => hostedModelEntry(), { apiKey: "tok", model: "ZentroveStar", baseUrl: `${CLOUD}/api/v1`, protocol: "legacy", isZentrove: true }],
    ["a stored hosted entry with empty fields", () => ({ ...hostedModelEntry(), model: "", baseUrl: "" }), { apiKey: "tok", model: "ZentroveStar", baseUrl: `${CLOUD}/api/v1`, protocol: "legacy", isZentrove: true }],
    ["a stored hosted entry keeps its base URL", { ...hostedModelEntry(), baseUrl: "https://old.example/api/v1" }, { baseUrl: "https://old.example/api/v1", isZentrove: true }],
    ["a Responses record", record({ provider: "openai-response", baseUrl: "https://r.example/v1" }), { apiKey: "sk-1", model: "m", baseUrl: "https://r.example/v1", protocol: "new", isZentrove: false }],
    ["a catalogue record", record({}), { apiKey: "sk-1", baseUrl: "https://api.deepseek.com", protocol: "legacy", isZentrove: false }],
    ["a catalogue record without base URL", record({ provider: "anthropic", baseUrl: "" }), { baseUrl: "", protocol: "legacy" }],
  ])("%s", async (_name, model, expected) => {
    shell.secrets.set("token", "tok");
    const given = typeof model === "function" ? model() : model;
    expect(await resolveModelConfig(given as AiModel)).toMatchObject(expected);
  });

  it("reads the settings at each run", async () => {
    useUserSettingsStore.setState({ aiModels: [record({ id: "a", model: "first" })], defaultModelId: "a" });
    expect((await resolveModelConfig(getDefaultModel())).model).toBe("first");
    useUserSettingsStore.getState().updateAiModel("a", { model: "second" });
    expect((await resolveModelConfig(getDefaultModel())).model).toBe("second");
  });
});
