import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { installFakeHttp } from "@app/shell/fake/http";
import type { FakeShell } from "@app/shell/fake/FakeShell";
import { DATA, mapFile, node, setupLibrary } from "@app/testing/libraryFixture";
import { initTranslations } from "@app/start/i18n";
import { ThemeProvider } from "@app/start/theme";
import { toast } from "@app/start/toast";
import { registerAction } from "@app/actions/registry";
import { useSearchResultsStore } from "@app/stores/searchResults";
import { useUserInfoStore, emptyUserInfo } from "@app/stores/userInfo";
import type { MapFile } from "@app/library/types";
import { overrideServiceEndpoints } from "@features/cloud/endpoints";
import { loopbackFetch, startCloudStandin, userRecord, type CloudStandin } from "@features/testing/standins";
import { pageFromQuery, pageItems, queryWithPage, toListEntry, NO_MAP_ERROR, type PageItem } from "./pagination";
import { cardMenuEntries, cardTarget } from "./cardMenu";
import { snapshotFileName, snapshotScale } from "./snapshots";
import { filterTags, withRecent } from "./tagLists";
import { publicMapLink, publishMap } from "./shareLink";
import { saveViewedMap } from "./saveLocally";
import { activeEntryPath, DashboardLayout } from "./DashboardLayout";
import { LibraryPage } from "./LibraryPage";
import { RecycleBinPage } from "./RecycleBinPage";
import { TagsPage } from "./TagsPage";
import { copyPlaintext } from "./MapCard";
import { requestReviewOnce, resetReviewRequest } from "./reviewRequest";
import { formatMapTime } from "@app/library/ids";

// Each drawing of a map card writes its save time once: the count of calls is the count of card drawings.
vi.mock("@app/library/ids", async (importOriginal) => {
  const actual = await importOriginal<typeof import("@app/library/ids")>();
  return { ...actual, formatMapTime: vi.fn(actual.formatMapTime) };
});

const shown = (items: PageItem[]) => items.map((i) => (i.kind === "page" ? String(i.page) : "…")).join(" ");

describe("page bar items", () => {
  it.each([
    [1, 10, "1 2 … 10"],
    [3, 10, "1 2 3 4 … 10"],
    [5, 10, "1 … 4 5 6 … 10"],
    [10, 10, "1 … 9 10"],
    [1, 2, "1 2"],
    [2, 2, "1 2"],
    [1, 1, "1"],
    [4, 5, "1 … 3 4 5"],
  ])("page %i of %i: %s", (page, pages, expected) => {
    expect(shown(pageItems(page, pages))).toBe(expected);
  });

  it.each([
    [null, 1],
    ["2", 2],
    ["0", 1],
    ["-3", 1],
    ["abc", 1],
    ["1.5", 1],
    ["", 1],
    ["1e3", 1],
  ])("the page query %j counts as %i", (value, page) => {
    expect(pageFromQuery(value)).toBe(page);
  });

  it("keeps other query parameters and drops page for page 1", () => {
    expect(queryWithPage(new URLSearchParams("tag=a&page=3"), 1)).toBe("?tag=a");
    expect(queryWithPage(new URLSearchParams("tag=a"), 4)).toBe("?tag=a&page=4");
    expect(queryWithPage(new URLSearchParams(""), 1)).toBe("");
  });
});

describe("cards", () => {
  it.each([
    ["map", "map", ["common.delete", "common.upload", "operation.copyPlaintext"]],
    ["map", "trash", ["common.restore", "common.deletePermanently"]],
    ["corrupt", "map", ["common.delete"]],
    ["corrupt", "trash", ["common.restore", "common.deletePermanently"]],
  ] as const)("a %s card in the %s list offers %j", (card, type, keys) => {
    expect(cardMenuEntries(card, type).map((e) => e.key)).toEqual(keys);
  });

  it("opens the editor or the viewer, with the tag encoded", () => {
    expect(cardTarget("map", "1-ab")).toBe("/edit?id=1-ab");
    expect(cardTarget("trash", "1-ab")).toBe("/trash?id=1-ab");
    expect(cardTarget("map", "1-ab", "my tag")).toBe("/edit?id=1-ab&tag=my%20tag");
    expect(cardTarget("map", "1-ab", "a&b=c/d")).toBe("/edit?id=1-ab&tag=a%26b%3Dc%2Fd");
  });

  it("names snapshots by id, save time and version, and scales the larger side to 512 at most", () => {
    expect(snapshotFileName("1700000000001-aaaaaaaa", 1765800000123)).toBe("1700000000001-aaaaaaaa_1765800000123_v3.jpeg");
    expect(snapshotScale(2048, 1024)).toBe(0.25);
    expect(snapshotScale(300, 200)).toBe(1);
    expect(snapshotScale(0, 0)).toBe(1);
    expect(snapshotScale(512, 100)).toBe(1);
    expect(snapshotScale(100, 1024)).toBe(0.5);
  });

  it("lists a file that parses but holds no map as a damaged card", () => {
    expect(toListEntry({ id: "x", error: "parse error" })).toEqual({ kind: "corrupt", entry: { id: "x", error: "parse error" } });
    expect(toListEntry({ id: "y" } as unknown as MapFile)).toEqual({ kind: "corrupt", entry: { id: "y", error: NO_MAP_ERROR } });
    expect(toListEntry({ id: "z", content: {} } as unknown as MapFile).kind).toBe("corrupt");
    expect(toListEntry(null as unknown as MapFile).kind).toBe("corrupt");
    const map = mapFile("1-aa", 1, node("A"));
    expect(toListEntry(map)).toEqual({ kind: "map", map });
  });

  it("picks the side bar's active entry from one-segment paths only", () => {
    expect(activeEntryPath("/tags")).toBe("/tags");
    expect(activeEntryPath("/settings")).toBe("/settings");
    expect(activeEntryPath("/tags/x")).toBe("/maps");
    expect(activeEntryPath("/")).toBe("/maps");
    expect(activeEntryPath("/elsewhere")).toBeNull();
  });
});

describe("tag lists", () => {
  it("filters without case, in the order of all tags", () => {
    expect(filterTags(["Homework", "play", "work", "Work"], "WORK")).toEqual(["Homework", "work", "Work"]);
    expect(filterTags(["a", "b"], "")).toEqual(["a", "b"]);
  });
  it("moves a chosen tag to the front and keeps twelve", () => {
    const twelve = Array.from({ length: 12 }, (_, i) => `t${i}`);
    expect(withRecent(twelve, "t5")).toEqual(["t5", ...twelve.filter((t) => t !== "t5")]);
    expect(withRecent(twelve, "new")).toEqual(["new", ...twelve.slice(0, 11)]);
  });
});

let shell: FakeShell;
let toasts: { kind: string; text: string; description?: string }[];

function recordToasts() {
  toasts = [];
  for (const kind of ["success", "error", "info", "warning"] as const) {
    vi.spyOn(toast, kind).mockImplementation((text: string, o?: Parameters<typeof toast.success>[1]) => {
      toasts.push({ kind, text, description: o?.description as string | undefined });
      return "t";
    });
  }
}

function manyMaps(count: number, rootExtra: Parameters<typeof node>[1] = {}): Record<string, string> {
  const files: Record<string, string> = {};
  for (let i = 1; i <= count; i++) {
    const id = `17000000000${String(i).padStart(2, "0")}-${"abcdef01".slice(0, 8)}`;
    files[`${DATA}/maps/${id}`] = JSON.stringify(mapFile(id, 1000 + i, node(`Map ${i}`, rootExtra)), null, 2);
  }
  return files;
}

function Where() {
  const location = useLocation();
  return <div data-testid="where">{location.pathname + location.search}</div>;
}

function renderAt(path: string) {
  return render(
    <ThemeProvider defaultTheme="dark" storageKey="test-theme">
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route element={<DashboardLayout />}>
            <Route path="/maps" element={<LibraryPage />} />
            <Route path="/recycle-bin" element={<RecycleBinPage />} />
            <Route path="/tags" element={<TagsPage />} />
            <Route path="*" element={null} />
          </Route>
          <Route path="/edit" element={null} />
          <Route path="/trash" element={null} />
        </Routes>
        <Where />
      </MemoryRouter>
    </ThemeProvider>,
  );
}

const where = () => screen.getByTestId("where").textContent;
const cardTopics = () => screen.queryAllByTestId("card-topic").map((e) => e.textContent);

async function chooseMenu(card: HTMLElement, action: string) {
  const trigger = card.querySelector('[data-testid="card-menu"]') as HTMLElement;
  fireEvent.pointerDown(trigger, { button: 0, ctrlKey: false });
  const item = await waitFor(() => {
    const found = document.querySelector(`[data-action="${action}"]`);
    if (!found) throw new Error(`no ${action} entry`);
    return found as HTMLElement;
  });
  fireEvent.click(item);
}

describe("pages on the fake core", () => {
  beforeAll(async () => {
    await initTranslations();
  });
  beforeEach(() => {
    recordToasts();
    resetReviewRequest();
    useSearchResultsStore.getState().setSearchMap([]);
    useUserInfoStore.setState({ userInfo: emptyUserInfo() });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it("pages 13 maps as 12 + 1, and deleting the only map of page 2 falls back to page 1", async () => {
    shell = await setupLibrary({ files: manyMaps(13) });
    renderAt("/maps");
    await waitFor(() => expect(cardTopics()).toHaveLength(12));
    expect(cardTopics()[0]).toBe("Map 13");
    const bar = screen.getByTestId("pagination-bar");
    expect([...bar.querySelectorAll("li")].map((li) => li.textContent)).toEqual(["1", "2"]);
    expect(bar.querySelector('[aria-current="page"]')?.textContent).toBe("1");

    fireEvent.click([...bar.querySelectorAll("li button")].find((b) => b.textContent === "2")!);
    await waitFor(() => expect(cardTopics()).toEqual(["Map 1"]));
    expect(where()).toBe("/maps?page=2");

    await chooseMenu(screen.getByTestId("map-card"), "moveToTrash");
    await waitFor(() => expect(where()).toBe("/maps"));
    await waitFor(() => expect(cardTopics()).toHaveLength(12));
    expect(screen.queryByTestId("pagination-bar")).toBeNull();
    expect(shell.fs.exists(`${DATA}/trash/1700000000001-abcdef01`)).toBe(true);
  });

  it("opens a card's menu by pointer or keyboard, and builds the menus of a page only when one is used", async () => {
    shell = await setupLibrary({ files: manyMaps(3) });
    renderAt("/maps");
    await waitFor(() => expect(cardTopics()).toHaveLength(3));
    const triggers = () => screen.getAllByTestId("card-menu");
    expect(triggers().map((b) => b.getAttribute("aria-haspopup"))).toEqual(["menu", "menu", "menu"]);
    expect(triggers().some((b) => b.hasAttribute("aria-controls"))).toBe(false);

    fireEvent.keyDown(triggers()[1], { key: "Enter" });
    await waitFor(() => expect(document.querySelectorAll("[data-action]").length).toBe(3));
    expect(triggers()[1].getAttribute("aria-expanded")).toBe("true");
    fireEvent.keyDown(document.querySelector("[data-action]")!, { key: "Escape" });
    await waitFor(() => expect(document.querySelector("[data-action]")).toBeNull());
    expect(triggers()[1].getAttribute("aria-expanded")).toBe("false");
    // The built menu opens again from its own trigger; the others are still plain buttons.
    fireEvent.pointerDown(triggers()[1], { button: 0, ctrlKey: false });
    await waitFor(() => expect(document.querySelector('[data-action="copyPlaintext"]')).not.toBeNull());
    fireEvent.keyDown(document.querySelector("[data-action]")!, { key: "Escape" });
    await waitFor(() => expect(document.querySelector("[data-action]")).toBeNull());
    expect(triggers()[0].hasAttribute("aria-controls")).toBe(false);
    fireEvent.pointerDown(triggers()[0], { button: 2 });
    expect(document.querySelector("[data-action]")).toBeNull();

    await chooseMenu(screen.getAllByTestId("map-card")[0], "moveToTrash");
    await waitFor(() => expect(cardTopics()).toHaveLength(2));
  });

  it("shows a damaged file as its own card, searches case-sensitively, and an empty library offers Create New", async () => {
    shell = await setupLibrary();
    renderAt("/maps");
    await waitFor(() => expect(screen.getAllByTestId("map-card")).toHaveLength(3));
    const corrupt = screen.getByTestId("corrupt-map-card");
    expect(corrupt.textContent).toContain("corrupt-map");
    expect(corrupt.textContent).toContain("Error: parse error");

    fireEvent.change(screen.getByTestId("map-search"), { target: { value: "Goal" } });
    await waitFor(() => expect(cardTopics()).toEqual(["Plans"]));
    expect(screen.queryByTestId("corrupt-map-card")).toBeNull();
    fireEvent.change(screen.getByTestId("map-search"), { target: { value: "goal" } });
    await waitFor(() => expect(screen.getByText("No results found")).toBeTruthy());
    fireEvent.change(screen.getByTestId("map-search"), { target: { value: "" } });
    await waitFor(() => expect(screen.getAllByTestId("map-card")).toHaveLength(3));
    cleanup();

    await setupLibrary({ files: {} });
    renderAt("/maps");
    const tile = await screen.findByTestId("create-new-tile");
    expect(screen.queryByTestId("pagination-bar")).toBeNull();
    fireEvent.click(tile);
    expect(where()).toMatch(/^\/edit\?id=\d+-[0-9a-f]{8}$/);
  });

  it.each([
    ["the library's search results", "/maps", "moveToTrash", "Goal"],
    ["the bin's search results", "/recycle-bin", "deleteForever", "Old"],
  ])("a map a card's menu takes out of its folder leaves %s at once", async (_, path, action, query) => {
    shell = await setupLibrary();
    renderAt(path);
    await waitFor(() => expect(screen.getAllByTestId("map-card").length).toBeGreaterThan(0));
    fireEvent.change(screen.getByTestId("map-search"), { target: { value: query } });
    await waitFor(() => expect(cardTopics()).toHaveLength(1));
    await chooseMenu(screen.getByTestId("map-card"), action);
    await waitFor(() => expect(screen.getByText("No results found")).toBeTruthy());
    expect(useSearchResultsStore.getState().searchMapList).toEqual([]);
  });

  it("shows AI from Doc only while its action is registered, and runs it", async () => {
    await setupLibrary();
    renderAt("/maps");
    await screen.findByTestId("library-actions");
    expect(screen.queryByLabelText("AI from Doc")).toBeNull();
    const perform = vi.fn();
    let remove: () => void = () => undefined;
    act(() => {
      remove = registerAction({ name: "ai.openDocToMap", labelKey: "mindmap.docAiMap", perform });
    });
    fireEvent.click(await screen.findByLabelText("AI from Doc"));
    await waitFor(() => expect(perform).toHaveBeenCalledTimes(1));
    act(() => remove());
    expect(screen.queryByLabelText("AI from Doc")).toBeNull();
  });

  it("restores and deletes for good from the bin, and empties it after the confirmation only", async () => {
    shell = await setupLibrary();
    shell.writeFile(`${DATA}/trash/1600000000001-eeeeeeee`, JSON.stringify(mapFile("1600000000001-eeeeeeee", 400, node("Older"))));
    renderAt("/recycle-bin");
    await waitFor(() => expect(cardTopics()).toEqual(["Old", "Older"]));
    await chooseMenu(screen.getAllByTestId("map-card")[0], "restore");
    await waitFor(() => expect(cardTopics()).toEqual(["Older"]));
    expect(shell.fs.exists(`${DATA}/maps/1600000000000-dddddddd`)).toBe(true);

    fireEvent.click(screen.getByTestId("empty-recycle-bin"));
    fireEvent.click(await screen.findByText("Cancel"));
    await waitFor(() => expect(screen.queryByTestId("clear-recycle-bin-dialog")).toBeNull());
    expect(cardTopics()).toEqual(["Older"]);

    fireEvent.click(screen.getByTestId("empty-recycle-bin"));
    fireEvent.click(await screen.findByTestId("clear-recycle-bin-confirm"));
    await waitFor(() => expect(screen.getByText("No Data")).toBeTruthy());
    expect(shell.fs.readDir(`${DATA}/trash`)).toEqual([]);
  });

  it.each([
    ["Keep both", "Yes", ["Edited elsewhere", "Old"], false],
    ["Replace", "No", ["Old"], false],
    ["Cancel", "Cancel", ["Edited elsewhere"], true],
  ] as const)("restoring over the library's copy asks the native question; %s", async (_, answer, library, stillInBin) => {
    const T = "1600000000000-dddddddd";
    shell = await setupLibrary();
    shell.writeFile(`${DATA}/maps/${T}`, JSON.stringify(mapFile(T, 4000, node("Edited elsewhere")), null, 2));
    shell.scriptDialog("message", answer);
    renderAt("/recycle-bin");
    await waitFor(() => expect(cardTopics()).toEqual(["Old"]));
    await chooseMenu(screen.getByTestId("map-card"), "restore");
    await waitFor(() => expect(shell.dialogs).toHaveLength(1));
    expect(shell.dialogs[0].args).toEqual({
      message: "The library already has a copy of this map, perhaps a newer one. Replace it with the copy from the recycle bin, or keep both?",
      title: "Zentrove App",
      kind: "warning",
      buttons: "YesNoCancel",
      labels: { yes: "_Keep both", no: "_Replace", cancel: "Cancel" },
    });
    await waitFor(() => expect(shell.fs.exists(`${DATA}/trash/${T}`)).toBe(stillInBin));
    // The fixture's own maps aside: what stands under the bin map's id, and any new one.
    const fixture = ["1700000000001-aaaaaaaa", "1700000000002-bbbbbbbb", "1700000000003-cccccccc", "corrupt-map"];
    const topics = shell.fs
      .readDir(`${DATA}/maps`)
      .filter((e) => !fixture.includes(e.name))
      .map((e) => (JSON.parse(shell.readText(`${DATA}/maps/${e.name}`)) as MapFile).content.nodeData.topic);
    expect(topics.sort()).toEqual([...library]);
  });

  it("lists tag sections, filters them, opens a tag view of exact matches, and records the choice", async () => {
    shell = await setupLibrary();
    shell.writeFile(
      `${DATA}/maps/1700000000004-ffffffff`,
      JSON.stringify(mapFile("1700000000004-ffffffff", 4000, node("Chores", { tags: ["Homework", "Work"] }))),
    );
    renderAt("/tags");
    const all = await screen.findByTestId("tags-all");
    expect([...all.querySelectorAll("[data-tag]")].map((e) => e.getAttribute("data-tag"))).toEqual(
      ["home", "Homework", "q1", "work", "Work"].sort((a, b) => a.localeCompare(b)),
    );
    const mostUsed = screen.getByTestId("tags-most-used");
    expect(mostUsed.querySelector('[data-tag="work"]')?.textContent).toBe("work3");
    expect(screen.queryByTestId("tags-recent")).toBeNull();

    fireEvent.change(screen.getByTestId("tag-filter"), { target: { value: "WORK" } });
    expect([...screen.getByTestId("tags-all").querySelectorAll("[data-tag]")].map((e) => e.getAttribute("data-tag"))).toEqual(["Homework", "work", "Work"]);
    expect(screen.queryByTestId("tags-most-used")).toBeNull();
    fireEvent.change(screen.getByTestId("tag-filter"), { target: { value: "" } });

    fireEvent.click(screen.getByTestId("tags-most-used").querySelector('[data-tag="Work"]')!);
    await waitFor(() => expect(where()).toBe("/tags?tag=Work"));
    await waitFor(() => expect(cardTopics()).toEqual(["Chores"]));
    fireEvent.click(screen.getByTestId("tags-back"));
    await waitFor(() => expect(screen.getByTestId("tags-recent").querySelector("[data-tag]")?.getAttribute("data-tag")).toBe("Work"));

    fireEvent.click(screen.getByTestId("tags-all").querySelector('[data-tag="q1"]')!);
    await waitFor(() => expect(screen.getByText("No mind maps with this tag.")).toBeTruthy());
  });

  it.each([
    ["the tag view", "/tags?tag=work", () => undefined],
    ["the library's search results", "/maps", () => fireEvent.change(screen.getByTestId("map-search"), { target: { value: "a" } })],
  ])("a map found after the others in %s draws its own card only", async (_, path, search) => {
    // Stored pictures: once a card shows its own, nothing of its own draws it again.
    const files = manyMaps(3, { tags: ["work"] });
    for (const name of Object.keys(files)) {
      const record = JSON.parse(files[name]) as MapFile;
      files[`${DATA}/snapshots/${snapshotFileName(record.id, record.updatedAt)}`] = "jpeg";
    }
    await setupLibrary({ files });
    renderAt(path);
    await waitFor(() => expect(screen.queryAllByTestId("map-card")).toHaveLength(3));
    search();
    await waitFor(() => expect(useSearchResultsStore.getState().searchMapList).toHaveLength(3));
    await waitFor(() => expect(screen.queryAllByTestId("card-picture")).toHaveLength(3));
    vi.mocked(formatMapTime).mockClear();
    act(() => useSearchResultsStore.getState().appendSearchMap(mapFile("1700000000099-abcdef01", 9000, node("Late find", { tags: ["work"] }))));
    await waitFor(() => expect(cardTopics()).toContain("Late find"));
    // The new card may draw more than once as its preview starts; the cards shown before never again.
    expect(new Set(vi.mocked(formatMapTime).mock.calls.map(([time]) => time))).toEqual(new Set([9000]));
  });

  it("says so when the tag database cannot be opened", async () => {
    await setupLibrary();
    const open = vi.spyOn(indexedDB, "open").mockImplementation(() => {
      throw new Error("the database is unavailable");
    });
    renderAt("/tags");
    const line = await screen.findByTestId("tags-error");
    expect(line.textContent).toContain("the database is unavailable");
    open.mockRestore();
  });

  it("copies a map as plaintext, and does nothing for a map without root", async () => {
    shell = await setupLibrary();
    await copyPlaintext(mapFile("1-aa", 1, node("Root", {}, node("Child"))), "Copied as Plaintext");
    expect(shell.clipboard).toBe("- Root\n  - Child\n");
    expect(toasts).toEqual([{ kind: "success", text: "Copied as Plaintext", description: undefined }]);
    await copyPlaintext({ id: "2-bb", content: {} } as unknown as MapFile, "Copied as Plaintext");
    expect(toasts).toHaveLength(1);
  });

  it("asks for a review once, when the library first holds two maps", async () => {
    shell = await setupLibrary();
    shell.register("plugin:zentrove|request_review", () => ({ requested: false, reason: "not-app-store" }));
    const debug = vi.spyOn(console, "debug").mockImplementation(() => undefined);
    requestReviewOnce(1);
    requestReviewOnce(2);
    requestReviewOnce(3);
    await waitFor(() => expect(debug).toHaveBeenCalledWith("[review-prompt] skipped:", "not-app-store"));
    expect(shell.calls.filter((c) => c.command === "plugin:zentrove|request_review")).toHaveLength(1);
  });

  it("shows the signed-in user's name at the foot of the side bar and opens the settings", async () => {
    await setupLibrary();
    useUserInfoStore.setState({ userInfo: { ...emptyUserInfo(), _id: "u1", name: "Ada Lovelace" } });
    renderAt("/tags");
    const account = await screen.findByTestId("sidebar-account");
    expect(account.textContent).toContain("Ada Lovelace");
    fireEvent.click(account);
    expect(where()).toBe("/settings");
  });
});

describe("sharing against the cloud stand-in", () => {
  let cloud: CloudStandin;
  beforeAll(async () => {
    cloud = await startCloudStandin();
    await initTranslations();
  });
  afterAll(async () => {
    overrideServiceEndpoints({});
    await cloud.close();
  });
  beforeEach(async () => {
    recordToasts();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    cloud.reset();
    cloud.addToken("tok", userRecord("Ada"));
    shell = await setupLibrary();
    shell.secrets.set("token", "tok");
    installFakeHttp(shell, { fetch: loopbackFetch });
    overrideServiceEndpoints({ cloudServiceBaseUrl: cloud.url, cloudWebAppBaseUrl: "http://127.0.0.1:9/web" });
  });
  afterEach(() => vi.restoreAllMocks());

  it("publishes without local images or missing source, stores the cloud id, then overwrites the same copy", async () => {
    const record = mapFile("1700000000009-abababab", 5000, node("", { image: { url: "local-image:1700000000009-abababab/p.png", width: 10, height: 10 } }, node("web", { image: { url: "https://example.org/a.png", width: 1, height: 1 } })));
    const first = await publishMap(record);
    expect(first.kind).toBe("uploaded");
    const post = cloud.requests.find((r) => r.method === "POST")!;
    const body = JSON.parse(post.body);
    expect(body.name).toBe("");
    expect(body.public).toBe(true);
    expect("source" in body).toBe(false);
    expect(body.content.nodeData.image).toBeUndefined();
    expect(body.content.nodeData.children[0].image.url).toBe("https://example.org/a.png");
    const stored = JSON.parse(shell.readText(`${DATA}/maps/1700000000009-abababab`));
    expect(stored.cloudId).toBe(first.cloudId);
    expect(stored.updatedAt).toBe(5000);
    expect(stored.content.nodeData.image.url).toContain("local-image:");
    expect(publicMapLink(first.cloudId)).toBe(`http://127.0.0.1:9/web/share/${first.cloudId}`);

    const second = await publishMap(record);
    expect(second).toEqual({ cloudId: first.cloudId, kind: "updated" });
    expect(cloud.requests.filter((r) => r.method === "PATCH").map((r) => r.path)).toEqual([`/api/map/${first.cloudId}`]);
  });

  it("reports a failed write of the cloud id and keeps the id for the next attempt", async () => {
    const record = mapFile("1700000000010-cdcdcdcd", 6000, node("Root"), { source: "web" });
    shell.failNext("plugin:fs|write_file", "1700000000010-cdcdcdcd");
    const result = await publishMap(record);
    expect(String(result.saveError)).toContain("disk full");
    expect(record.cloudId).toBe(result.cloudId);
    expect(JSON.parse(cloud.requests.find((r) => r.method === "POST")!.body).source).toBe("web");
    const again = await publishMap(record);
    expect(again.kind).toBe("updated");
    expect(cloud.requests.filter((r) => r.method === "POST")).toHaveLength(1);
  });

  it("a cloud id whose write failed survives the list being read again: the next share overwrites and writes the id", async () => {
    const id = "1700000000011-efefefef";
    shell.writeFile(`${DATA}/maps/${id}`, JSON.stringify(mapFile(id, 7000, node("Root"))));
    shell.failNext("plugin:fs|write_file", id);
    const first = await publishMap(mapFile(id, 7000, node("Root")));
    expect(first.saveError).toBeDefined();
    expect(JSON.parse(shell.readText(`${DATA}/maps/${id}`)).cloudId).toBeUndefined();

    // A fresh record, as a reloaded list reads it from the file.
    const second = await publishMap(mapFile(id, 7000, node("Root")));
    expect(second).toEqual({ cloudId: first.cloudId, kind: "updated" });
    expect(cloud.requests.filter((r) => r.method === "POST")).toHaveLength(1);
    expect(cloud.requests.filter((r) => r.method === "PATCH").map((r) => r.path)).toEqual([`/api/map/${first.cloudId}`]);
    expect(JSON.parse(shell.readText(`${DATA}/maps/${id}`)).cloudId).toBe(first.cloudId);
  });

  it("a failed Save locally rejects instead of answering an id", async () => {
    shell.failNext("plugin:fs|write_file", "/maps/");
    await expect(saveViewedMap({ nodeData: { id: "r", topic: "T" } } as MapFile["content"])).rejects.toThrow("disk full");
    await expect(saveViewedMap({} as MapFile["content"])).rejects.toThrow("no map");
    const id = await saveViewedMap({ nodeData: { id: "r", topic: "T" } } as MapFile["content"]);
    const saved = JSON.parse(shell.readText(`${DATA}/maps/${id}`));
    expect(saved.content.nodeData.topic).toBe("T");
    expect(saved.source).toBeUndefined();
    expect(saved.cloudId).toBeUndefined();
  });
});
