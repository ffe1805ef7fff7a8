import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "@app/start/toast";
import { useUserInfoStore } from "@app/stores/userInfo";
import type { FakeShell } from "@app/shell/fake/FakeShell";
import { freshCore, startCloudStandin, userRecord, type CloudStandin } from "@features/testing/standins";
import { acceptLoginToken, handleDeepLinks, startLogin } from "./login";

let cloud: CloudStandin;
let shell: FakeShell;
const ann = userRecord("Ann");
const bob = userRecord("Bob");

beforeAll(async () => {
  cloud = await startCloudStandin({ tokens: { "tok-ann": ann, "tok-bob": bob } });
});
afterAll(() => cloud.close());
beforeEach(async () => {
  cloud.reset();
  shell = await freshCore({ cloudUrl: cloud.url });
  vi.spyOn(toast, "success");
  vi.spyOn(toast, "error");
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

const successes = () => vi.mocked(toast.success).mock.calls.map((c) => c[0]);
const windowCalls = () => shell.calls.filter((c) => c.command.startsWith("plugin:window|")).map((c) => c.command);
const userLookups = () => cloud.requests.filter((r) => r.path === "/api/user").length;

describe("login roads", () => {
  it("a login deep link stores the token, loads the user and greets once", async () => {
    await handleDeepLinks(["zentrove://login?token=tok-ann"]);
    expect(shell.secrets.get("token")).toBe("tok-ann");
    expect(useUserInfoStore.getState()).toMatchObject({ userInfo: ann, sessionState: "valid" });
    expect(windowCalls()).toEqual(["plugin:window|unminimize", "plugin:window|show", "plugin:window|set_focus"]);
    expect(successes()).toEqual(["Login Success"]);
    expect(localStorage.getItem("user-info")).not.toContain("tok-ann");
  });

  it("the same token by the link and by the login event: two lookups, one greeting", async () => {
    await handleDeepLinks(["zentrove://login?token=tok-ann"]);
    await acceptLoginToken("tok-ann");
    expect(userLookups()).toBe(2);
    expect(successes()).toEqual(["Login Success"]);
  });

  it("a new token while signed in as someone else replaces the token and the user", async () => {
    shell.secrets.set("token", "tok-ann");
    useUserInfoStore.setState({ userInfo: ann });
    await acceptLoginToken("tok-bob");
    expect(shell.secrets.get("token")).toBe("tok-bob");
    expect(useUserInfoStore.getState().userInfo).toEqual(bob);
    expect(successes()).toEqual(["Login Success"]);
  });

  it.each([
    ["signed out", null, "unknown"],
    ["signed in as someone else", "tok-ann", "valid"],
  ] as const)("a token the service rejects, %s: the login failed toast, the token not kept, the session as before", async (_name, stored, state) => {
    if (stored) shell.secrets.set("token", stored);
    useUserInfoStore.setState({ userInfo: stored ? ann : useUserInfoStore.getState().userInfo, sessionState: state });
    const before = useUserInfoStore.getState().userInfo;
    await acceptLoginToken("tok-unknown");
    expect(shell.secrets.get("token") ?? null).toBe(stored);
    expect(useUserInfoStore.getState()).toMatchObject({ userInfo: before, sessionState: state });
    expect(successes()).toEqual([]);
    expect(vi.mocked(toast.error).mock.calls.map((c) => c[0])).toEqual(["Login failed: the cloud service did not accept this sign-in. Please log in again."]);
  });

  it.each([
    ["other links only", ["zentrove://open?id=1", "https://example.com"]],
    ["an empty token", ["zentrove://login?token="]],
    ["no token parameter", ["zentrove://login"]],
  ])("%s: the window comes forward and nothing else", async (_name, urls) => {
    await handleDeepLinks(urls);
    expect(windowCalls()).toHaveLength(3);
    expect(shell.secrets.has("token")).toBe(false);
    expect(cloud.requests).toHaveLength(0);
  });

  it("an empty list does nothing; a failing window call is ignored", async () => {
    await handleDeepLinks([]);
    await handleDeepLinks(null);
    expect(windowCalls()).toEqual([]);
    shell.register("plugin:window|unminimize", () => {
      throw new Error("no window");
    });
    await handleDeepLinks(["zentrove://login?token=tok-ann"]);
    expect(shell.secrets.get("token")).toBe("tok-ann");
  });

  it("startLogin opens the desktop login page; a failing opener is only logged", async () => {
    const opened: unknown[] = [];
    shell.register("plugin:opener|open_url", (a) => opened.push(a.url));
    await startLogin();
    expect(opened).toEqual([`${cloud.url}/oauth/authme/login?type=desktop`]);
    shell.register("plugin:opener|open_url", () => {
      throw new Error("no browser");
    });
    await expect(startLogin()).resolves.toBeUndefined();
    expect(vi.mocked(console.error).mock.calls.some((c) => c[0] === "Login error:")).toBe(true);
  });

  it("the token never reaches the console or the log", async () => {
    await handleDeepLinks(["zentrove://login?token=tok-ann"]);
    await acceptLoginToken("tok-unknown");
    const printed = JSON.stringify(vi.mocked(console.error).mock.calls.map((c) => c.map(String)));
    expect(printed).not.toContain("tok-");
    expect(JSON.stringify(shell.log)).not.toContain("tok-");
  });
});
