import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "@app/start/toast";
import { setNavigator } from "@app/start/navigation";
import { useUserInfoStore } from "@app/stores/userInfo";
import type { FakeShell } from "@app/shell/fake/FakeShell";
import { freshCore, httpCalls, startCloudStandin, userRecord, type CloudStandin } from "@features/testing/standins";
import { ApiError, apiFetch } from "./apiFetch";
import { deleteAccount, fetchPublicMap, fetchUserInfo, updateCloudMap, uploadCloudMap } from "./cloudApi";
import type { MapFile } from "@app/library/types";

let cloud: CloudStandin;
let shell: FakeShell;
const ann = userRecord("Ann");

beforeAll(async () => {
  cloud = await startCloudStandin({ tokens: { "tok-ann": ann } });
});
afterAll(() => cloud.close());

beforeEach(async () => {
  cloud.reset();
  cloud.addToken("tok-ann", ann);
  shell = await freshCore({ cloudUrl: cloud.url });
  vi.spyOn(toast, "error");
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

const signIn = () => shell.secrets.set("token", "tok-ann");
const errorToasts = () => vi.mocked(toast.error).mock.calls;

describe("apiFetch headers", () => {
  it.each([
    ["no token stored", null, "Bearer null"],
    ["a stored token, read at the request", "tok-ann", "Bearer tok-ann"],
  ])("%s", async (_name, token, expected) => {
    if (token) shell.secrets.set("token", token);
    await apiFetch("/api/user").catch(() => undefined);
    const h = cloud.lastRequest!.headers;
    expect(h.authorization).toBe(expected);
    expect(h["content-type"]).toBe("application/json");
    expect(h.origin).toBe(cloud.url);
  });

  it("sends Content-Type on GET and DELETE and the method and body as given", async () => {
    signIn();
    await apiFetch("/api/map", { method: "POST", body: '{"name":"A","content":{"nodeData":{"id":"r","topic":"A"}}}' });
    expect(cloud.lastRequest).toMatchObject({ method: "POST", body: '{"name":"A","content":{"nodeData":{"id":"r","topic":"A"}}}' });
    await deleteAccount();
    expect(cloud.lastRequest).toMatchObject({ method: "DELETE", path: "/api/user" });
    expect(cloud.lastRequest!.headers["content-type"]).toBe("application/json");
  });

  it("goes through the user's proxy only while the switch is on", async () => {
    await apiFetch("/api/public/x").catch(() => undefined);
    const { useUserSettingsStore } = await import("@app/stores/userSettings");
    useUserSettingsStore.setState({ proxyEnabled: true, proxy: "" });
    await apiFetch("/api/public/x").catch(() => undefined);
    const [direct, proxied] = httpCalls(shell);
    expect(direct.proxy).toBeNull();
    expect(proxied.proxy).toEqual({ all: "" });
  });
});

describe("apiFetch failures", () => {
  it.each([
    ["message", { message: "Map too large" }, "Map too large"],
    ["error only", { error: "Quota exceeded" }, "Quota exceeded"],
    ["both: message wins", { message: "First", error: "Second" }, "First"],
    ["empty object", {}, "An error occurred"],
    ["empty message falls to error", { message: "", error: "Second" }, "Second"],
  ])("a JSON failure body with %s", async (_name, body, message) => {
    cloud.failNext({ status: 500, ...body });
    const error = await apiFetch("/api/user").catch((e) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ name: "ApiError", status: 500, message });
    expect(errorToasts()).toEqual([[message]]);
  });

  it.each([
    ["a body that is not JSON", { status: 502, nonJson: true }],
    ["an empty body", { status: 403, body: "" }],
    ["a JSON list", { status: 400, body: "[1]" }],
  ])("%s gives the general message", async (_name, fault) => {
    cloud.failNext(fault);
    const error = await apiFetch("/api/user").catch((e) => e);
    expect(error).toMatchObject({ status: fault.status, message: "An error occurred" });
    expect(errorToasts()).toEqual([["An error occurred"]]);
  });

  it("a 402 is an ordinary failure with the service's text", async () => {
    signIn();
    cloud.failNext({ status: 402, message: "Not enough stars" });
    await expect(apiFetch("/api/map", { method: "POST", body: "{}", force401: true })).rejects.toMatchObject({ status: 402, message: "Not enough stars" });
  });

  it.each([
    // token stored, force401, session after, toast shown
    [false, false, "unknown", false],
    [false, true, "unknown", true],
    [true, false, "expired", false],
    [true, true, "expired", true],
  ])("401 with a token stored %s and force401 %s", async (stored, force401, session, toasted) => {
    if (stored) shell.secrets.set("token", "revoked");
    const navigate = vi.fn();
    setNavigator(navigate);
    const error = await apiFetch("/api/user", { force401 }).catch((e) => e);
    expect(error).toMatchObject({ name: "ApiError", status: 401, message: "Unauthorized" });
    expect(useUserInfoStore.getState().sessionState).toBe(session);
    expect(shell.secrets.get("token")).toBe(stored ? "revoked" : undefined);
    if (!toasted) {
      expect(errorToasts()).toEqual([]);
      return;
    }
    expect(errorToasts()).toHaveLength(1);
    const [text, options] = errorToasts()[0];
    expect(text).toBe("Login expired, please login again");
    expect(options?.className).toBe("toast-unauthorized");
    expect(options?.action?.label).toBe("Login");
    options!.action!.onClick();
    expect(navigate).toHaveBeenCalledWith("/settings", undefined);
    setNavigator(null);
  });

  it("an unreachable service: network toast, a log record, the transport's failure", async () => {
    const gone = await startCloudStandin();
    await gone.close();
    shell = await freshCore({ cloudUrl: gone.url });
    shell.secrets.set("token", "tok-ann");
    const error = await apiFetch("/api/user").catch((e) => e);
    expect(error).not.toBeInstanceOf(ApiError);
    expect(typeof error).toBe("string");
    expect(errorToasts()).toEqual([["Network error, please check your connection"]]);
    await vi.waitFor(() => expect(shell.log).toHaveLength(1));
    expect(shell.log[0]).toMatchObject({ level: 5 });
    expect(shell.log[0].message.startsWith("Error: ")).toBe(true);
    expect(shell.log[0].message).not.toContain("tok-ann");
  });
});

describe("cloud operations", () => {
  const file = (): MapFile => ({
    id: "1700000000000-abcdef12",
    createdAt: 1,
    updatedAt: 2,
    source: "notes.docx",
    content: {
      nodeData: {
        id: "root",
        topic: "Trip",
        image: { url: "local-image:pic.png", width: 10, height: 10 },
        children: [
          { id: "a", topic: "Web", image: { url: "https://example.com/a.png", width: 1, height: 1 } },
          { id: "b", topic: "Asset", image: { url: "asset://localhost/%2Fdata%2Fimages%2Fx.png", width: 1, height: 1 } },
        ],
      },
      arrows: [{ id: "ar", label: "", from: "a", to: "b", delta1: { x: 0, y: 0 }, delta2: { x: 0, y: 0 } }],
      summaries: [],
      direction: 2,
    },
  }) as MapFile;

  it("fetchUserInfo answers the record and marks the session valid", async () => {
    signIn();
    useUserInfoStore.setState({ sessionState: "expired" });
    expect(await fetchUserInfo()).toEqual(ann);
    expect(useUserInfoStore.getState().sessionState).toBe("valid");
    expect(useUserInfoStore.getState().userInfo._id).toBe(""); // callers store it
  });

  it("publishes without local images, reads it back publicly, and updates it", async () => {
    signIn();
    const original = file();
    const created = await uploadCloudMap(original);
    const sent = JSON.parse(cloud.lastRequest!.body);
    expect(Object.keys(sent)).toEqual(["name", "content", "source", "public"]);
    expect(sent).toMatchObject({ name: "Trip", source: "notes.docx", public: true });
    expect(sent.content.nodeData.image).toBeUndefined();
    expect(sent.content.nodeData.children[0].image.url).toBe("https://example.com/a.png");
    expect(sent.content.nodeData.children[1].image).toBeUndefined();
    expect(sent.content.arrows).toHaveLength(1);
    expect(original.content.nodeData.image).toBeDefined(); // the input is not changed

    const pub = await fetchPublicMap(created._id);
    expect(pub.content?.nodeData.topic).toBe("Trip");

    const changed = file();
    changed.content.nodeData.topic = "Trip 2";
    delete changed.source;
    await updateCloudMap(created._id, changed);
    const patch = cloud.lastRequest!;
    expect(patch).toMatchObject({ method: "PATCH", path: `/api/map/${created._id}` });
    expect(Object.keys(JSON.parse(patch.body))).toEqual(["name", "content", "public"]);
    expect((await fetchPublicMap(created._id)).name).toBe("Trip 2");
  });

  it("publishing with a rejected token: expired session and the Login toast", async () => {
    shell.secrets.set("token", "revoked");
    await expect(uploadCloudMap(file())).rejects.toMatchObject({ status: 401 });
    expect(useUserInfoStore.getState().sessionState).toBe("expired");
    expect(errorToasts()[0][0]).toBe("Login expired, please login again");
  });

  it("a success answer that is not JSON fails the operation without a toast", async () => {
    signIn();
    cloud.failNext({ status: 200, nonJson: true });
    await expect(fetchUserInfo()).rejects.toBeInstanceOf(SyntaxError);
    expect(errorToasts()).toEqual([]);
    expect(useUserInfoStore.getState().sessionState).toBe("unknown");
  });
});
