#include <fstream>

#include <gtest/gtest.h>

#include "peers.hpp"
#include "s3_sync/plan.hpp"

using namespace zt::s3_sync;

namespace {

enum class to { upload, download, remote_delete, local_delete, unchanged, none };

struct row {
    const char* name;
    std::optional<file_stamp> local;
    std::optional<file_stamp> remote;
    std::optional<sync_state_entry> base;
    to expected;
    std::uint32_t skipped;
};

auto where(const sync_plan& p, const std::string& path) -> to {
    auto in = [&](const std::vector<std::string>& v) { return std::find(v.begin(), v.end(), path) != v.end(); };
    if (in(p.uploads)) return to::upload;
    if (in(p.downloads)) return to::download;
    if (in(p.deletes)) return to::remote_delete;
    if (in(p.local_deletes)) return to::local_delete;
    if (in(p.unchanged)) return to::unchanged;
    return to::none;
}

}  // namespace

TEST(Plan, DecisionTable) {
    const sync_state_entry b{10, 100, 200};
    row rows[] = {
        {"both unchanged", file_stamp{10, 100}, file_stamp{10, 200}, b, to::unchanged, 1},
        {"remote changed", file_stamp{10, 100}, file_stamp{10, 201}, b, to::download, 0},
        {"local changed", file_stamp{11, 100}, file_stamp{10, 200}, b, to::upload, 0},
        {"local size back, time changed", file_stamp{10, 101}, file_stamp{10, 200}, b, to::upload, 0},
        {"both changed, local newer", file_stamp{12, 300}, file_stamp{13, 250}, b, to::upload, 0},
        {"both changed, same time", file_stamp{12, 300}, file_stamp{13, 300}, b, to::upload, 0},
        {"both changed, remote newer", file_stamp{12, 300}, file_stamp{13, 301}, b, to::download, 0},
        {"first run, equal sizes", file_stamp{5, 1}, file_stamp{5, 999}, std::nullopt, to::unchanged, 1},
        {"first run, local newer", file_stamp{5, 1000}, file_stamp{6, 999}, std::nullopt, to::upload, 0},
        {"first run, same time", file_stamp{5, 999}, file_stamp{6, 999}, std::nullopt, to::upload, 0},
        {"first run, remote newer", file_stamp{5, 998}, file_stamp{6, 999}, std::nullopt, to::download, 0},
        {"deleted in bucket", file_stamp{10, 100}, std::nullopt, b, to::local_delete, 0},
        {"deleted in bucket, local changed", file_stamp{10, 105}, std::nullopt, b, to::upload, 0},
        {"new local file", file_stamp{1, 1}, std::nullopt, std::nullopt, to::upload, 0},
        {"deleted locally", std::nullopt, file_stamp{10, 200}, b, to::remote_delete, 0},
        {"deleted locally, remote changed", std::nullopt, file_stamp{10, 202}, b, to::download, 0},
        {"new object", std::nullopt, file_stamp{1, 1}, std::nullopt, to::download, 0},
        {"gone on both sides", std::nullopt, std::nullopt, b, to::none, 1},
    };
    for (const auto& r : rows) {
        stamp_map local, remote;
        baseline_map base;
        const std::string path = "maps/x.json";
        if (r.local) local[path] = *r.local;
        if (r.remote) remote[path] = *r.remote;
        if (r.base) base[path] = *r.base;
        auto plan = plan_sync(local, remote, base);
        EXPECT_EQ(where(plan, path), r.expected) << r.name;
        EXPECT_EQ(plan.skipped, r.skipped) << r.name;
    }
}

TEST(Plan, LeavesExcludedPathsAlone) {
    struct {
        const char* path;
        bool excluded;
    } cases[] = {
        {"maps/a.json", false}, {"trash/a.json", false}, {"images/m/p.png", false}, {"maps/.hidden", false},
        {"", true}, {"notes/a.txt", true}, {"mapsx/a", true}, {"maps", true},
        {"maps/../x.json", true}, {"maps\\..\\x.json", true}, {"images/..", true}, {"maps/./a.json", true},
        {"maps//a.json", true}, {"maps/", true}, {"maps/a/.s3-sync-state.json", true},
        {"maps/.s3-sync-deleted.json", true}, {"maps/.a.json.0123abcd.s3-sync-part", true},
        // Staged writes of an interrupted save or copy, and names that only look alike.
        {"maps/m1.0123456789abcdef.tmp", true}, {"trash/m1.FEDCBA9876543210.tmp", true},
        {"images/m1/p.png.00000000deadbeef.tmp", true}, {"maps/.m1.0123456789abcdef.tmp", true},
        {"maps/m1.tmp", false}, {"maps/m1.0123456789abcde.tmp", false}, {"maps/m1.0123456789abcdeg.tmp", false},
        {"maps/m1.0123456789abcdef.tmp.bak", false}, {"maps/m1_0123456789abcdef.tmp", false},
        {"maps/.0123456789abcdef.tmp", false},
    };
    for (auto c : cases) EXPECT_EQ(is_excluded_path(c.path), c.excluded) << c.path;
    EXPECT_TRUE(is_excluded_path(std::string_view("maps/a\0/x", 9)));

    stamp_map remote{{"notes/a.txt", {1, 1}}, {"maps/../x.json", {1, 1}}, {"maps/a/.s3-sync-state.json", {1, 1}}, {"maps/ok", {1, 1}}};
    baseline_map base{{"notes/a.txt", {1, 1, 1}}};
    auto plan = plan_sync({}, remote, base);
    EXPECT_EQ(plan.downloads, std::vector<std::string>{"maps/ok"});
    EXPECT_EQ(plan.skipped, 0u);
}

TEST(Plan, NeverCarriesStagedWrites) {
    // A save interrupted on this side, one uploaded by an older run, one from the other computer.
    const std::string here = "maps/m1.0123456789abcdef.tmp", old = "maps/m2.1111111111111111.tmp",
                      there = "maps/m3.aaaaaaaaaaaaaaaa.tmp";
    stamp_map local{{"maps/m1", {5, 5}}, {here, {9, 9}}, {old, {4, 4}}};
    stamp_map remote{{there, {7, 7}}, {old, {4, 4}}};
    baseline_map base{{old, {4, 4, 4}}};
    auto plan = plan_sync(local, remote, base);
    EXPECT_EQ(plan.uploads, std::vector<std::string>{"maps/m1"});
    EXPECT_TRUE(plan.downloads.empty());
    EXPECT_TRUE(plan.deletes.empty());
    EXPECT_TRUE(plan.local_deletes.empty());
    EXPECT_TRUE(plan.unchanged.empty());
}

TEST(Plan, PicturesGoOnlyWithTheirMap) {
    // Every case starts from one synchronised map "m" in the bin with one picture, on both sides.
    const std::string map = "maps/m", bin = "trash/m", pic = "images/m/p.png", other = "images/n/p.png";
    const file_stamp l{10, 100}, r{10, 200};
    const sync_state_entry b{10, 100, 200};
    struct side {
        bool map, bin, pic;
    };
    struct {
        const char* name;
        side here, there;
        to expected;
    } rows[] = {
        {"restored here, deleted for good there", {true, false, true}, {false, false, false}, to::upload},
        {"deleted for good here, restored there", {false, false, false}, {true, false, true}, to::download},
        {"restored on both sides", {true, false, true}, {true, false, true}, to::unchanged},
        {"deleted for good here", {false, false, false}, {false, true, true}, to::remote_delete},
        {"deleted for good there", {false, true, true}, {false, false, false}, to::local_delete},
    };
    for (const auto& row : rows) {
        stamp_map local, remote;
        baseline_map base{{bin, b}, {pic, b}, {other, b}};
        if (row.here.map) local[map] = {20, 300};
        if (row.here.bin) local[bin] = l;
        if (row.here.pic) local[pic] = l;
        if (row.there.map) remote[map] = {20, 300};
        if (row.there.bin) remote[bin] = r;
        if (row.there.pic) remote[pic] = r;
        // Another map's picture deleted for good there follows its own map, not this one.
        local[other] = l;
        auto plan = plan_sync(local, remote, base);
        EXPECT_EQ(where(plan, pic), row.expected) << row.name;
        EXPECT_EQ(where(plan, other), to::local_delete) << row.name;
    }
}

TEST(Plan, SortsByteWiseAndKeepsCase) {
    stamp_map local{{"maps/a.json", {1, 1}}, {"maps/a", {1, 1}}, {"images/b.png", {1, 1}}, {"maps/A.json", {1, 1}}};
    stamp_map remote{{"maps/a.json", {2, 2}}};
    auto plan = plan_sync(local, remote, {});
    EXPECT_EQ(plan.uploads, (std::vector<std::string>{"images/b.png", "maps/A.json", "maps/a"}));
    EXPECT_EQ(plan.downloads, std::vector<std::string>{"maps/a.json"});
}

TEST(Plan, FrozenFolderTakesNoPart) {
    baseline_map base{{"trash/t.json", {1, 1, 1}}, {"maps/m.json", {1, 1, 1}}};
    stamp_map remote{{"trash/t.json", {1, 1}}, {"trash/new.json", {1, 1}}, {"maps/m.json", {1, 1}}};
    auto plan = plan_sync({}, remote, base, {"trash"});
    EXPECT_TRUE(plan.downloads.empty());
    EXPECT_EQ(plan.deletes, std::vector<std::string>{"maps/m.json"});
}

TEST(Plan, BelowAFolderMeansInsideIt) {
    const std::vector<std::string> folders{"trash", "images"};
    for (auto [path, below] : {std::pair{"trash/t.json", true}, {"images/m/p.png", true}, {"trash", false},
                               {"trash/", true}, {"trash2/t.json", false}, {"maps/trash/t.json", false},
                               {"Trash/t.json", false}, {"", false}})
        EXPECT_EQ(is_below_folder(path, folders), below) << path;
    EXPECT_FALSE(is_below_folder("trash/t.json", {}));
}

TEST(Plan, ResolvesLocalPaths) {
    std::unordered_map<std::string, local_file> table{{"maps/a", {"maps/a", 1, 1, "/d/maps/a"}}};
    auto r = resolve_local_paths({"maps/a", "maps/b"}, table);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].second, "/d/maps/a");
}

TEST(Scan, ListsFilesWithoutFollowingLinks) {
    zt::test::temp_dir d;
    namespace fs = std::filesystem;
    fs::create_directories(d.path / "maps/sub");
    fs::create_directories(d.path / "elsewhere");
    std::ofstream(d.path / "maps/a.json") << "12345";
    std::ofstream(d.path / "maps/sub/.dot") << "x";
    std::ofstream(d.path / "maps/.b.json.00000000.s3-sync-part") << "partial";
    std::ofstream(d.path / "elsewhere/inner.json") << "never listed";
    fs::create_directory_symlink(d.path / "elsewhere", d.path / "maps/link");
    fs::create_symlink(d.path / "elsewhere/inner.json", d.path / "maps/file-link.json");
    fs::create_symlink(d.path / "nowhere", d.path / "maps/dangling");
    fs::last_write_time(d.path / "maps/a.json", fs::file_time_type::clock::now());

    std::vector<fs::path> stale;
    auto files = scan_local(d.path / "maps", d.path, &stale);
    ASSERT_TRUE(files) << files.error().message;
    std::map<std::string, local_file> by_path;
    for (auto& f : *files) by_path[f.path] = f;
    EXPECT_EQ(by_path.size(), 2u);
    ASSERT_TRUE(by_path.count("maps/a.json"));
    EXPECT_EQ(by_path["maps/a.json"].size, 5u);
    EXPECT_GT(by_path["maps/a.json"].mtime, 1'600'000'000);
    EXPECT_TRUE(by_path.count("maps/sub/.dot"));
    // Links are never listed, to a folder, to a file or to nothing.
    EXPECT_FALSE(by_path.count("maps/link"));
    EXPECT_FALSE(by_path.count("maps/file-link.json"));
    EXPECT_FALSE(by_path.count("maps/dangling"));
    EXPECT_EQ(stale.size(), 1u);

    auto missing = scan_local(d.path / "trash", d.path);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());
}

TEST(Scan, FolderThatCannotBeListedFails) {
    zt::test::temp_dir d;
    std::ofstream(d.path / "maps") << "a file where a folder belongs";
    auto r = scan_local(d.path / "maps", d.path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "read_dir error: Not a directory");
}
