// Sharing in Chromium on the in-page fake core against the cloud stand-in on loopback: the exact
// bodies the share dialog publishes and overwrites with, the link it copies, the report of a cloud
// id that could not be written, and the share viewer's Save locally with its failed write.

import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startCloudStandin, userRecord } from "../../../tests/standins/cloud/server.mjs";
import { APPDATA, exists, go, idOf, inShell, mapRecord, node, openCardMenu, pagesHarnessPerFile, markToasts, pickEntry, quietStorage, readText, waitToast, where } from "./harness.mjs";

const h = pagesHarnessPerFile();
const WEB = "http://127.0.0.1:9/web";
let cloud;
before(async () => {
  cloud = await startCloudStandin();
  cloud.addToken("tok", userRecord("Ada"));
});
after(async () => {
  await cloud?.close();
});

const at = (id) => Number(id.split("-")[0]);
const [PLAIN, SOURCED, UNNAMED, PICTURED, FAILING, TAGGED] = [1, 2, 3, 4, 5, 6].map(idOf);
const LOCAL = `local-image:${PICTURED}/p.png`;
const WEB_IMAGE = { url: "https://example.org/a.png", width: 1, height: 1 };
const records = {
  [PLAIN]: mapRecord(PLAIN, at(PLAIN), node("r", "Trip", [node("a", "Train", [], { tags: ["go"] }), node("b", "Hotel")])),
  [SOURCED]: mapRecord(SOURCED, at(SOURCED), node("r", "From the web"), { source: "web" }),
  [UNNAMED]: mapRecord(UNNAMED, at(UNNAMED), node("r", "")),
  [PICTURED]: mapRecord(PICTURED, at(PICTURED), node("r", "Pictures", [node("c", "Online", [], { image: WEB_IMAGE })], { image: { url: LOCAL, width: 10, height: 10 } })),
  [FAILING]: mapRecord(FAILING, at(FAILING), node("r", "Unlucky")),
  [TAGGED]: mapRecord(TAGGED, at(TAGGED), node("r", "Tagged", [node("t", "Leaf", [], { tags: ["shared"] })])),
};
const files = Object.fromEntries(Object.entries(records).map(([id, r]) => [`maps/${id}`, r]));

/** Opens a page whose cloud requests reach the stand-in. */
async function openCloudPage(path) {
  const endpoints = JSON.stringify({ cloudServiceBaseUrl: cloud.url, cloudWebAppBaseUrl: WEB });
  // The stand-in answers no cross-origin checks; the core's client, which the fake stands in for, makes none.
  const prepare = (page) =>
    page.route(`${cloud.url}/**`, async (route) => {
      if (route.request().method() === "OPTIONS") {
        return route.fulfill({ status: 204, headers: { "access-control-allow-origin": "*", "access-control-allow-methods": "GET, POST, PATCH, DELETE", "access-control-allow-headers": "*" } });
      }
      const answer = await route.fetch();
      await route.fulfill({ response: answer, headers: { ...answer.headers(), "access-control-allow-origin": "*" } });
    });
  const opened = await h.openAt(path, { files, fake: { http: true, secrets: { token: "tok" } }, storage: { ...quietStorage, "zentrove-service-endpoints": endpoints }, prepare });
  return opened;
}

/** The body of the stand-in's requests of `method`, parsed, with the member order kept. */
const bodies = (method) => cloud.requests.filter((r) => r.method === method).map((r) => ({ path: r.path, auth: r.headers.authorization, body: JSON.parse(r.body) }));

/** Shares the card of `id` from the library: menu, Share, confirm; waits for Copy Link. */
async function share(page, id) {
  await openCardMenu(page, id);
  await pickEntry(page, "Share");
  const dialog = page.getByTestId("share-dialog");
  await dialog.waitFor();
  const description = await dialog.getByTestId("share-description").textContent();
  await dialog.getByTestId("share-confirm").click();
  await dialog.getByTestId("share-copy-link").waitFor();
  return { dialog, description };
}

describe("share dialog", () => {
  let page, errors;
  before(async () => {
    ({ page, errors } = await openCloudPage("/maps"));
  });
  after(async () => {
    assert.deepEqual(errors, []);
    await page?.close();
  });
  beforeEach(async () => {
    cloud.reset();
    await markToasts(page);
  });

  // map, the body published: the root topic as name, the map without local images, its source, public
  const published = [
    ["a plain map", PLAIN, { name: "Trip", content: records[PLAIN].content, public: true }],
    ["a map with a source", SOURCED, { name: "From the web", content: records[SOURCED].content, source: "web", public: true }],
    ["a map with an empty root topic", UNNAMED, { name: "", content: records[UNNAMED].content, public: true }],
    [
      "a map with a local and an online picture",
      PICTURED,
      { name: "Pictures", content: { ...records[PICTURED].content, nodeData: { id: "r", topic: "Pictures", children: [{ id: "c", topic: "Online", image: WEB_IMAGE }] } }, public: true },
    ],
  ];

  for (const [what, id, body] of published) {
    test(`${what}: the first share posts ${JSON.stringify(Object.keys(body))}, the second overwrites the same copy`, async () => {
      await go(page, "/maps");
      await page.locator(`[data-map-id="${id}"]`).waitFor();
      const first = await share(page, id);
      assert.match(first.description, /^You are about to share this mind map to Zentrove Cloud\. After sharing/);
      await waitToast(page, "Mind map uploaded");
      const [post] = bodies("POST");
      assert.deepEqual(bodies("POST").length, 1);
      assert.equal(post.path, "/api/map");
      assert.equal(post.auth, "Bearer tok");
      assert.deepEqual(post.body, body);
      assert.deepEqual(Object.keys(post.body), Object.keys(body));
      const cloudId = [...cloud.maps.keys()].at(-1);
      const stored = JSON.parse(await readText(page, `maps/${id}`));
      assert.deepEqual(stored, { ...records[id], cloudId }, "the file gains the cloud id and keeps its save time and pictures");

      await first.dialog.getByTestId("share-copy-link").click();
      await first.dialog.waitFor({ state: "detached" });
      await waitToast(page, "Link copied to clipboard");
      assert.equal(await inShell(page, (shell) => shell.clipboard), `${WEB}/share/${cloudId}`);

      // The list reloaded: the card's record carries the id, and sharing again overwrites that copy.
      const again = await share(page, id);
      assert.match(again.description, /^This mind map has already been uploaded\. This operation will overwrite the cloud content\./);
      await waitToast(page, "Mind map updated");
      assert.deepEqual(bodies("PATCH"), [{ path: `/api/map/${cloudId}`, auth: "Bearer tok", body }]);
      assert.equal(bodies("POST").length, 1);
      await again.dialog.getByRole("button", { name: "Cancel" }).click();
      await again.dialog.waitFor({ state: "detached" });
    });
  }

  test("a cloud id that cannot be written is reported, and the dialog still hands out the new link", async () => {
    await go(page, "/maps");
    await page.locator(`[data-map-id="${FAILING}"]`).waitFor();
    await inShell(page, (shell, id) => shell.failNext("plugin:fs|write_file", id, "disk full"), FAILING);
    const { dialog } = await share(page, FAILING);
    await waitToast(page, "Mind map uploaded");
    const report = await waitToast(page, "An error occurred");
    assert.match(report, /disk full/);
    const cloudId = [...cloud.maps.keys()].at(-1);
    assert.equal(JSON.parse(await readText(page, `maps/${FAILING}`)).cloudId, undefined);
    // The dialog's record keeps the id: it now speaks of overwriting, and its link is the new copy's.
    assert.match(await dialog.getByTestId("share-description").textContent(), /already been uploaded/);
    await dialog.getByTestId("share-copy-link").click();
    await waitToast(page, "Link copied to clipboard");
    assert.equal(await inShell(page, (shell) => shell.clipboard), `${WEB}/share/${cloudId}`);
  });

  test("from a tag view: the same body, the file gains the id, and a second share overwrites that copy", async () => {
    await go(page, "/tags?tag=shared");
    await page.locator(`[data-map-id="${TAGGED}"]`).waitFor();
    const first = await share(page, TAGGED);
    await waitToast(page, "Mind map uploaded");
    const body = { name: "Tagged", content: records[TAGGED].content, public: true };
    assert.deepEqual(bodies("POST").map((r) => r.body), [body]);
    const cloudId = [...cloud.maps.keys()].at(-1);
    assert.equal(JSON.parse(await readText(page, `maps/${TAGGED}`)).cloudId, cloudId);
    await first.dialog.getByRole("button", { name: "Cancel" }).click();
    await first.dialog.waitFor({ state: "detached" });
    // The tag view reloads nothing; its card's record took the id all the same.
    const again = await share(page, TAGGED);
    assert.match(again.description, /already been uploaded/);
    await waitToast(page, "Mind map updated");
    assert.deepEqual(bodies("PATCH"), [{ path: `/api/map/${cloudId}`, auth: "Bearer tok", body }]);
    await again.dialog.getByRole("button", { name: "Cancel" }).click();
    await again.dialog.waitFor({ state: "detached" });
  });

  test("the Zentrove Cloud button opens the web application and leaves the dialog open; a failure says so", async () => {
    await go(page, "/maps");
    await openCardMenu(page, FAILING);
    await pickEntry(page, "Share");
    const dialog = page.getByTestId("share-dialog");
    await dialog.getByRole("button", { name: "Zentrove Cloud" }).click();
    await page.waitForFunction((url) => window.__zentroveFakeShell.opened.some((o) => o.kind === "url" && o.target === url), WEB);
    await inShell(page, (shell) => shell.register("plugin:opener|open_url", () => { throw new Error("no browser"); }));
    await dialog.getByRole("button", { name: "Zentrove Cloud" }).click();
    await waitToast(page, "Failed to open link");
    assert.equal(await dialog.isVisible(), true);
    assert.equal(bodies("POST").length + bodies("PATCH").length, 0);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  test("a rejected session publishes nothing and leaves the file as it was", async () => {
    await go(page, "/maps");
    await page.locator(`[data-map-id="${FAILING}"]`).waitFor();
    cloud.failNext({ status: 401, path: "/api/map" });
    await openCardMenu(page, FAILING);
    await pickEntry(page, "Share");
    const dialog = page.getByTestId("share-dialog");
    await dialog.getByTestId("share-confirm").click();
    await waitToast(page, "Login expired");
    // Back to idle: the user may try again.
    await page.waitForFunction(() => !document.querySelector('[data-testid="share-confirm"]')?.disabled);
    assert.equal(await dialog.getByTestId("share-copy-link").count(), 0);
    assert.equal(JSON.parse(await readText(page, `maps/${FAILING}`)).cloudId, undefined);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
  });
});

describe("share viewer", () => {
  let page, errors, cloudId;
  before(async () => {
    const answer = await fetch(`${cloud.url}/api/map`, {
      method: "POST",
      headers: { authorization: "Bearer tok", "content-type": "application/json" },
      body: JSON.stringify({ name: "Shared", content: { nodeData: { id: "r", topic: "Shared", children: [{ id: "k", topic: "Kept" }] }, arrows: [], summaries: [], direction: 2 }, source: "web", public: true }),
    });
    cloudId = (await answer.json()).data._id;
    ({ page, errors } = await openCloudPage(`/share?id=${cloudId}`));
  });
  after(async () => {
    assert.deepEqual(errors, []);
    await page?.close();
  });

  const viewerReady = () => page.locator('[data-testid="read-only-viewer"][data-ready="true"]').waitFor();
  const mapsNow = () => inShell(page, (shell, dir) => shell.fs.readDir(dir).map((e) => e.name).sort(), `${APPDATA}/maps`);

  test("a failed Save locally is reported, stores nothing and stays in the viewer", async () => {
    await viewerReady();
    const before = await mapsNow();
    await inShell(page, (shell) => shell.failNext("plugin:fs|write_file", "maps/", "disk full"));
    await page.getByTestId("viewer-save-locally").click();
    assert.match(await waitToast(page, "An error occurred"), /disk full/);
    assert.equal(await page.locator("[data-sonner-toast]", { hasText: "Saved locally" }).count(), 0);
    assert.equal(await where(page), `/share?id=${cloudId}`);
    assert.deepEqual(await mapsNow(), before);
    await page.waitForFunction(() => !document.querySelector('[data-testid="viewer-save-locally"]').disabled);
  });

  test("Save locally stores the shown map under a new id, without source or cloud id, and opens it in place of the viewer", async () => {
    const before = await mapsNow();
    await page.getByTestId("viewer-save-locally").click();
    await page.getByTestId("editor-page").waitFor();
    await waitToast(page, "Saved locally");
    const added = (await mapsNow()).filter((n) => !before.includes(n));
    assert.equal(added.length, 1);
    assert.equal(await where(page), `/edit?id=${added[0]}`);
    const saved = JSON.parse(await readText(page, `maps/${added[0]}`));
    assert.equal(saved.id, added[0]);
    assert.equal(saved.content.nodeData.topic, "Shared");
    assert.deepEqual(saved.content.nodeData.children.map((c) => c.topic), ["Kept"]);
    assert.equal("source" in saved || "cloudId" in saved, false);
    assert.equal(saved.createdAt, saved.updatedAt);
    assert.equal(await exists(page, `maps/${added[0]}`), true);
  });

  test("a cloud id the service does not know: its message, an empty map area, and no Save locally", async () => {
    await go(page, "/maps");
    await page.getByTestId("map-list-page").waitFor();
    await go(page, "/share?id=missing-id");
    await page.getByTestId("read-only-viewer").waitFor();
    await waitToast(page, "Map not found");
    assert.equal(await page.getByTestId("viewer-save-locally").isDisabled(), true);
    assert.equal(await page.locator("#map .zt-tpc").count(), 0);
    assert.equal(await page.getByTestId("read-only-viewer").getAttribute("data-ready"), "false");
  });
});
