/*
 * Checks copying a folder tree and moving a storage folder to a new place, on real files in a
 * temporary home. Results are compared as snapshots, maps from relative path to "dir" or "file:"
 * plus the content, so a stray entry fails as surely as a missing one. The two functions treat
 * links differently: copy_dir_recursive skips them, while migrate_storage follows those at the top
 * level. Both keep modification times and report failures in texts whose beginnings are checked
 * here.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "storage/storage.hpp"
#include "tests/common/temp_home.hpp"

namespace {
namespace fs = std::filesystem;
using namespace zt::storage;
using zt::testing::read_text;
using zt::testing::snapshot;
using zt::testing::temp_home;
using zt::testing::write_text;

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned.
auto starts_with(const std::string& text, const std::string& prefix) -> bool { return text.rfind(prefix, 0) == 0; }

TEST(copy_dir_recursive, copies_the_tree_and_skips_links) {
    temp_home home;
    const auto src = home.root() / "src";
    write_text(src / "a.txt", "a");
    write_text(src / ".hidden", "h");
    write_text(src / "sub" / "b.txt", "b");
    fs::create_directories(src / "empty");
    fs::create_symlink(src / "a.txt", src / "link.txt");
    fs::create_symlink(src / "sub", src / "sub-link");
    // Neither "out" nor "deeper" exists yet, so the copy has to create the parents as well.
    const auto dst = home.root() / "out" / "deeper" / "dst";

    ASSERT_TRUE(copy_dir_recursive(src, dst));
    const std::map<std::string, std::string> expected = {
        {".hidden", "file:h"}, {"a.txt", "file:a"}, {"empty", "dir"}, {"sub", "dir"}, {"sub/b.txt", "file:b"}};
    EXPECT_EQ(snapshot(dst), expected);
}

TEST(copy_dir_recursive, error_texts_name_the_paths) {
    temp_home home;
    const auto src = home.root() / "src";
    write_text(src / "a.txt", "a");
    write_text(home.root() / "file", "x");

    auto missing = copy_dir_recursive(home.root() / "nope", home.root() / "dst");
    ASSERT_FALSE(missing);
    // Only the beginning is compared, since the part after the colon is the reason given by the
    // system and can vary.
    EXPECT_TRUE(starts_with(missing.error().message, "Failed to read " + (home.root() / "nope").string() + ": "))
        << missing.error().message;

    // "file" is a regular file, so no folder can be created below it.
    auto blocked = copy_dir_recursive(src, home.root() / "file" / "dst");
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(starts_with(blocked.error().message, "Failed to create " + (home.root() / "file" / "dst").string() + ": "))
        << blocked.error().message;

    // A folder where a file must land cannot be replaced.
    fs::create_directories(home.root() / "dst2" / "a.txt");
    auto clash = copy_dir_recursive(src, home.root() / "dst2");
    ASSERT_FALSE(clash);
    EXPECT_TRUE(starts_with(clash.error().message, "Failed to copy " + (src / "a.txt").string() + ": "))
        << clash.error().message;
    EXPECT_TRUE(fs::is_directory(home.root() / "dst2" / "a.txt"));
    // The one entry is the folder a.txt that was there before. A temporary file left by the failed
    // copy would make it two.
    EXPECT_EQ(snapshot(home.root() / "dst2").size(), 1u);  // no temporary file left behind
}

TEST(migrate_storage, follows_top_level_links_but_only_for_the_named_folders_and_dot_files) {
    temp_home home;
    const auto old_root = home.root() / "old";
    write_text(home.root() / "real-maps" / "m.json", "m");
    fs::create_directories(old_root);
    // The link is followed, so the new place gets a real folder "maps" holding m.json, not a link
    // back to the old data.
    fs::create_directory_symlink(home.root() / "real-maps", old_root / "maps");
    // "trash" is expected to be a folder. A file of that name is passed over without an error.
    write_text(old_root / "trash", "a file named trash");
    write_text(home.root() / "index-target", "index");
    fs::create_symlink(home.root() / "index-target", old_root / ".index.json");
    // A dot file whose link leads nowhere is skipped too, and must not make the whole migration
    // fail.
    fs::create_symlink(home.root() / "missing", old_root / ".dangling");
    write_text(old_root / "snapshots" / "s.json", "s");
    const auto new_root = home.root() / "new";
    fs::create_directories(new_root);

    ASSERT_TRUE(migrate_storage(old_root, new_root));
    const std::map<std::string, std::string> expected = {
        {".index.json", "file:index"}, {"maps", "dir"}, {"maps/m.json", "file:m"}, {"snapshots", "dir"},
        {"snapshots/s.json", "file:s"}};
    EXPECT_EQ(snapshot(new_root), expected);
}

TEST(migrate_storage, a_failed_dot_file_names_the_file_only) {
    temp_home home;
    const auto old_root = home.root() / "old";
    write_text(old_root / ".index.json", "index");
    const auto new_root = home.root() / "new";
    // A folder already sits where the file must land, which forces the failure. The message then
    // gives the bare file name, unlike copy_dir_recursive, which gives the full path.
    fs::create_directories(new_root / ".index.json");
    auto r = migrate_storage(old_root, new_root);
    ASSERT_FALSE(r);
    EXPECT_TRUE(starts_with(r.error().message, "Failed to copy .index.json: ")) << r.error().message;
}

}  // namespace

namespace {

// A file's modification time to the nanosecond.
auto mtime_of(const fs::path& p) -> std::pair<long long, long long> {
    struct ::stat st {};
    // EXPECT is used because ASSERT works only in functions that return void. st starts zeroed, so
    // a failed stat still returns a defined value.
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Sets a modification time well in the past, with a fraction of a second.
void set_mtime(const fs::path& p, long long seconds) {
    // The first entry is the access time and the second the modification time. Their fractions
    // differ, so a copy that mixed them up would be noticed.
    const timespec times[2] = {{seconds, 123456789}, {seconds, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

}  // namespace

TEST(migrate_storage, every_copy_keeps_its_modification_time) {
    temp_home home;
    const auto old_root = home.root() / "old";
    const std::vector<std::string> files = {"maps/m", "trash/t", "images/m/p.png", "snapshots/s.json", ".s3-sync-state.json"};
    long long when = 1700000000;
    for (const auto& f : files) {
        write_text(old_root / f, "bytes of " + f);
        // Each file gets its own hour: maps/m has 1700003600, trash/t 1700007200, and so on. A
        // copy stamped with another file's time would therefore show.
        set_mtime(old_root / f, when += 3600);
    }
    const auto new_root = home.root() / "new";
    fs::create_directories(new_root);
    ASSERT_TRUE(migrate_storage(old_root, new_root));
    for (const auto& f : files) EXPECT_EQ(mtime_of(new_root / f), mtime_of(old_root / f)) << f;

    // A plain tree copy keeps them too, replacing a newer file of the same name.
    write_text(home.root() / "dst" / "m", "older content, newer file");
    // The target was written just now and is newer than its source, so this fails if the copy
    // skips newer files or leaves the time of writing.
    ASSERT_TRUE(copy_dir_recursive(old_root / "maps", home.root() / "dst"));
    EXPECT_EQ(mtime_of(home.root() / "dst" / "m"), mtime_of(old_root / "maps" / "m"));
    EXPECT_EQ(read_text(home.root() / "dst" / "m"), "bytes of maps/m");
}
