/*
 * Runs set_storage_path against real folders and checks what it refuses, what it copies and what
 * each failure leaves behind. The current folder is the one configure() writes to the config file,
 * or the application data folder when there is no config. Together the tests pin the order of a
 * move: check the path, create the target, check that it can be written, copy if migrating, save
 * the config, then extend the app's allowed paths. A target folder once created stays when a later
 * step fails, but the old config stays in force. Disk faults are produced in a child process with
 * a tmpfs of its own, and the answer comes back as JSON.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/app_handle.hpp"
#include "common/log.hpp"
#include "storage/storage.hpp"
#include "tests/common/temp_home.hpp"
#include "tests/storage/private_tmpfs.hpp"

namespace {
namespace fs = std::filesystem;
using namespace zt::storage;
using zt::testing::read_text;
using zt::testing::snapshot;
using zt::testing::temp_home;
using zt::testing::write_text;

// Each test gets a private home with an existing application data folder and its own log file.
class set_storage_path_test : public ::testing::Test {
protected:
    // The log has to be running before a test body starts, since several tests compare its text. A
    // failed ASSERT here makes GoogleTest skip the body.
    void SetUp() override {
        fs::create_directories(home.app_data());
        ASSERT_TRUE(zt::log::init({.folder = home.root() / "logs", .to_stdout = false}));
    }
    // Runs before the members are destroyed, so the log is shut down while the home folder object
    // still exists. A test that restarts the log must therefore leave it running.
    void TearDown() override { zt::log::shutdown(); }

    auto config_file() const { return home.app_data() / "storage-config.json"; }
    auto log_text() const { return read_text(home.root() / "logs" / "Zentrove.log"); }
    // Makes `folder` the current storage path without calling set_storage_path, so nothing is
    // created, logged or added to the allowed paths. The folder need not exist, which one test
    // below relies on.
    void configure(const fs::path& folder) {
        write_text(config_file(), serialize_storage_config(folder.string()).value());
    }

    temp_home home;
    zt::recording_app app;
};

// Turns a result into one string, so a single EXPECT_EQ covers both outcomes and a mismatch prints
// the error text instead of just "false".
auto message(const zt::result<void>& r) -> std::string { return r ? std::string("ok") : r.error().message; }

// Each refused path is tried with and without migration, and the expected text is the same, so
// these checks come before any work that depends on `migrate`.
TEST_F(set_storage_path_test, refusals_change_nothing_on_disk) {
    const fs::path current = home.root() / "Data";
    fs::create_directories(current / "maps");
    write_text(current / "maps" / "a.json", "A");
    fs::create_symlink(current, home.root() / "link-to-data");
    configure(current);

    struct refusal {
        std::string path;
        const char* expected;
    };
    // The same folder is spelled in many ways to show that paths are resolved before they are
    // compared: Data/maps/../../Data climbs from maps to Data to the home root and then enters
    // Data again. Paths such as Data/new/deeper do not exist, so the check must also resolve a
    // path whose last parts are missing. "~" is not expanded and counts as relative.
    const std::vector<refusal> cases = {
        {"", "Storage path is empty"},
        {" \t\n ", "Storage path is empty"},
        {"maps", "Storage path must be an absolute path"},
        {"./Data", "Storage path must be an absolute path"},
        {"~/Data", "Storage path must be an absolute path"},
        {current.string(), "Target folder is already the current storage path"},
        {"  " + current.string() + "  ", "Target folder is already the current storage path"},
        {current.string() + "/", "Target folder is already the current storage path"},
        {current.string() + "//./", "Target folder is already the current storage path"},
        {(home.root() / "link-to-data").string(), "Target folder is already the current storage path"},
        {(home.root() / "Data/maps/../../Data").string(), "Target folder is already the current storage path"},
        {(current / "maps").string(), "Cannot set the storage path inside the current data folder"},
        {(current / "new" / "deeper").string(), "Cannot set the storage path inside the current data folder"},
        {(home.root() / "link-to-data" / "new").string(), "Cannot set the storage path inside the current data folder"},
        {home.root().string(), "Cannot set the storage path to a parent of the current data folder"},
        {home.root().string() + "/", "Cannot set the storage path to a parent of the current data folder"},
        {"/", "Cannot set the storage path to a parent of the current data folder"},
    };
    // One snapshot is enough for all 34 calls (17 paths, twice each): no call may change the tree,
    // so any trace left by one of them shows in the comparison after the loop.
    const auto before = snapshot(home.root());
    for (const auto& c : cases) {
        EXPECT_EQ(message(set_storage_path(app, c.path, true)), c.expected) << "path: " << c.path;
        EXPECT_EQ(message(set_storage_path(app, c.path, false)), c.expected) << "path: " << c.path;
    }
    EXPECT_EQ(snapshot(home.root()), before);
    EXPECT_TRUE(app.allowed_paths().empty());
    // A refusal goes back to the caller only; it writes no log record.
    EXPECT_EQ(log_text(), "");
}

// No config is written here, so the current folder is the default one. It must get the same checks
// as a configured folder: a trailing slash or a link still means the same place, and a folder
// below it is refused without being created.
TEST_F(set_storage_path_test, default_folder_compared_in_canonical_form) {
    fs::create_symlink(home.app_data(), home.root() / "appdata-link");
    EXPECT_EQ(message(set_storage_path(app, home.app_data().string() + "/", false)),
              "Target folder is already the current storage path");
    EXPECT_EQ(message(set_storage_path(app, (home.root() / "appdata-link").string(), false)),
              "Target folder is already the current storage path");
    EXPECT_EQ(message(set_storage_path(app, (home.app_data() / "maps").string(), false)),
              "Cannot set the storage path inside the current data folder");
    EXPECT_FALSE(fs::exists(home.app_data() / "maps"));
    EXPECT_FALSE(fs::exists(config_file()));
}

// The text of ".../Data2" begins with the text of ".../Data", so a plain string prefix test would
// wrongly call it a folder inside the current one. The comparison has to go by whole path
// components.
TEST_F(set_storage_path_test, sibling_with_a_longer_name_is_accepted) {
    const fs::path current = home.root() / "Data";
    fs::create_directories(current);
    configure(current);
    const std::string target = (home.root() / "Data2").string();
    EXPECT_EQ(message(set_storage_path(app, target, false)), "ok");
    EXPECT_EQ(get_storage_path(), target);
    // And the way back: "Data" is not a parent of "Data2".
    EXPECT_EQ(message(set_storage_path(app, current.string(), false)), "ok");
    EXPECT_EQ(get_storage_path(), current.string());
}

// With migrate=false the new folder starts empty and the old library stays where it was, even
// though maps and an index exist there.
TEST_F(set_storage_path_test, move_without_migration) {
    write_text(home.app_data() / "maps" / "a.json", "A");
    write_text(home.app_data() / ".index.json", "I");
    const auto old_before = snapshot(home.app_data() / "maps");
    const fs::path target = home.root() / "new" / "place";

    // The blanks around the path are trimmed before use; the config, the allowed path and the log
    // record below all hold the trimmed text. The parent folder "new" is missing too and gets
    // created along the way.
    ASSERT_EQ(message(set_storage_path(app, "  " + target.string() + "\t", false)), "ok");

    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_EQ(read_text(config_file()), "{\n  \"path\": \"" + target.string() + "\"\n}");
    EXPECT_EQ(get_storage_path(), target.string());
    EXPECT_EQ(storage_root().value(), target);
    EXPECT_EQ(snapshot(home.app_data() / "maps"), old_before);
    EXPECT_EQ(app.allowed_paths(), std::vector<std::string>{target.string()});
    // The start of the log line is left out, because only the end of the record is compared.
    const std::string expected_record =
        "[app_lib::storage][INFO] Storage path changed to \"" + target.string() + "\" (migrate=false)\n";
    auto log = log_text();
    // Guards the subtraction below: the sizes are unsigned, so a shorter log would wrap around to
    // a huge offset and substr would throw instead of giving a readable failure.
    ASSERT_GE(log.size(), expected_record.size());
    EXPECT_EQ(log.substr(log.size() - expected_record.size()), expected_record);
    // One newline means exactly one record for the whole move.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

// Resolving links serves the comparisons only. The config keeps the user's spelling, here with the
// link "alias" and the trailing slash, while the folder itself is created behind the link in
// "real".
TEST_F(set_storage_path_test, config_keeps_the_path_as_given_not_canonicalised) {
    fs::create_directories(home.root() / "real");
    fs::create_symlink(home.root() / "real", home.root() / "alias");
    const std::string target = (home.root() / "alias" / "maps-folder").string() + "/";
    ASSERT_EQ(message(set_storage_path(app, target, false)), "ok");
    EXPECT_EQ(get_storage_path(), target);
    EXPECT_TRUE(fs::is_directory(home.root() / "real" / "maps-folder"));
}

// Covers a target that is itself a file and one that lies below a file. Neither can become a
// folder, so both fail at the creation step, before any config is written.
TEST_F(set_storage_path_test, target_that_is_a_file_is_refused_with_the_system_text) {
    write_text(home.root() / "a-file", "x");
    auto r = set_storage_path(app, (home.root() / "a-file").string(), false);
    ASSERT_FALSE(r);
    // rfind with position 0 can match only at the very start, so it works as a "starts with" test.
    // The wording after the prefix comes from the system and is not pinned, only that there is
    // some.
    EXPECT_EQ(r.error().message.rfind("Failed to create target folder: ", 0), 0u) << r.error().message;
    EXPECT_GT(r.error().message.size(), std::string("Failed to create target folder: ").size());
    auto below = set_storage_path(app, (home.root() / "a-file" / "sub").string(), false);
    ASSERT_FALSE(below);
    EXPECT_EQ(below.error().message.rfind("Failed to create target folder: ", 0), 0u) << below.error().message;
    EXPECT_FALSE(fs::exists(config_file()));
    EXPECT_EQ(read_text(home.root() / "a-file"), "x");
}

TEST_F(set_storage_path_test, a_nul_byte_never_shortens_the_target) {
    const auto before = snapshot(home.root());
    // The length is given because the literal contains a NUL: 1 byte for it, 7 for "/../../" and 9
    // for "elsewhere" make 17. Without the length the string would end at the NUL, and the test
    // would merely ask for the valid folder "short".
    const std::string target = (home.root() / "short").string() + std::string("\0/../../elsewhere", 17);
    auto r = set_storage_path(app, target, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Failed to create target folder: file name contained an unexpected NUL byte");
    EXPECT_EQ(snapshot(home.root()), before);
}

// The old folder mixes what must travel with what must not. Comparing the whole target with
// `expected` catches extra entries as well as missing ones.
TEST_F(set_storage_path_test, migration_copies_the_library_and_top_level_dot_files) {
    const fs::path old_root = home.root() / "Old";
    write_text(old_root / "maps" / "m1.json", "map one");
    write_text(old_root / "maps" / ".hidden", "hidden");
    write_text(old_root / "maps" / "folder" / "deep" / "m2.json", "map two");
    write_text(old_root / "trash" / "t.json", "trash");
    write_text(old_root / "images" / "i.png", "png");
    write_text(old_root / "fonts" / "f.ttf", "font");
    write_text(old_root / ".index.json", "index");
    write_text(old_root / ".s3-sync-state.json", "state");
    write_text(old_root / ".dotdir" / "x", "x");
    write_text(old_root / "notes.txt", "notes");
    write_text(home.root() / "elsewhere" / "secret.txt", "outside");
    // Three kinds of link: to a file, to a folder and to nothing. None may appear in the target,
    // nothing from "elsewhere" may be copied through them, and the dangling one must not make the
    // migration fail.
    fs::create_symlink(home.root() / "elsewhere" / "secret.txt", old_root / "images" / "file-link.png");
    fs::create_symlink(home.root() / "elsewhere", old_root / "images" / "dir-link");
    fs::create_symlink(home.root() / "elsewhere" / "missing", old_root / "images" / "dangling");
    configure(old_root);
    const auto old_before = snapshot(old_root);

    const fs::path target = home.root() / "New";
    ASSERT_EQ(message(set_storage_path(app, target.string(), true)), "ok");

    // Only maps, trash and images are copied as folders, plus regular dot files at the top level.
    // So fonts, .dotdir, notes.txt and the links are absent, while maps/.hidden comes along as
    // part of its folder.
    const std::map<std::string, std::string> expected = {
        {".index.json", "file:index"},
        {".s3-sync-state.json", "file:state"},
        {"images", "dir"},
        {"images/i.png", "file:png"},
        {"maps", "dir"},
        {"maps/.hidden", "file:hidden"},
        {"maps/folder", "dir"},
        {"maps/folder/deep", "dir"},
        {"maps/folder/deep/m2.json", "file:map two"},
        {"maps/m1.json", "file:map one"},
        {"trash", "dir"},
        {"trash/t.json", "file:trash"},
    };
    EXPECT_EQ(snapshot(target), expected);
    // Migration copies and does not move: the old folder keeps everything, links included.
    EXPECT_EQ(snapshot(old_root), old_before);
    EXPECT_EQ(get_storage_path(), target.string());
    EXPECT_NE(log_text().find("Storage path changed to \"" + target.string() + "\" (migrate=true)\n"),
              std::string::npos);
}

// What a move into a private file system answered, and what it left there.
struct move_outcome {
    // "ok" or the error text, as message() gives it.
    std::string message;
    std::vector<std::string> left;  // every path below the mount, relative
};

// Runs the move in the child, because the tmpfs can be seen only there. What the call changes in
// memory stays in the child too, so the outcome travels back as JSON text. Files outside the mount
// are shared with the parent, which is why the callers can check the config file and the old
// library afterwards.
auto move_into_private_tmpfs(zt::recording_app& app, const fs::path& mount, unsigned long flags, const std::string& options,
                             const fs::path& target, bool migrate) -> std::variant<move_outcome, zt::testing::no_private_mount> {
    fs::create_directories(mount);
    auto got = zt::testing::in_private_tmpfs(mount, flags, options, [&] {
        // The move happens while this object is being built, so the snapshot in the next statement
        // shows the mount after the move. It must be taken inside the child, as the mount is gone
        // for the parent.
        nlohmann::json out{{"message", message(set_storage_path(app, target.string(), migrate))}, {"left", nlohmann::json::array()}};
        for (const auto& [path, kind] : snapshot(mount)) out["left"].push_back(path);
        return out.dump();
    });
    if (auto* refused = std::get_if<zt::testing::no_private_mount>(&got)) return *refused;
    const auto j = nlohmann::json::parse(std::get<std::string>(got));
    return move_outcome{j["message"], j["left"]};
}

// The target is the mount point itself. It already exists, so creating it succeeds, and only the
// separate check for writing can notice the read-only file system.
TEST_F(set_storage_path_test, a_folder_that_cannot_be_written_is_refused) {
    const fs::path current = home.root() / "Data";
    write_text(current / "maps" / "a.json", "A");
    configure(current);
    const auto config_before = read_text(config_file());
    const fs::path mount = home.root() / "read-only";
    // The answer is the same for both values, so with migration on, the write check still comes
    // before the first copy.
    for (bool migrate : {false, true}) {
        auto got = move_into_private_tmpfs(app, mount, MS_RDONLY, "size=64k", mount, migrate);
        if (auto* refused = std::get_if<zt::testing::no_private_mount>(&got)) GTEST_SKIP() << refused->reason;
        const auto& outcome = std::get<move_outcome>(got);
        EXPECT_EQ(outcome.message, "Target folder is not writable: Read-only file system") << migrate;
        EXPECT_TRUE(outcome.left.empty());
        EXPECT_EQ(read_text(config_file()), config_before);
    }
    EXPECT_TRUE(app.allowed_paths().empty());
}

// The maps need 24 × 16 KiB = 384 KiB, but the disk holds 128 KiB, so at most 8 of them fit and
// the copy has to fail partway.
TEST_F(set_storage_path_test, a_move_onto_a_full_disk_names_it_and_leaves_no_copies) {
    const fs::path current = home.root() / "Data";
    for (int i = 0; i < 24; ++i) write_text(current / "maps" / fmt::format("17658000000{:02}-0a1b2c3d", i), std::string(16 * 1024, 'm'));
    write_text(current / "images" / "p.png", std::string(8 * 1024, 'p'));
    write_text(current / ".map-updated-at.json", "{}");
    configure(current);
    const auto config_before = read_text(config_file());
    const auto old_before = snapshot(current);
    const fs::path mount = home.root() / "small-disk";
    auto got = move_into_private_tmpfs(app, mount, 0, "size=128k", mount / "Library", true);
    if (auto* refused = std::get_if<zt::testing::no_private_mount>(&got)) GTEST_SKIP() << refused->reason;
    const auto& outcome = std::get<move_outcome>(got);
    // Ends in "/" without a file name, since the file that hits the limit depends on the order in
    // which the folder is read. The 8 KiB image fits by itself, so the failure falls in maps.
    const std::string prefix = "Failed to copy " + (current / "maps").string() + "/";
    EXPECT_EQ(outcome.message.rfind(prefix, 0), 0u) << outcome.message;
    EXPECT_TRUE(outcome.message.ends_with(": No space left on device")) << outcome.message;
    // The target folder itself was made before the copy; nothing of the copy stays in it.
    EXPECT_EQ(outcome.left, std::vector<std::string>{"Library"});
    EXPECT_EQ(read_text(config_file()), config_before);
    EXPECT_EQ(snapshot(current), old_before);
}

// Merges into a folder already in use: on equal names the old library's file wins, and files found
// only in the target are kept.
TEST_F(set_storage_path_test, migration_into_a_folder_that_holds_maps) {
    const fs::path old_root = home.root() / "Old";
    write_text(old_root / "maps" / "same.json", "from old");
    write_text(old_root / "maps" / "only-old.json", "old");
    write_text(old_root / ".index.json", "old index");
    configure(old_root);
    const fs::path target = home.root() / "New";
    write_text(target / "maps" / "same.json", "from new");
    write_text(target / "maps" / "only-new.json", "new");
    write_text(target / ".index.json", "new index");
    write_text(target / "outside.txt", "stays");
    // A link where a copied file lands is replaced, never written through.
    write_text(home.root() / "victim.txt", "untouched");
    fs::create_symlink(home.root() / "victim.txt", target / "maps" / "only-old.json");

    ASSERT_EQ(message(set_storage_path(app, target.string(), true)), "ok");

    EXPECT_EQ(read_text(target / "maps" / "same.json"), "from old");
    EXPECT_EQ(read_text(target / "maps" / "only-new.json"), "new");
    EXPECT_FALSE(fs::is_symlink(target / "maps" / "only-old.json"));
    EXPECT_EQ(read_text(target / "maps" / "only-old.json"), "old");
    EXPECT_EQ(read_text(home.root() / "victim.txt"), "untouched");
    EXPECT_EQ(read_text(target / ".index.json"), "old index");
    EXPECT_EQ(read_text(target / "outside.txt"), "stays");
}

// A named pipe is neither a file, a folder nor a link. Opening one for reading normally waits for
// a writer, so the copy has to report it as an error rather than hang. The message names the exact
// entry, and the allowed paths stay empty because the move never reached the save.
TEST_F(set_storage_path_test, migration_failure_leaves_the_configuration) {
    const fs::path old_root = home.root() / "Old";
    write_text(old_root / "maps" / "a.json", "A");
    ASSERT_EQ(::mkfifo((old_root / "maps" / "pipe").c_str(), 0600), 0);
    configure(old_root);
    const auto config_before = read_text(config_file());
    const fs::path target = home.root() / "New";

    auto r = set_storage_path(app, target.string(), true);
    ASSERT_FALSE(r);
    const std::string prefix = "Failed to copy " + (old_root / "maps" / "pipe").string() + ": ";
    EXPECT_EQ(r.error().message.rfind(prefix, 0), 0u) << r.error().message;
    EXPECT_EQ(read_text(config_file()), config_before);
    EXPECT_TRUE(fs::is_directory(target));  // created before the copy; stays
    EXPECT_TRUE(app.allowed_paths().empty());
}

// The configured folder was never made. The target is created before the old folder is read, so it
// stays, while the config still names the old path.
TEST_F(set_storage_path_test, missing_old_folder_fails_after_creating_the_target) {
    const fs::path old_root = home.root() / "Gone";
    configure(old_root);
    const fs::path target = home.root() / "New";
    auto r = set_storage_path(app, target.string(), true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.rfind("Failed to read data dir: ", 0), 0u) << r.error().message;
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(get_storage_path(), old_root.string());
}

// SetUp made this folder, so it is removed first. With no config to read, the move starts from the
// default folder, and saving has to create the folder before it can write the file.
TEST_F(set_storage_path_test, missing_application_data_folder_is_made_at_the_save) {
    fs::remove_all(home.app_data());
    const fs::path target = home.root() / "New";
    auto r = set_storage_path(app, target.string(), false);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(fs::is_regular_file(home.app_data() / "storage-config.json"));
    EXPECT_EQ(storage_root().value(), target);
}

// A regular file takes the folder's place, so the config can be neither read nor written.
// Everything up to the save succeeds and the target stays, but the current folder remains the
// default and no path is allowed.
TEST_F(set_storage_path_test, an_application_data_folder_that_cannot_be_made_fails_at_the_save) {
    fs::remove_all(home.app_data());
    std::ofstream(home.app_data()) << "a file where the folder belongs";
    const fs::path target = home.root() / "New";
    auto r = set_storage_path(app, target.string(), false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.rfind("Failed to save storage config: ", 0), 0u) << r.error().message;
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(storage_root().value(), home.app_data());
    EXPECT_TRUE(app.allowed_paths().empty());
}

// Both variables must be unset, since HOME alone is enough to find the folder. Without it the
// current folder is unknown, so the move stops before the target is created.
TEST_F(set_storage_path_test, unknown_application_data_folder) {
    zt::testing::env_override no_data("XDG_DATA_HOME", nullptr);
    zt::testing::env_override no_home("HOME", nullptr);
    auto r = set_storage_path(app, (home.root() / "New").string(), false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.rfind("Failed to get app data dir: ", 0), 0u);
    EXPECT_FALSE(fs::exists(home.root() / "New"));
}

// A shell that refuses to widen the scope: the move still succeeds, with a Warn record.
class refusing_app final : public zt::app_handle {
public:
    // Events succeed, so the refused scope below is the only failure this app adds.
    auto emit(std::string_view, const nlohmann::ordered_json&) -> zt::result<void> override { return {}; }
    auto allow_fs_path(const std::string&, bool) -> zt::result<void> override {
        return zt::fail("scope is locked", zt::error_kind::denied);
    }
};

// Quotes and a backslash in the name must survive two kinds of escaping: JSON in the config, read
// back here unchanged, and the quoted form in the log. The warning does not replace the usual Info
// record; both are written.
TEST_F(set_storage_path_test, refused_scope_is_only_logged) {
    refusing_app refusing;
    const fs::path target = home.root() / "New \"quoted\" \\ name";
    ASSERT_EQ(message(set_storage_path(refusing, target.string(), false)), "ok");
    EXPECT_EQ(get_storage_path(), target.string());
    const auto quoted = zt::log::quoted(target.string());
    auto log = log_text();
    EXPECT_NE(log.find("[app_lib::storage][WARN] Failed to extend fs scope to " + quoted + ": scope is locked\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[app_lib::storage][INFO] Storage path changed to " + quoted + " (migrate=false)\n"),
              std::string::npos)
        << log;
}

// The log is shut down and started again with a limit of Warn, so the move's Info record is
// dropped while the move itself still succeeds.
TEST_F(set_storage_path_test, no_info_record_when_the_filter_drops_it) {
    zt::log::shutdown();
    ASSERT_TRUE(zt::log::init({.folder = home.root() / "logs", .max_level = zt::log::level::warn, .to_stdout = false}));
    ASSERT_EQ(message(set_storage_path(app, (home.root() / "New").string(), false)), "ok");
    EXPECT_EQ(log_text(), "");
    zt::log::shutdown();
    // Starts the log again with the fixture's settings, so TearDown has a running log to shut
    // down.
    ASSERT_TRUE(zt::log::init({.folder = home.root() / "logs", .to_stdout = false}));
}

}  // namespace
