import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useUserInfoStore } from "@app/stores/userInfo";
import { useUserSettingsStore } from "@app/stores/userSettings";
import type { FakeShell } from "@app/shell/fake/FakeShell";
import { freshCore, httpCalls, readAll, startAiStandin, startCloudStandin, userRecord, type AiStandin, type CloudStandin } from "@features/testing/standins";
import { fetchModelList, streamCompletion } from "./streamClient";
import { getDefaultModel } from "./hostedModel";
import { resolveModelConfig } from "./resolveModelConfig";
import { CsvNodeStreamParser, type NodeStreamEvent } from "./CsvNodeStreamParser";

let ai: AiStandin;
let cloud: CloudStandin;
let shell: FakeShell;
beforeAll(async () => {
  ai = await startAiStandin({ keys: ["sk-good"] });
  cloud = await startCloudStandin({ tokens: { "tok-ann": userRecord("Ann") } });
});
afterAll(async () => {
  await ai.close();
  await cloud.close();
});
beforeEach(async () => {
  ai.reset();
  cloud.reset();
  shell = await freshCore({ cloudUrl: cloud.url });
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

const legacy = (extra = {}) => ({ apiKey: "sk-good", model: "stand-in-small", baseUrl: `${ai.url}/v1`, ...extra });
const text = (items: { content: string }[]) => items.map((i) => i.content).join("");

describe("chat completions", () => {
  it("sends the exact request and streams content, reasoning, usage and the end mark", async () => {
    ai.configure({ reasoning: ["Hmm", " so"], answer: "1,null,A\n2,1,B", usage: true });
    const items = await readAll(streamCompletion("Expand it", legacy()));
    const req = ai.lastRequest!;
    expect(req.path).toBe("/v1/chat/completions");
    expect(req.body).toBe('{"model":"stand-in-small","messages":[{"role":"user","content":"Expand it"}],"stream":true}');
    expect(req.headers).toMatchObject({ authorization: "Bearer sk-good", "content-type": "application/json", accept: "text/event-stream" });
    expect(items.slice(0, 2).map((i) => i.reasoningContent)).toEqual(["Hmm", " so"]);
    expect(items.at(-1)).toEqual({ content: "\n" });
    expect(items.at(-2)).toEqual({ content: "", reasoningContent: "" }); // the usage chunk
    expect(text(items)).toBe("1,null,A\n2,1,B\n");
  });

  it.each(["\r\n", "\r"] as const)("reads events framed with %j", async (lineEnding) => {
    ai.configure({ lineEnding, answer: "x,null,Y\n" });
    expect(text(await readAll(streamCompletion("p", legacy())))).toBe("x,null,Y\n\n");
  });

  it("takes reasoning from `reasoning` too", async () => {
    ai.configure({ reasoning: ["R"], reasoningField: "reasoning" });
    const [first] = await readAll(streamCompletion("p", legacy()));
    expect(first.reasoningContent).toBe("R");
  });

  it("logs and skips an event without choices, and goes on", async () => {
    ai.configure({ answer: "abcdef", chunkSize: 3, inject: [{ at: 1, data: '{"error":{"message":"overloaded"}}' }, { at: 2, data: "not json" }] });
    const items = await readAll(streamCompletion("p", legacy()));
    expect(text(items)).toBe("abcdef\n");
    await vi.waitFor(() => expect(shell.log.filter((l) => l.message.startsWith("Error parsing response: "))).toHaveLength(2));
    expect(shell.log[0].message).toContain(' | data: {"error":{"message":"overloaded"}}');
  });

  it("keeps a trailing slash of the base URL", async () => {
    await readAll(streamCompletion("p", legacy({ baseUrl: `${ai.url}/v1/` })));
    expect(ai.lastRequest!.path).toBe("/v1//chat/completions");
  });

  it("goes through the proxy while the switch is on", async () => {
    useUserSettingsStore.setState({ proxyEnabled: true, proxy: "" });
    await readAll(streamCompletion("p", legacy()));
    await fetchModelList(`${ai.url}/v1`, "sk-good");
    expect(httpCalls(shell).map((c) => c.proxy)).toEqual([{ all: "" }, { all: "" }]);
  });

  it("a broken connection fails the stream after the items that came", async () => {
    ai.configure({ answer: "abcdefghi", chunkSize: 3, breakAfter: 2 });
    const reader = streamCompletion("p", legacy()).getReader();
    expect((await reader.read()).value).toEqual({ content: "abc", reasoningContent: "" });
    expect((await reader.read()).value).toEqual({ content: "def", reasoningContent: "" });
    await expect(reader.read()).rejects.toBeDefined();
    await vi.waitFor(() => expect(shell.log.some((l) => l.message.startsWith("streamRequest onerror: "))).toBe(true));
  });

  it("a cancel ends the stream and stops the request", async () => {
    ai.configure({ answer: "a".repeat(40), chunkSize: 1, delayMs: 20 });
    const abort = new AbortController();
    const reader = streamCompletion("p", legacy({ signal: abort.signal })).getReader();
    await reader.read();
    abort.abort();
    const rest = [];
    for (let s = await reader.read(); !s.done; s = await reader.read()) rest.push(s.value);
    expect(rest.length).toBeLessThan(5);
    await vi.waitFor(() => expect(shell.calls.some((c) => c.command === "plugin:http|fetch_cancel")).toBe(true));
  });
});

describe("Responses protocol", () => {
  it("sends its body and streams only the text deltas, without an end mark", async () => {
    ai.configure({ answer: "1,null,A\n2,1,B", chunkSize: 5 });
    const items = await readAll(streamCompletion("Go", legacy({ protocol: "new" })));
    expect(ai.lastRequest!.path).toBe("/v1/responses");
    expect(ai.lastRequest!.body).toBe(
      '{"model":"stand-in-small","input":[{"role":"user","content":"Go"}],"stream":true,"store":false,"text":{"verbosity":"medium"},"include":["reasoning.encrypted_content"]}',
    );
    expect(text(items)).toBe("1,null,A\n2,1,B");
    expect(items.every((i) => i.reasoningContent === undefined)).toBe(true);
  });
});

describe("failure statuses", () => {
  it.each([
    ["hosted 402", true, { status: 402 }, "Insufficient Zentrove star balance. Please recharge, or configure your own AI API Key in settings", "unknown"],
    ["hosted 401", true, { status: 401 }, "Please log in to your Zentrove account, or configure your own AI API Key in settings", "expired"],
    ["hosted 403", true, { status: 403 }, "Please log in to your Zentrove account, or configure your own AI API Key in settings", "expired"],
    ["own model 402: the body", false, { status: 402, errorBody: '{"error":"pay"}' }, '{"error":"pay"}', "unknown"],
    ["500, empty body: the status text", false, { status: 500, statusText: "Internal Server Error" }, "Internal Server Error", "unknown"],
  ])("%s", async (_name, isZentrove, script, message, session) => {
    ai.configure(script);
    await expect(readAll(streamCompletion("p", legacy({ isZentrove })))).rejects.toThrow(message);
    expect(useUserInfoStore.getState().sessionState).toBe(session);
    await vi.waitFor(() => expect(shell.log.some((l) => l.message === `streamRequest onerror: ${message}`)).toBe(true));
  });

  it("a wrong key reaches the reader as the provider's error body", async () => {
    await expect(readAll(streamCompletion("p", legacy({ apiKey: "sk-bad" })))).rejects.toThrow("Incorrect API key provided");
  });

  it("an address outside the client's scope fails with the client's error", async () => {
    await expect(readAll(streamCompletion("p", legacy({ baseUrl: "http://example.com/v1" })))).rejects.toMatch("url not allowed");
    await expect(readAll(streamCompletion("p", legacy({ baseUrl: "" })))).rejects.toBeDefined();
  });
});

describe("the CSV parser reading a streamed answer", () => {
  const events = (list: NodeStreamEvent[]) => list.map((e) => (e.type === "addChild" ? e.payload.topic : e.type === "thinking" ? `~${e.payload.content}` : e.type));

  it.each([
    ["reasoning, then lines with CR LF and a last line without line feed", { reasoning: ["Hm", "m"], answer: "1,null,A\r\n2,1,B, and C\n\nx\n3,2,Last", chunkSize: 5 }],
    ["two lines in one-character items, usage chunk", { answer: "7,null,Slow start\n8,7,Then more\n", chunkSize: 1, usage: true }],
  ])("gives the same events as a piped parser: %s", async (_name, script) => {
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    ai.configure(script);
    const piped = events(await readAll(streamCompletion("p", legacy()).pipeThrough(new CsvNodeStreamParser())));
    const direct = events(await readAll(new CsvNodeStreamParser().readFrom(streamCompletion("p", legacy()))));
    expect(direct).toEqual(piped);
    expect(direct.length).toBeGreaterThan(1);
  });

  it("a broken connection fails the events after every node that came before it", async () => {
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    ai.configure({ answer: "1,null,A\n2,null,B\n3,null,C\n", chunkSize: 9, breakAfter: 2 });
    const reader = new CsvNodeStreamParser().readFrom(streamCompletion("p", legacy())).getReader();
    // Read only once the failure has come: the nodes made before it are still there.
    await vi.waitFor(() => expect(shell.log.some((l) => l.message.startsWith("streamRequest onerror: "))).toBe(true));
    expect((await reader.read()).value).toMatchObject({ payload: { topic: "A" } });
    expect((await reader.read()).value).toMatchObject({ payload: { topic: "B" } });
    await expect(reader.read()).rejects.toBeDefined();
  });

  it("a cancel of the events stops the request", async () => {
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    ai.configure({ answer: "1,null,A\n".repeat(40), chunkSize: 9, delayMs: 20 });
    const reader = new CsvNodeStreamParser().readFrom(streamCompletion("p", legacy())).getReader();
    await reader.read();
    await reader.cancel("left the page");
    await vi.waitFor(() => expect(shell.calls.some((c) => c.command === "plugin:http|fetch_cancel")).toBe(true));
    expect((await reader.read()).done).toBe(true);
  });
});

describe("the hosted model end to end", () => {
  it("resolves with the session token and streams nodes through the CSV parser", async () => {
    shell.secrets.set("token", "tok-ann");
    cloud.chat.answer = "1,null,Alpha\n2,1,Beta";
    const config = await resolveModelConfig(getDefaultModel());
    const events = await readAll(streamCompletion("p", config).pipeThrough(new CsvNodeStreamParser("Root")));
    expect(cloud.lastRequest).toMatchObject({ method: "POST", path: "/api/v1/chat/completions" });
    expect(cloud.lastRequest!.headers.authorization).toBe("Bearer tok-ann");
    expect(JSON.parse(cloud.lastRequest!.body).model).toBe("ZentroveStar");
    expect(events.map((e) => (e.type === "addChild" ? e.payload.topic : e.type))).toEqual(["Alpha", "Beta"]);
  });
});

describe("model list", () => {
  it("GETs /models with the key and leaves the answer to the caller", async () => {
    const res = await fetchModelList(`${ai.url}/v1`, "sk-good");
    expect(ai.lastRequest).toMatchObject({ method: "GET", path: "/v1/models" });
    expect(ai.lastRequest!.headers.authorization).toBe("Bearer sk-good");
    expect(((await res.json()) as { data: { id: string }[] }).data.map((m) => m.id)).toEqual(["stand-in-small", "stand-in-large"]);
    expect((await fetchModelList(`${ai.url}/v1`, "bad")).status).toBe(401);
  });
});
