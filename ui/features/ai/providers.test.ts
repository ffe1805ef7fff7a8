import { describe, expect, it } from "vitest";
import { getProviderOptions, providerBaseUrl, providerBaseUrls, providerCatalogue, OPENAI_API_BASE_URL } from "./providers";

describe("provider catalogue", () => {
  it("holds 213 providers with unique ids, sorted by name ignoring case", () => {
    expect(providerCatalogue).toHaveLength(213);
    expect(new Set(providerCatalogue.map((p) => p.id)).size).toBe(213);
    for (let i = 1; i < providerCatalogue.length; i++) {
      const [a, b] = [providerCatalogue[i - 1].name.toLowerCase(), providerCatalogue[i].name.toLowerCase()];
      expect(a.localeCompare(b), `${a} before ${b}`).toBeLessThanOrEqual(0);
    }
    const ids = providerCatalogue.map((p) => p.id);
    expect(ids.slice(0, 9)).toEqual(["302ai", "abacus", "abliteration-ai", "above", "agentrouter", "agnes", "ai-router", "aiand", "aihubmix"]);
    expect(ids.slice(-3)).toEqual(["zenmux", "zhipuai", "zhipuai-coding-plan"]);
    expect(ids[ids.indexOf("vultr") + 1]).toMatch(/^[a-z0-9-]+\.[a-z]+$/);
    for (const id of ids) expect(id).toMatch(/^[a-z0-9-]+(\.[a-z]+)?$/);
    expect(ids).not.toContain("openai-compatible");
    expect(ids).not.toContain("openai-response");
    expect(ids).not.toContain("zentrove");
  });

  it("has base URLs for 198, placeholders in 5, four on this machine, https elsewhere", () => {
    const without = providerCatalogue.filter((p) => !p.api).map((p) => p.id);
    expect(without.sort()).toEqual(
      ["amazon-bedrock", "anthropic", "azure", "azure-cognitive-services", "cloudflare-ai-gateway", "cohere", "gitlab", "qvac", "salad-cloud", "sap-ai-core", "v0", "vercel", "google-vertex", "google-vertex-anthropic", "watsonx"].sort(),
    );
    const placeholders = providerCatalogue.filter((p) => p.api?.includes("${")).map((p) => p.id);
    expect(placeholders).toEqual(["cloudflare-workers-ai", "databricks", "infomaniak", "neon", "snowflake-cortex"]);
    const local = providerCatalogue.filter((p) => p.api?.startsWith("http://")).map((p) => [p.id, p.api]);
    expect(local).toEqual([
      ["atomic-chat", "http://127.0.0.1:1337/v1"],
      ["lmstudio", "http://127.0.0.1:1234/v1"],
      ["lynkr", "http://127.0.0.1:8081/v1"],
      ["privatemode-ai", "http://localhost:8080/v1"],
    ]);
    for (const p of providerCatalogue) {
      if (p.api && p.id !== "neon" && !p.api.startsWith("http://")) expect(p.api.startsWith("https://"), p.id).toBe(true);
    }
  });

  it("offers 215 options, the two built-in kinds first, labels translated", () => {
    const options = getProviderOptions((key) => (key === "settings.ai.openaiCompatible" ? "OpenAI Kompatibel" : key));
    expect(options).toHaveLength(215);
    expect(options.slice(0, 3)).toEqual([
      { value: "openai-compatible", label: "OpenAI Kompatibel" },
      { value: "openai-response", label: "OpenAI Kompatibel (Response)" },
      { value: "302ai", label: "302.AI" },
    ]);
    expect(options.find((o) => o.value === "anthropic")?.label).toBe("Anthropic");
    expect(options.some((o) => o.value === "zentrove")).toBe(false);
  });

  it("maps providers to the base URL a new record starts with", () => {
    expect(providerBaseUrls["openai-compatible"]).toBe("");
    expect(providerBaseUrls["openai-response"]).toBe(OPENAI_API_BASE_URL);
    expect(providerBaseUrls["openai"]).toBe(OPENAI_API_BASE_URL);
    expect(providerBaseUrls.zentrove).toMatch(/\/api\/v1$/);
    expect(providerBaseUrl("lmstudio")).toBe("http://127.0.0.1:1234/v1");
    expect(providerBaseUrl("anthropic")).toBe("");
    expect(providerBaseUrl("constructor")).toBe("");
    expect(Object.keys(providerBaseUrls)).toHaveLength(3 + 198);
  });
});
