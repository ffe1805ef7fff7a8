import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { markTestBuild } from "@app/shell/testBuild";
import { cloudServiceBaseUrl, cloudWebAppBaseUrl, endpointOverrideStorageKey, overrideServiceEndpoints, webAppBaseUrl } from "./endpoints";

const standIn = "http://127.0.0.1:4555";
const unmark = () => delete (window as { __ZENTROVE_TEST_BUILD__?: boolean }).__ZENTROVE_TEST_BUILD__;

describe("the web-storage override of the service addresses", () => {
  let built: string[];

  beforeEach(() => {
    unmark();
    localStorage.clear();
    overrideServiceEndpoints({});
    built = [cloudServiceBaseUrl(), cloudWebAppBaseUrl(), webAppBaseUrl()];
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
  });

  afterEach(() => {
    unmark();
    localStorage.clear();
    vi.restoreAllMocks();
  });

  it("is not read by the shipped program", () => {
    localStorage.setItem(endpointOverrideStorageKey, JSON.stringify({ cloudServiceBaseUrl: standIn, cloudWebAppBaseUrl: standIn, webAppBaseUrl: standIn }));
    expect([cloudServiceBaseUrl(), cloudWebAppBaseUrl(), webAppBaseUrl()]).toEqual(built);
    expect(built.every((url) => url.startsWith("https://"))).toBe(true);
  });

  it("points a test build at loopback stand-ins only", () => {
    markTestBuild();
    localStorage.setItem(endpointOverrideStorageKey, JSON.stringify({ cloudServiceBaseUrl: `${standIn}/`, webAppBaseUrl: "https://elsewhere.example" }));
    expect(cloudServiceBaseUrl()).toBe(standIn);
    expect(webAppBaseUrl()).toBe(built[2]);
    expect(cloudWebAppBaseUrl()).toBe(built[1]);
  });

  it("leaves the in-memory override of the tests as it was", () => {
    overrideServiceEndpoints({ cloudServiceBaseUrl: standIn });
    expect(cloudServiceBaseUrl()).toBe(standIn);
    overrideServiceEndpoints({});
    expect(cloudServiceBaseUrl()).toBe(built[0]);
  });
});
