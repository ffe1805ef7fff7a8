/*
 * Checks two halves of drag and drop: turning a dragged URI list into files found on disk, and
 * giving out a file's path by window, serial and index. The first test works on a real temporary
 * folder, while the others use invented entries, because looking up a path needs no file behind
 * it. A serial comes from offer, and file answers for it only after dropped was called for the
 * same window.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "shell/desktop_drop.hpp"

using namespace zt::shell;
namespace fs = std::filesystem;

namespace {

struct temp_folder {
    // The process id keeps test programs that run side by side out of each other's folder. Within
    // one process the name is the same each time, so only one of these may be alive at once.
    fs::path path = fs::temp_directory_path() / ("zt-drop-" + std::to_string(::getpid()));
    temp_folder() { fs::create_directories(path); }
    ~temp_folder() { fs::remove_all(path); }
};

auto plain_path(const std::string& uri) -> std::optional<fs::path> {
    const std::string prefix = "file://";
    if (!uri.starts_with(prefix)) return std::nullopt;
    return fs::path(uri.substr(prefix.size()));
}

auto no_type(const fs::path&) -> std::string { return ""; }

auto one_file(const std::string& name) -> std::vector<dragged_file> { return {dragged_file{"/x/" + name, name, "image/png", 3}}; }

}  // namespace

TEST(desktop_drop, only_regular_local_files_of_a_uri_list_count) {
    temp_folder t;
    std::ofstream(t.path / "a.png") << "png";
    fs::create_directory(t.path / "folder");
    fs::create_symlink(t.path / "a.png", t.path / "link.png");
    const std::string base = "file://" + t.path.string();
    auto files = local_files_of({base + "/a.png", base + "/folder", base + "/missing.png", "https://example.com/b.png",
                                 "file://relative/c.png", base + "/link.png"},
                                plain_path, [](const fs::path& p) { return p.extension() == ".png" ? "image/png" : ""; });
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "a.png");
    EXPECT_EQ(files[0].type, "image/png");
    EXPECT_EQ(files[0].size, 3u);
    EXPECT_EQ(files[1].name, "link.png");  // a link the user dragged is the file it names
}

TEST(desktop_drop, files_are_readable_only_after_their_drop_and_only_the_last_drag) {
    desktop_drops drops;
    auto told = drops.offer("main", one_file("a.png"));
    ASSERT_TRUE(told);
    const auto serial = (*told)["serial"].get<std::uint64_t>();
    EXPECT_EQ((*told)["files"], nlohmann::ordered_json::parse(R"([{"name":"a.png","type":"image/png","size":3}])"));
    EXPECT_FALSE(drops.file("main", serial, 0)) << "dragged over, not dropped";
    drops.dropped("main");
    ASSERT_TRUE(drops.file("main", serial, 0));
    EXPECT_EQ(*drops.file("main", serial, 0), fs::path("/x/a.png"));
    // Only one file was offered, so index 1 is past the end. Serial, window and index must all
    // match.
    EXPECT_FALSE(drops.file("main", serial, 1));
    EXPECT_FALSE(drops.file("main", serial + 1, 0));
    EXPECT_FALSE(drops.file("other", serial, 0));

    // The next drag replaces it, whether it carries files or not.
    auto next = drops.offer("main", one_file("b.png"));
    ASSERT_TRUE(next);
    EXPECT_GT((*next)["serial"].get<std::uint64_t>(), serial);
    EXPECT_FALSE(drops.file("main", serial, 0));
    // begin starts a drag that offers no files, so the drop after it has nothing to release and
    // the serial of b.png stays unreadable.
    drops.begin("main");
    drops.dropped("main");
    EXPECT_FALSE(drops.file("main", (*next)["serial"].get<std::uint64_t>(), 0));
    EXPECT_FALSE(drops.offer("main", {}));
}

TEST(desktop_drop, a_page_that_went_away_leaves_nothing_to_read) {
    desktop_drops drops;
    const auto serial = (*drops.offer("main", one_file("a.png")))["serial"].get<std::uint64_t>();
    drops.dropped("main");
    drops.forget("main");
    EXPECT_FALSE(drops.file("main", serial, 0));
}
