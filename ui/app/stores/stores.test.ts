import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeShell } from "@app/shell/fake/FakeShell";

// Each test loads the stores afresh, as a page load does, after seeding web storage.
async function load(seed: Record<string, unknown> = {}, secrets: Record<string, string> = {}) {
  vi.resetModules();
  localStorage.clear();
  for (const [k, v] of Object.entries(seed)) localStorage.setItem(k, typeof v === "string" ? v : JSON.stringify(v));
  const { installFakeShell } = await import("@app/shell/fake/FakeShell");
  const shell: FakeShell = installFakeShell({ secrets });
  const stores = await import("./index");
  const { secretWritesSettled } = await import("./secrets");
  return { shell, ...stores, settled: secretWritesSettled };
}

const record = (key: string) => JSON.parse(localStorage.getItem(key)!);

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

describe("userSettingsStore", () => {
  it("lays stored fields over the defaults one by one", async () => {
    const models = [{ id: "m1", name: "Mine", provider: "openai", model: "gpt", baseUrl: "" }];
    const { useUserSettingsStore } = await load({ "user-settings": { state: { language: "de", aiModels: models, watermarkEnabled: false }, version: 0 } });
    const s = useUserSettingsStore.getState();
    expect(s.language).toBe("de");
    expect(s.s3Region).toBe("us-east-1");
    expect(s.watermarkEnabled).toBe(false);
    expect(s.aiModels).toEqual(models);
    expect(s.openaiModel).toBe("gpt-3.5-turbo");
  });

  it.each([
    ["not JSON", "{oops"],
    ["another version", JSON.stringify({ state: { language: "ja" }, version: 3 })],
    ["without a version", JSON.stringify({ state: { language: "ja" } })],
    ["of a text version", JSON.stringify({ state: { language: "ja" }, version: "0" })],
  ])("ignores a record that is %s", async (_name, raw) => {
    const { useUserSettingsStore } = await load({ "user-settings": raw });
    expect(useUserSettingsStore.getState().language).toBe("");
    useUserSettingsStore.getState().setProxy("http://127.0.0.1:8080");
    expect(record("user-settings")).toMatchObject({ version: 0, state: { language: "", proxy: "http://127.0.0.1:8080" } });
  });

  // Per field: a sound stored value, then values of the wrong type or shape.
  const wrongText = [5, null, true, {}, ["de"]];
  const wrongFlag = ["false", 0, 1, null, {}, []];
  const goodModel = { id: "m1", name: "Mine", provider: "openai", model: "gpt", baseUrl: "" };
  const kinds: Record<string, [unknown, unknown[]]> = {
    text: ["stored text", wrongText],
    flag: [false, wrongFlag],
    aiModels: [[goodModel], [{}, null, [null], "abc", 5]],
    defaultModelId: ["m1", [5, false, {}, []]],
  };
  const kindOf = (key: string, fallback: unknown) =>
    key === "aiModels" || key === "defaultModelId" ? key : typeof fallback === "boolean" ? "flag" : "text";

  it("reads every stored field by its type: a wrong one keeps its default, the rest of the record stays, the record is written back sound", async () => {
    const { defaultUserSettings } = await import("./userSettings");
    const cases = Object.entries(defaultUserSettings).flatMap(([key, fallback]) => {
      const [good, wrong] = kinds[kindOf(key, fallback)];
      // A flag whose default is false is stored true, so the taken value differs from the default.
      const sound = good === false && fallback === false ? true : good;
      return [[key, sound, sound] as const, ...wrong.map((bad) => [key, bad, fallback] as const)];
    });
    expect(cases.length).toBeGreaterThan(Object.keys(defaultUserSettings).length * 4);
    for (const [key, storedValue, expected] of cases) {
      const other = key === "proxy" ? "s3Prefix" : "proxy";
      const { useUserSettingsStore } = await load({ "user-settings": { state: { [key]: storedValue, [other]: "kept" }, version: 0 } });
      const s = useUserSettingsStore.getState() as unknown as Record<string, unknown>;
      expect([key, s[key]]).toEqual([key, expected]);
      expect(s[other]).toBe("kept");
      const state = record("user-settings").state;
      expect(state[other]).toBe("kept");
      // A secret is never written back, whatever it was; every other field is written back sound.
      if (!["s3SecretKey", "geminiKey", "openaiKey"].includes(key) && storedValue !== expected) expect([key, state[key]]).toEqual([key, expected]);
    }
  });

  it.each([
    ["a list of good and bad models keeps the good ones in order", [null, { id: "a", name: "A", provider: "p", model: "x" }, "abc", { id: 7, name: "B", provider: "p", model: "y" }, { id: "c", name: "C", provider: "p", model: "z", baseUrl: 3 }, { id: "d", name: "D", provider: "p", model: "w", baseUrl: "https://d" }], ["a", "d"]],
    ["a model without its name is dropped", [{ id: "a", provider: "p", model: "x" }], []],
  ])("aiModels: %s", async (_name, models, ids) => {
    const { useUserSettingsStore } = await load({ "user-settings": { state: { aiModels: models, language: "de" }, version: 0 } });
    expect(useUserSettingsStore.getState().aiModels.map((m) => m.id)).toEqual(ids);
    expect(record("user-settings").state.aiModels.map((m: { id: string }) => m.id)).toEqual(ids);
    expect(useUserSettingsStore.getState().language).toBe("de");
  });

  it("leaves a sound record as it is, and writes nothing at start", async () => {
    const raw = JSON.stringify({ state: { language: "de", aiModels: [goodModel], defaultModelId: null, stray: 1 }, version: 0 });
    const { useUserSettingsStore } = await load({ "user-settings": raw });
    expect(localStorage.getItem("user-settings")).toBe(raw);
    expect(useUserSettingsStore.getState().aiModels).toEqual([goodModel]);
  });

  it("keeps its defaults when the stored state is not a record, and writes them back", async () => {
    const { useUserSettingsStore } = await load({ "user-settings": { state: ["de"], version: 0 } });
    expect(useUserSettingsStore.getState().language).toBe("");
    expect(record("user-settings").state).toMatchObject({ language: "", s3Region: "us-east-1", aiModels: [] });
  });

  it("takes only data fields from a record: actions and unknown keys stay the store's own", async () => {
    const { useUserSettingsStore } = await load({
      "user-settings": { state: { language: "fr", setLanguage: "not a function", addAiModel: null, stray: 1 }, version: 0 },
    });
    const s = useUserSettingsStore.getState();
    expect(s.language).toBe("fr");
    expect(typeof s.setLanguage).toBe("function");
    expect(typeof s.addAiModel).toBe("function");
    expect("stray" in s).toBe(false);
    s.setLanguage("de");
    expect(useUserSettingsStore.getState().language).toBe("de");
  });

  it("keeps secrets out of web storage and in the credential store", async () => {
    const { useUserSettingsStore, shell, settled } = await load();
    const s = useUserSettingsStore.getState();
    s.setS3SecretKey("s3-secret");
    s.setGeminiKey("g-secret");
    s.addAiModel({ id: "m1", name: "A", provider: "openai", apiKey: "sk-1", model: "x", baseUrl: "" });
    await settled();
    const stored = localStorage.getItem("user-settings")!;
    for (const secret of ["s3-secret", "g-secret", "sk-1"]) expect(stored).not.toContain(secret);
    expect(record("user-settings").state.aiModels).toEqual([{ id: "m1", name: "A", provider: "openai", model: "x", baseUrl: "" }]);
    expect(Object.fromEntries(shell.secrets)).toEqual({ s3SecretKey: "s3-secret", geminiKey: "g-secret", "aiModelApiKey:m1": "sk-1" });

    s.updateAiModel("m1", { apiKey: "sk-2" });
    useUserSettingsStore.getState().setGeminiKey("");
    await settled();
    expect(shell.secrets.get("aiModelApiKey:m1")).toBe("sk-2");
    expect(shell.secrets.has("geminiKey")).toBe(false);
    useUserSettingsStore.getState().deleteAiModel("m1");
    await settled();
    expect(shell.secrets.has("aiModelApiKey:m1")).toBe(false);
  });

  it("reads the secrets back at start and moves secrets of an older record into the credential store", async () => {
    const legacy = { state: { s3SecretKey: "old-secret", aiModels: [{ id: "m1", name: "A", provider: "p", apiKey: "sk-old", model: "", baseUrl: "" }] }, version: 0 };
    const { useUserSettingsStore, loadSecretSettings, shell } = await load({ "user-settings": legacy }, { openaiKey: "o-key" });
    await loadSecretSettings();
    const s = useUserSettingsStore.getState();
    expect(s.s3SecretKey).toBe("old-secret");
    expect(s.openaiKey).toBe("o-key");
    expect(s.aiModels[0].apiKey).toBe("sk-old");
    expect(shell.secrets.get("s3SecretKey")).toBe("old-secret");
    expect(shell.secrets.get("aiModelApiKey:m1")).toBe("sk-old");
    const stored = localStorage.getItem("user-settings")!;
    expect(stored).not.toContain("old-secret");
    expect(stored).not.toContain("sk-old");
  });

  it("keeps an older record's secrets in it while the credential store refuses them, and moves them once it accepts", async () => {
    const legacy = {
      state: { s3SecretKey: "old-secret", language: "de", aiModels: [{ id: "m1", name: "A", provider: "p", apiKey: "sk-old", model: "", baseUrl: "" }] },
      version: 0,
    };
    const { useUserSettingsStore, loadSecretSettings, shell, settled } = await load({ "user-settings": legacy });
    const toast = await import("@app/start/toast");
    vi.spyOn(toast, "toastError").mockImplementation(() => 0);
    let refuse = true;
    shell.register("set_secret", (args) => {
      if (refuse) throw new Error("The Secret Service is not available");
      shell.secrets.set(String(args.key), String(args.value));
      return null;
    });
    await loadSecretSettings();
    expect(useUserSettingsStore.getState().s3SecretKey).toBe("old-secret");
    expect(useUserSettingsStore.getState().aiModels[0].apiKey).toBe("sk-old");
    useUserSettingsStore.getState().setLanguage("fr"); // any change rewrites the record
    expect(record("user-settings").state).toMatchObject({ language: "fr", s3SecretKey: "old-secret", aiModels: [{ apiKey: "sk-old" }] });

    refuse = false;
    useUserSettingsStore.getState().setS3SecretKey("old-secret");
    useUserSettingsStore.getState().updateAiModel("m1", { apiKey: "sk-old" });
    await settled();
    useUserSettingsStore.getState().setLanguage("de");
    const stored = localStorage.getItem("user-settings")!;
    expect(stored).not.toContain("old-secret");
    expect(stored).not.toContain("sk-old");
    expect(shell.secrets.get("s3SecretKey")).toBe("old-secret");
  });

  it("deletes models, resetting the default only when it was that model, and ignores unknown ids", async () => {
    const { useUserSettingsStore } = await load();
    const s = useUserSettingsStore.getState();
    s.addAiModel({ id: "a", name: "A", provider: "p", apiKey: "", model: "", baseUrl: "" });
    s.addAiModel({ id: "b", name: "B", provider: "p", apiKey: "", model: "", baseUrl: "" });
    s.setDefaultModelId("a");
    s.updateAiModel("zzz", { name: "nope" });
    expect(useUserSettingsStore.getState().aiModels.map((m) => m.name)).toEqual(["A", "B"]);
    useUserSettingsStore.getState().deleteAiModel("b");
    expect(useUserSettingsStore.getState().defaultModelId).toBe("a");
    useUserSettingsStore.getState().deleteAiModel("a");
    expect(useUserSettingsStore.getState().defaultModelId).toBeNull();
  });
});

describe("secret writes", () => {
  it("tell the user when the credential store refuses a write", async () => {
    const { useUserSettingsStore, shell, settled } = await load();
    const toast = await import("@app/start/toast");
    const shown = vi.spyOn(toast, "toastError").mockImplementation(() => 0);
    shell.register("set_secret", () => {
      throw new Error("The Secret Service is not available");
    });
    useUserSettingsStore.getState().setOpenaiKey("sk");
    await settled();
    expect(shown).toHaveBeenCalledWith("The Secret Service is not available");
    expect(localStorage.getItem("user-settings")).not.toContain("sk");
  });
});

describe("editorStateStore", () => {
  it("stores only its three flags, which survive a restart", async () => {
    let { useEditorStateStore } = await load();
    const s = useEditorStateStore.getState();
    s.toggleUseMiniMap();
    s.setNodeMenuCollapsed(true);
    s.setHasSeenShortcutsDialog(true);
    s.setIsUnsaved(true);
    s.setSearchOpen(true);
    expect(record("zentrove-editor-state")).toEqual({ state: { nodeMenuCollapsed: true, useMiniMap: true, hasSeenShortcutsDialog: true }, version: 0 });
    const saved = localStorage.getItem("zentrove-editor-state")!;
    ({ useEditorStateStore } = await load({ "zentrove-editor-state": saved }));
    const after = useEditorStateStore.getState();
    expect([after.useMiniMap, after.nodeMenuCollapsed, after.hasSeenShortcutsDialog]).toEqual([true, true, true]);
    expect([after.isUnsaved, after.searchOpen]).toEqual([false, false]);
  });

  it.each([["yes"], [1], [null], [{}]])("reads a stored flag of the wrong type (%j) as its default and keeps the others", async (bad) => {
    const { useEditorStateStore } = await load({ "zentrove-editor-state": { state: { useMiniMap: bad, hasSeenShortcutsDialog: true, isUnsaved: true }, version: 0 } });
    const s = useEditorStateStore.getState();
    expect([s.useMiniMap, s.hasSeenShortcutsDialog, s.isUnsaved]).toEqual([false, true, false]);
    expect(record("zentrove-editor-state").state).toEqual({ nodeMenuCollapsed: false, useMiniMap: false, hasSeenShortcutsDialog: true });
  });

  it("writes web storage only when a stored flag changes, and again when the record was replaced", async () => {
    const { useEditorStateStore } = await load();
    const writes = vi.spyOn(localStorage, "setItem");
    const ownWrites = () => writes.mock.calls.filter(([key]) => key === "zentrove-editor-state").length;
    const s = useEditorStateStore.getState();
    s.setIsUnsaved(true);
    s.setCurrentNodes([{ id: "a", topic: "a" }]);
    s.setHistoryDepth(1, 0);
    const first = ownWrites();
    s.setIsUnsaved(false);
    s.setCurrentNodes([]);
    expect(ownWrites()).toBe(first);
    s.toggleUseMiniMap();
    expect(ownWrites()).toBe(first + 1);
    expect(record("zentrove-editor-state").state.useMiniMap).toBe(true);
    localStorage.setItem("zentrove-editor-state", "{}");
    s.setIsUnsaved(true);
    expect(record("zentrove-editor-state").state.useMiniMap).toBe(true);
    writes.mockRestore();
  });

  it("counts every ask to show the search bar, also while it is shown; hiding it is no ask", async () => {
    const { useEditorStateStore } = await load();
    const s = useEditorStateStore.getState();
    const asks = () => useEditorStateStore.getState().searchFocusRequest;
    const seen: [boolean, number][] = [];
    for (const step of [() => s.setSearchOpen(true), () => s.setSearchOpen(true), () => s.toggleSearchOpen(), () => s.toggleSearchOpen(), () => s.setSearchOpen(false)]) {
      step();
      seen.push([useEditorStateStore.getState().searchOpen, asks()]);
    }
    expect(seen).toEqual([
      [true, 1],
      [true, 2],
      [false, 2],
      [true, 3],
      [false, 3],
    ]);
  });

  it.each([
    [[{ id: "a", topic: "a" }], "a"],
    [[{ id: "a", topic: "a" }, { id: "b", topic: "b" }], null],
    [[], null],
  ])("setCurrentNodes(%j) makes the current node %j", async (nodes, current) => {
    const { useEditorStateStore } = await load();
    useEditorStateStore.getState().setCurrentNodes(nodes);
    expect(useEditorStateStore.getState().currentNode?.id ?? null).toBe(current);
  });

  it("waitForEditor resolves at once when ready, waits for both flags, and times out", async () => {
    const { useEditorStateStore, waitForEditor } = await load();
    const engine = { name: "engine" } as never;
    const waiting = waitForEditor(1000);
    useEditorStateStore.getState().setZti(engine);
    await Promise.resolve();
    useEditorStateStore.getState().setIsZtiReady(true);
    await expect(waiting).resolves.toBe(engine);
    await expect(waitForEditor()).resolves.toBe(engine);
    useEditorStateStore.getState().setIsZtiReady(false);
    vi.useFakeTimers();
    const late = waitForEditor();
    vi.advanceTimersByTime(10000);
    await expect(late).rejects.toThrow("Timeout waiting for mindmap editor to be ready");
    vi.useRealTimers();
  });
});

describe("userInfoStore", () => {
  it("stores the user record only and clears the session with the login token", async () => {
    const { useUserInfoStore, shell } = await load({}, { token: "tok" });
    const info = { _id: "u1", providerAccountId: "p", provider: "github", email: "a@b.c", image: "", name: "Ann", star: 3 };
    useUserInfoStore.getState().setUserInfo(info);
    useUserInfoStore.getState().setSessionState("valid");
    expect(record("user-info")).toEqual({ state: { userInfo: info }, version: 0 });
    useUserInfoStore.getState().clearSession();
    await vi.waitFor(() => expect(shell.secrets.has("token")).toBe(false));
    expect(record("user-info").state.userInfo).toEqual({ _id: "", providerAccountId: "", provider: "", email: "", image: "", name: "" });
    expect(useUserInfoStore.getState().sessionState).toBe("unknown");
  });
  it.each([
    ["not a record", "Ann", { _id: "", providerAccountId: "", provider: "", email: "", image: "", name: "" }],
    ["a record with a field of the wrong type", { _id: "u1", providerAccountId: "p", provider: "github", email: "a@b.c", image: "", name: 5, star: 3 }, { _id: "u1", providerAccountId: "p", provider: "github", email: "a@b.c", image: "", name: "", star: 3 }],
    ["a record without a field", { _id: "u1", providerAccountId: "p", provider: "github", email: "a@b.c", name: "Ann" }, { _id: "u1", providerAccountId: "p", provider: "github", email: "a@b.c", image: "", name: "Ann" }],
  ])("reads a stored user record that is %s field by field and writes it back", async (_name, stored, expected) => {
    const { useUserInfoStore } = await load({ "user-info": { state: { userInfo: stored }, version: 0 } });
    expect(useUserInfoStore.getState().userInfo).toEqual(expected);
    expect(record("user-info").state.userInfo).toEqual(expected);
  });
});

describe("searchResultsStore", () => {
  it("replaces and appends results without storing them", async () => {
    const { useSearchResultsStore } = await load();
    const r = (id: string) => ({ id, content: { nodeData: { id, topic: id } }, createdAt: 0, updatedAt: 0 });
    useSearchResultsStore.getState().setSearchMap([r("a")]);
    useSearchResultsStore.getState().appendSearchMap(r("b"));
    expect(useSearchResultsStore.getState().searchMapList.map((m) => m.id)).toEqual(["a", "b"]);
    expect(Object.keys(localStorage)).not.toContain("search-results");
  });
});
