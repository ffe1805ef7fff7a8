import { describe, expect, it } from "vitest";
import { cloudWebAddress, publicMapFetcher, registerPublicMapFetcher } from "@app/io/cloudImport";
import { feature } from "./index";
import { fetchPublicMap } from "./cloudApi";
import { cloudWebAppBaseUrl } from "./endpoints";

describe("cloud feature set-up", () => {
  it("lends the import dialog its public-map fetch and the web address", async () => {
    registerPublicMapFetcher(null);
    await expect(publicMapFetcher()("abc")).rejects.toThrow("not available");
    feature.setup?.();
    expect(publicMapFetcher()).toBe(fetchPublicMap);
    expect(cloudWebAddress()).toBe(cloudWebAppBaseUrl().replace(/\/+$/, ""));
  });
});
