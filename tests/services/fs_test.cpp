/*
 * Runs the `plugin:fs` commands of a fully assembled application and compares their answers, and
 * the bytes on disk, with what is expected. A call goes through dispatch, the reply callback
 * stores the answer under a mutex from whichever thread runs it, and the test pumps its loop until
 * that record is filled. Plain calls carry file bytes in the arguments, while streamed ones hand
 * over a `piece_source` for the service to read. Work in parts adds an order: an opening call
 * returns a handle, and later calls from the same page name it with consecutive part numbers.
 * Fixtures are built afresh inside the tests, so folders, grants and handles do not carry over.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_file.hpp"
#include "shell/services/pending_reads.hpp"
#include "tests/services/fixture.hpp"
#include "tests/common/temp_home.hpp"

using namespace zt::test;

namespace {

constexpr int app_data = 14;  // the interface's number for the application data folder

// Builds the `options` argument for a call below the application data folder. The `recursive` key
// is left out unless asked for, so the plain form tests the command's default: `opts()` gives
// {"baseDir":14}, `opts(true)` gives {"baseDir":14,"recursive":true}.
auto opts(bool recursive = false) -> json {
    json o{{"baseDir", app_data}};
    if (recursive) o["recursive"] = true;
    return o;
}

using zt::testing::read_text;

// Follows a few files from creation to removal in one application. The steps build on each other:
// the directory listing, the stat and the two kinds of removal depend on exactly what the earlier
// writes left behind, so a new step in the middle can change the counts further down.
TEST(fs_service, files_round_trip_under_a_base_directory) {
    app_fixture f;
    // `recursive` is asked for because `maps` does not exist yet either; both levels are made by
    // the one call.
    auto a = f.call("plugin:fs|mkdir", {{"path", "maps/deep"}, {"options", opts(true)}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_TRUE(fs::is_directory(f.env.app_data() / "maps" / "deep"));

    // The text holds escaped quotes and a character outside ASCII, so a write that changed the
    // encoding or the quoting would show in the comparison with the file's own bytes.
    a = f.call("plugin:fs|write_text_file", {{"path", "maps/a.json"}, {"data", "{\"t\":\"é\"}"}, {"options", opts()}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(read_text(f.env.app_data() / "maps" / "a.json"), "{\"t\":\"é\"}");
    a = f.call("plugin:fs|read_text_file", {{"path", "maps/a.json"}, {"options", opts()}});
    EXPECT_EQ(a.value, "{\"t\":\"é\"}");

    // The values sit at the edges of a byte: 0 would end a C string, 127 and 128 lie on either
    // side of the sign bit, and 255 is the largest u8. A list of numbers is one of two forms that
    // `data` takes; the binary form follows further down.
    json bytes = json::array({0, 1, 127, 128, 255});
    a = f.call("plugin:fs|write_file", {{"path", "maps/b.bin"}, {"data", bytes}, {"options", opts()}});
    ASSERT_TRUE(a.ok) << a.value;
    // The length 5 has to be given: the literal begins with a zero byte, so without it the
    // expected string would be empty.
    EXPECT_EQ(read_text(f.env.app_data() / "maps" / "b.bin"), std::string("\x00\x01\x7f\x80\xff", 5));
    // Bytes answer as bytes; peers that speak JSON only see the number list.
    a = f.call("plugin:fs|read_file", {{"path", "maps/b.bin"}, {"options", opts()}});
    ASSERT_TRUE(a.value.is_binary()) << a.value;
    // The binary answer, turned into text for a JSON peer, must equal the dump of the list that
    // was written: [0,1,127,128,255].
    EXPECT_EQ(zt::shell::answer_text(nlohmann::ordered_json::binary(a.value.get_binary())), bytes.dump());
    // Raw bytes from the page's channel are written as they are.
    const std::string raw("\x00zip\xff", 5);
    // `json::binary` marks the value as bytes, a different JSON type from the number array used
    // above, so this takes the other form of `data` through the same command.
    a = f.call("plugin:fs|write_file",
               {{"path", "c.bin"}, {"data", json::binary(json::binary_t::container_type(raw.begin(), raw.end()))}, {"options", opts()}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(read_text(f.env.app_data() / "c.bin"), raw);

    EXPECT_EQ(f.call("plugin:fs|exists", {{"path", "maps/a.json"}, {"options", opts()}}).value, true);
    EXPECT_EQ(f.call("plugin:fs|exists", {{"path", "maps/none.json"}, {"options", opts()}}).value, false);

    a = f.call("plugin:fs|read_dir", {{"path", "maps"}, {"options", opts()}});
    ASSERT_TRUE(a.ok) << a.value;
    // Directory order is unspecified, so the entries are keyed by name before they are checked.
    std::map<std::string, json> by_name;
    for (const auto& e : a.value) by_name[e["name"]] = e;
    // The three are the folder `deep`, `a.json` and `b.bin`. `c.bin` was written beside `maps`,
    // not inside it, and must not be listed.
    ASSERT_EQ(by_name.size(), 3u);
    EXPECT_EQ(by_name["deep"]["isDirectory"], true);
    EXPECT_EQ(by_name["a.json"]["isFile"], true);
    EXPECT_EQ(by_name["b.bin"]["isSymlink"], false);

    a = f.call("plugin:fs|stat", {{"path", "maps/b.bin"}, {"options", opts()}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["size"], 5);
    EXPECT_EQ(a.value["isFile"], true);
    EXPECT_TRUE(a.value["mtime"].is_number());

    // A folder with entries goes only with `recursive`.
    a = f.call("plugin:fs|remove", {{"path", "maps"}, {"options", opts()}});
    EXPECT_FALSE(a.ok);
    // The refusal has to come before anything is deleted; a removal that emptied the folder first
    // and then failed would lose this file.
    EXPECT_TRUE(fs::exists(f.env.app_data() / "maps" / "a.json"));
    a = f.call("plugin:fs|remove", {{"path", "maps/a.json"}, {"options", opts()}});
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_FALSE(fs::exists(f.env.app_data() / "maps" / "a.json"));
    // `maps` still holds `deep` and `b.bin` although `a.json` is gone, so this removal needs
    // `recursive` as well.
    a = f.call("plugin:fs|remove", {{"path", "maps"}, {"options", opts(true)}});
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_FALSE(fs::exists(f.env.app_data() / "maps"));
}

// With a base directory given, "" resolves to that directory. Without one the same path is an
// error, which the `empty` row of the bad arguments table covers.
TEST(fs_service, an_empty_path_names_the_base_directory_itself) {
    app_fixture f;
    // Removes the folder in case starting the application made it, so that the first `exists` has
    // something to answer false about.
    fs::remove_all(f.env.app_data());
    EXPECT_EQ(f.call("plugin:fs|exists", {{"path", ""}, {"options", opts()}}).value, false);
    auto a = f.call("plugin:fs|mkdir", {{"path", ""}, {"options", opts(true)}});
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_EQ(f.call("plugin:fs|exists", {{"path", ""}, {"options", opts()}}).value, true);
}

// An absolute path needs no `baseDir`: the write sends an empty `options` object and the read
// sends no `options`, and both must reach the same file.
TEST(fs_service, absolute_paths_in_the_documents_folder_are_granted) {
    app_fixture f;
    fs::create_directories(f.env.documents());
    const auto target = (f.env.documents() / "export.md").string();
    auto a = f.call("plugin:fs|write_text_file", {{"path", target}, {"data", "# x"}, {"options", json::object()}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(f.call("plugin:fs|read_text_file", {{"path", target}}).value, "# x");
}

// Covers replacement from the outside: after a success the new text is there and no helper file
// remains, and after a failure what stood at the target is unchanged.
TEST(fs_service, replacing_a_file_leaves_no_temporary_file_and_keeps_the_old_bytes_on_failure) {
    app_fixture f;
    fs::create_directories(f.env.app_data());
    // The first round creates the file and the second replaces it. The second text is longer, so
    // contents left over from the first, or a size kept from it, would show.
    for (const std::string text : {"first", "second, longer than the first"}) {
        auto a = f.call("plugin:fs|write_text_file", {{"path", "state.json"}, {"data", text}, {"options", opts()}});
        ASSERT_TRUE(a.ok) << a.value;
        EXPECT_EQ(read_text(f.env.app_data() / "state.json"), text);
    }
    // Looks for a name that contains `state.json` without being it, such as the target's name with
    // a suffix added. Other entries in the folder are ignored, since the application may keep its
    // own files there.
    for (const auto& e : fs::directory_iterator(f.env.app_data()))
        EXPECT_FALSE(e.path().filename().string().find("state.json") != std::string::npos &&
                     e.path().filename() != "state.json")
            << "left behind: " << e.path();

    // A file cannot replace a folder: the folder stays as it was.
    fs::create_directories(f.env.app_data() / "maps");
    auto a = f.call("plugin:fs|write_text_file", {{"path", "maps"}, {"data", "x"}, {"options", opts()}});
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(fs::is_directory(f.env.app_data() / "maps"));
    // No folder is made on the way.
    a = f.call("plugin:fs|write_text_file", {{"path", "missing/x.json"}, {"data", "x"}, {"options", opts()}});
    EXPECT_FALSE(a.ok);
    EXPECT_FALSE(fs::exists(f.env.app_data() / "missing"));
}

/// Every path below `root`.
auto listing(const fs::path& root) -> std::set<std::string> {
    // Collects names, not contents: comparing two listings shows a file that was added or removed,
    // but not one rewritten in place. The iterator does not descend into linked folders unless
    // told to.
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(e.path().string());
    return out;
}

// One row of the access table: a call and the exact refusal it must get. `name` becomes part of
// the test's name, so it must be unique in the table and hold letters, digits and underscores.
// `PrintTo` makes the test library print that name instead of the raw object.
struct refusal {
    std::string name;
    std::string command;
    json args;
    std::string error;  // "{root}" stands for the test's folder
    friend void PrintTo(const refusal& r, std::ostream* os) { *os << r.name; }
};

// Gives the rows their own suite, so one refusal failing does not hide the others.
class scope_refusals : public ::testing::TestWithParam<refusal> {};

// Sets up a file outside the granted folders and a link to its folder from inside the application
// data folder, then tries to reach it by absolute path, by `..` and through the link. The answer
// must be the rule's text, and the outside folder must look as before.
TEST_P(scope_refusals, answer_the_access_rule_text_and_touch_nothing) {
    app_fixture f;
    fs::create_directories(f.env.app_data());
    fs::create_directories(f.env.root / "outside");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so
    // the bytes are on disk before the call starts.
    std::ofstream(f.env.root / "outside" / "secret.txt") << "keep";
    // The link itself lies in a granted folder but leads out of it, so a check made on the spelled
    // path alone would let `link/secret.txt` through.
    fs::create_symlink(f.env.root / "outside", f.env.app_data() / "link");

    const auto& c = GetParam();
    // Rows are built before a fixture exists, so they cannot know its folder. The arguments are
    // dumped to text, the placeholder is filled in wherever it occurs, and the text is parsed
    // again. The loop ends because the inserted path does not contain the placeholder; 6 is the
    // length of "{root}".
    std::string args = c.args.dump();
    for (size_t at; (at = args.find("{root}")) != std::string::npos;) args.replace(at, 6, f.env.root.string());
    auto a = f.call(c.command, json::parse(args));
    std::string expected = c.error;
    for (size_t at; (at = expected.find("{root}")) != std::string::npos;) expected.replace(at, 6, f.env.root.string());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, expected);
    EXPECT_EQ(read_text(f.env.root / "outside" / "secret.txt"), "keep");
    // The `dotdot` row would have created this file: two levels up from the application data
    // folder is the root, and `outside/new.txt` follows from there.
    EXPECT_FALSE(fs::exists(f.env.root / "outside" / "new.txt"));
}

// The expected texts show the path as joined, not tidied: `dotdot` keeps its `../..` and `link`
// names the link, not its target. `state_folder` shows that lying under the private root is not
// enough for a grant. `not_granted` differs in kind: the command itself is refused, so its text
// names the command and not a path.
INSTANTIATE_TEST_SUITE_P(
    table, scope_refusals,
    ::testing::Values(
        refusal{"outside", "plugin:fs|read_text_file", {{"path", "/etc/passwd"}}, "forbidden path: /etc/passwd"},
        refusal{"dotdot", "plugin:fs|write_text_file",
                {{"path", "../../outside/new.txt"}, {"data", "x"}, {"options", {{"baseDir", app_data}}}},
                "forbidden path: {root}/data/com.halvern.zentrove/../../outside/new.txt"},
        refusal{"link", "plugin:fs|read_text_file",
                {{"path", "link/secret.txt"}, {"options", {{"baseDir", app_data}}}},
                "forbidden path: {root}/data/com.halvern.zentrove/link/secret.txt"},
        refusal{"link_write", "plugin:fs|write_text_file",
                {{"path", "link/secret.txt"}, {"data", "gone"}, {"options", {{"baseDir", app_data}}}},
                "forbidden path: {root}/data/com.halvern.zentrove/link/secret.txt"},
        refusal{"remove", "plugin:fs|remove", {{"path", "{root}/outside"}, {"options", {{"recursive", true}}}},
                "forbidden path: {root}/outside"},
        refusal{"state_folder", "plugin:fs|read_dir", {{"path", "{root}/state"}}, "forbidden path: {root}/state"},
        refusal{"not_granted", "plugin:fs|size", {{"path", "{root}/outside/secret.txt"}},
                "Command plugin:fs|size not allowed by ACL"}),
    [](const auto& info) { return info.param.name; });

// One row of the argument table. Unlike the access rows, its texts are used as they stand, with no
// placeholder to fill in.
struct bad_args {
    std::string name;
    std::string command;
    json args;
    std::string error;
    friend void PrintTo(const bad_args& r, std::ostream* os) { *os << r.name; }
};

// Gives the argument errors their own suite; the same fixture steps serve all its rows.
class bad_arguments : public ::testing::TestWithParam<bad_args> {};

// Malformed arguments must be turned down before any file work, with a text that names the
// argument and the command.
TEST_P(bad_arguments, give_clear_errors_and_write_nothing) {
    app_fixture f;
    fs::create_directories(f.env.app_data());
    // Taken after the fixture has started, so files that the application makes while starting are
    // in both listings and do not count as a change.
    auto before = listing(f.env.root);
    auto a = f.call(GetParam().command, GetParam().args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, GetParam().error);
    EXPECT_EQ(listing(f.env.root), before);
}

// The rows cover a missing key, a wrong type and a value out of range. In `byte_range` the list
// [1,256] fails on its second number, one past the largest u8, and in `byte_type` on the string
// "x". `relative` and `empty` fail because no `baseDir` is given; `base_dir` fails because 99
// names no folder.
INSTANTIATE_TEST_SUITE_P(
    table, bad_arguments,
    ::testing::Values(
        bad_args{"no_path", "plugin:fs|write_text_file", {{"data", "x"}},
                 "invalid args `path` for command `write_text_file`: command write_text_file missing required key path"},
        bad_args{"path_type", "plugin:fs|write_text_file", {{"path", 5}, {"data", "x"}},
                 "invalid args `path` for command `write_text_file`: invalid type: integer `5`, expected a string"},
        bad_args{"no_data", "plugin:fs|write_file", {{"path", "a.bin"}, {"options", {{"baseDir", app_data}}}},
                 "invalid args `data` for command `write_file`: command write_file missing required key data"},
        bad_args{"byte_range", "plugin:fs|write_file",
                 {{"path", "a.bin"}, {"data", {1, 256}}, {"options", {{"baseDir", app_data}}}},
                 "invalid args `data` for command `write_file`: invalid value: integer `256`, expected u8"},
        bad_args{"byte_type", "plugin:fs|write_file",
                 {{"path", "a.bin"}, {"data", {1, "x"}}, {"options", {{"baseDir", app_data}}}},
                 "invalid args `data` for command `write_file`: invalid type: string \"x\", expected u8"},
        bad_args{"text_type", "plugin:fs|write_text_file",
                 {{"path", "a.txt"}, {"data", {1}}, {"options", {{"baseDir", app_data}}}},
                 "invalid args `data` for command `write_text_file`: invalid type: sequence, expected a string"},
        bad_args{"base_dir", "plugin:fs|mkdir", {{"path", "x"}, {"options", {{"baseDir", 99}}}},
                 "invalid args `options` for command `mkdir`: `baseDir`: unknown base directory 99"},
        bad_args{"base_dir_type", "plugin:fs|mkdir", {{"path", "x"}, {"options", {{"baseDir", "AppData"}}}},
                 "invalid args `options` for command `mkdir`: `baseDir`: invalid type: string \"AppData\", expected "
                 "an integer"},
        bad_args{"relative", "plugin:fs|mkdir", {{"path", "x"}},
                 "invalid args `path` for command `mkdir`: the path x is relative and no base directory is given"},
        bad_args{"empty", "plugin:fs|mkdir", {{"path", ""}},
                 "invalid args `path` for command `mkdir`: the path is empty"},
        bad_args{"options_type", "plugin:fs|mkdir", {{"path", "x"}, {"options", 3}},
                 "invalid args `options` for command `mkdir`: invalid type: integer `3`, expected a map"}),
    [](const auto& info) { return info.param.name; });

// The bytes FF and FE cannot occur in UTF-8, so reading them as text must fail instead of
// answering altered text. The check looks for a fragment, which leaves the rest of the message
// free to change.
TEST(fs_service, text_that_is_not_utf8_is_refused) {
    app_fixture f;
    fs::create_directories(f.env.app_data());
    std::ofstream(f.env.app_data() / "bin.txt", std::ios::binary) << std::string("\xff\xfe", 2);
    auto a = f.call("plugin:fs|read_text_file", {{"path", "bin.txt"}, {"options", opts()}});
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.value.get<std::string>().find("valid UTF-8"), std::string::npos) << a.value;
}

// The same path is tried before and after the grant, so the change in the answer comes from
// `allow_fs_path` and not from a rule that was there already.
TEST(fs_service, a_folder_added_at_run_time_is_reachable) {
    app_fixture f;
    const auto folder = f.env.root / "library";
    fs::create_directories(folder);
    // Although the folder exists, an ungranted path gets the refusal text instead of true or
    // false, so the answer does not tell whether it is there.
    EXPECT_EQ(f.call("plugin:fs|exists", {{"path", folder.string()}}).value,
              fmt::format("forbidden path: {}", folder.string()));
    // The grant has to cover files inside the folder too: the calls that follow use `maps.json`
    // below it, not the folder's own path.
    ASSERT_TRUE(f.app->handle()->allow_fs_path(folder.string(), true));
    auto a = f.call("plugin:fs|write_text_file", {{"path", (folder / "maps.json").string()}, {"data", "[]"}});
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_EQ(f.call("plugin:fs|exists", {{"path", (folder / "maps.json").string()}}).value, true);
}

// A slow read on the main thread would stop the interface from responding. The reply callback
// records the id of the thread it runs on, and that id must differ from the one the test pumps its
// loop on.
TEST(fs_service, large_files_are_read_off_the_main_thread) {
    app_fixture f;
    fs::create_directories(f.env.app_data());
    // 4 << 20 is 4194304 bytes. The file is written directly to disk, not through a command, so
    // the read is the one call under test.
    const std::string big(4 << 20, 'z');
    ASSERT_TRUE(zt::write_file_atomic(f.env.app_data() / "big.txt", big));
    auto p = f.start("plugin:fs|read_text_file", {{"path", "big.txt"}, {"options", opts()}});
    ASSERT_TRUE(pump_until([&] { return p->ready(); }));
    auto a = p->get();
    EXPECT_EQ(a.value.get<std::string>().size(), big.size());
    EXPECT_NE(a.thread, std::this_thread::get_id()) << "the file was read on the main thread";
}

}  // namespace

namespace {

// Takes one set of files through the commands with two paths, then through truncate and lstat.
// Contents are chosen to tell the files apart: "alpha", "old" and "beta" show which file ended up
// where.
TEST(fs_service, rename_copy_truncate_and_lstat) {
    app_fixture f;
    const auto data = f.env.app_data();
    fs::create_directories(data / "maps");
    fs::create_directories(f.env.documents());
    std::ofstream(data / "maps" / "a.json") << "alpha";
    std::ofstream(data / "maps" / "old.json") << "old";

    // copy_file across base directories, replacing nothing yet.
    auto a = f.call("plugin:fs|copy_file", {{"fromPath", "maps/a.json"},
                                            {"toPath", "a.json"},
                                            {"options", {{"fromPathBaseDir", app_data}, {"toPathBaseDir", 6}}}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(read_text(f.env.documents() / "a.json"), "alpha");
    EXPECT_EQ(read_text(data / "maps" / "a.json"), "alpha");
    // copy_file replaces an existing target with absolute paths.
    a = f.call("plugin:fs|copy_file",
               {{"fromPath", (data / "maps" / "a.json").string()}, {"toPath", (data / "maps" / "old.json").string()}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(read_text(data / "maps" / "old.json"), "alpha");

    // rename moves, and replaces an existing file in one step.
    std::ofstream(data / "maps" / "b.json") << "beta";
    // `a.json` already exists with "alpha". Afterwards it must read "beta" and `b.json` must be
    // gone.
    a = f.call("plugin:fs|rename", {{"oldPath", "maps/b.json"},
                                    {"newPath", "maps/a.json"},
                                    {"options", {{"oldPathBaseDir", app_data}, {"newPathBaseDir", app_data}}}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_FALSE(fs::exists(data / "maps" / "b.json"));
    EXPECT_EQ(read_text(data / "maps" / "a.json"), "beta");
    // A folder is renamed with its contents, so the steps from here on find the files under
    // `moved`.
    a = f.call("plugin:fs|rename", {{"oldPath", "maps"}, {"newPath", "moved"},
                                    {"options", {{"oldPathBaseDir", app_data}, {"newPathBaseDir", app_data}}}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_TRUE(fs::is_directory(data / "moved"));

    // truncate shortens, grows with zeros, and defaults to empty.
    a = f.call("plugin:fs|truncate", {{"path", "moved/old.json"}, {"len", 2}, {"options", opts()}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(read_text(data / "moved" / "old.json"), "al");
    a = f.call("plugin:fs|truncate", {{"path", "moved/old.json"}, {"len", 4}, {"options", opts()}});
    ASSERT_TRUE(a.ok) << a.value;
    // The explicit length 4 keeps the two zero bytes in the expected string; built from the
    // literal alone it would stop at "al".
    EXPECT_EQ(read_text(data / "moved" / "old.json"), std::string("al\0\0", 4));
    a = f.call("plugin:fs|truncate", {{"path", "moved/old.json"}, {"options", opts()}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(fs::file_size(data / "moved" / "old.json"), 0u);

    // lstat describes a link itself, stat what it leads to.
    fs::create_symlink(data / "moved" / "a.json", data / "moved" / "to-a");
    // For the link itself `isSymlink` is true and `isFile` false. The stat call that follows goes
    // through the link and reports `a.json`, a regular file of 4 bytes, the length of "beta".
    a = f.call("plugin:fs|lstat", {{"path", "moved/to-a"}, {"options", opts()}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["isSymlink"], true);
    EXPECT_EQ(a.value["isFile"], false);
    EXPECT_TRUE(a.value["mtime"].is_number());
    a = f.call("plugin:fs|stat", {{"path", "moved/to-a"}, {"options", opts()}});
    EXPECT_EQ(a.value["isFile"], true);
    EXPECT_EQ(a.value["size"], 4);
    // On a path that is not a link, lstat must agree with stat.
    a = f.call("plugin:fs|lstat", {{"path", "moved/a.json"}, {"options", opts()}});
    EXPECT_EQ(a.value["isFile"], true);
    EXPECT_EQ(a.value["size"], 4);
}

// One row for the commands added by the test above. Both `args` and `error` may hold "{root}" or
// "{data}", which the test fills in.
struct failing {
    std::string name;
    std::string command;
    json args;
    std::string error;  // "{data}" stands for the application data folder
    friend void PrintTo(const failing& r, std::ostream* os) { *os << r.name; }
};

// Kept apart from the earlier tables because its test compares file contents as well as names.
class fs_refusals : public ::testing::TestWithParam<failing> {};

// Scope refusals, bad arguments and failing file work: an error text, and every file as it was.
TEST_P(fs_refusals, answer_an_error_and_change_nothing) {
    app_fixture f;
    const auto data = f.env.app_data();
    fs::create_directories(data / "folder");
    fs::create_directories(f.env.root / "outside");
    std::ofstream(data / "a.json") << "alpha";
    std::ofstream(f.env.root / "outside" / "secret.txt") << "keep";
    fs::create_symlink(f.env.root / "outside", data / "link");

    // Fills in both placeholders wherever they occur. The string is taken by value, so the shared
    // row is not altered. The inserted paths contain neither placeholder, which is what lets the
    // inner loop end.
    auto subst = [&](std::string s) {
        for (auto [k, v] : {std::pair<std::string, std::string>{"{root}", f.env.root.string()},
                            {"{data}", data.string()}})
            for (size_t at; (at = s.find(k)) != std::string::npos;) s.replace(at, k.size(), v);
        return s;
    };
    // Maps paths to contents, so a changed byte shows as well as an added or removed entry.
    // Anything that is not a regular file gets the mark "<dir>"; that includes `link`, which leads
    // to a folder and is not descended into.
    std::map<std::string, std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(f.env.root))
        before[e.path().string()] = e.is_regular_file() ? read_text(e.path()) : "<dir>";

    // The arguments go through text and back so that placeholders are filled in at whatever depth
    // they stand.
    auto a = f.call(GetParam().command, json::parse(subst(GetParam().args.dump())));
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, subst(GetParam().error));
    std::map<std::string, std::string> after;
    for (const auto& e : fs::recursive_directory_iterator(f.env.root))
        after[e.path().string()] = e.is_regular_file() ? read_text(e.path()) : "<dir>";
    // Compared over the whole private root, so a write that strayed outside the application data
    // folder would be noticed too.
    EXPECT_EQ(after, before);
}

// Options that place both paths in the application data folder. Rename and copy use different key
// names for the same idea, hence two constants.
const json in_data{{"oldPathBaseDir", app_data}, {"newPathBaseDir", app_data}};
const json copy_in_data{{"fromPathBaseDir", app_data}, {"toPathBaseDir", app_data}};

// Three groups: paths outside the grants on either side of a call, malformed arguments, and file
// work the system turns down. `rename_relative` gives a base for the old path only, so the
// relative `b.json` has nothing to stand on. `copy_out` climbs two levels from the data folder to
// the root. In the last group the message names the resolved paths and ends with the system's own
// words.
INSTANTIATE_TEST_SUITE_P(
    table, fs_refusals,
    ::testing::Values(
        failing{"rename_out", "plugin:fs|rename",
                {{"oldPath", "a.json"}, {"newPath", "{root}/outside/new.txt"}, {"options", {{"oldPathBaseDir", app_data}}}},
                "forbidden path: {root}/outside/new.txt"},
        failing{"rename_in", "plugin:fs|rename",
                {{"oldPath", "{root}/outside/secret.txt"}, {"newPath", "b.json"}, {"options", {{"newPathBaseDir", app_data}}}},
                "forbidden path: {root}/outside/secret.txt"},
        failing{"rename_link", "plugin:fs|rename",
                {{"oldPath", "a.json"}, {"newPath", "link/secret.txt"}, {"options", in_data}},
                "forbidden path: {data}/link/secret.txt"},
        failing{"copy_out", "plugin:fs|copy_file",
                {{"fromPath", "a.json"}, {"toPath", "../../outside/new.txt"}, {"options", copy_in_data}},
                "forbidden path: {data}/../../outside/new.txt"},
        failing{"copy_in", "plugin:fs|copy_file",
                {{"fromPath", "link/secret.txt"}, {"toPath", "b.json"}, {"options", copy_in_data}},
                "forbidden path: {data}/link/secret.txt"},
        failing{"truncate_out", "plugin:fs|truncate", {{"path", "{root}/outside/secret.txt"}, {"len", 0}},
                "forbidden path: {root}/outside/secret.txt"},
        failing{"lstat_out", "plugin:fs|lstat", {{"path", "/etc/passwd"}}, "forbidden path: /etc/passwd"},
        failing{"rename_no_new", "plugin:fs|rename", {{"oldPath", "a.json"}, {"options", in_data}},
                "invalid args `newPath` for command `rename`: command rename missing required key newPath"},
        failing{"rename_relative", "plugin:fs|rename",
                {{"oldPath", "a.json"}, {"newPath", "b.json"}, {"options", {{"oldPathBaseDir", app_data}}}},
                "invalid args `newPath` for command `rename`: the path b.json is relative and no base directory is "
                "given"},
        failing{"copy_base_dir", "plugin:fs|copy_file",
                {{"fromPath", "a.json"}, {"toPath", "b.json"}, {"options", {{"fromPathBaseDir", app_data}, {"toPathBaseDir", 99}}}},
                "invalid args `options` for command `copy_file`: `toPathBaseDir`: unknown base directory 99"},
        failing{"copy_from_type", "plugin:fs|copy_file", {{"fromPath", 1}, {"toPath", "b.json"}, {"options", copy_in_data}},
                "invalid args `fromPath` for command `copy_file`: invalid type: integer `1`, expected a string"},
        failing{"truncate_negative", "plugin:fs|truncate", {{"path", "a.json"}, {"len", -1}, {"options", {{"baseDir", app_data}}}},
                "invalid args `len` for command `truncate`: invalid value: integer `-1`, expected u64"},
        failing{"truncate_len_type", "plugin:fs|truncate",
                {{"path", "a.json"}, {"len", "1"}, {"options", {{"baseDir", app_data}}}},
                "invalid args `len` for command `truncate`: invalid type: string \"1\", expected an integer"},
        failing{"rename_missing", "plugin:fs|rename", {{"oldPath", "none.json"}, {"newPath", "b.json"}, {"options", in_data}},
                "failed to rename {data}/none.json to {data}/b.json: No such file or directory"},
        failing{"rename_file_over_folder", "plugin:fs|rename",
                {{"oldPath", "a.json"}, {"newPath", "folder"}, {"options", in_data}},
                "failed to rename {data}/a.json to {data}/folder: Is a directory"},
        failing{"copy_folder", "plugin:fs|copy_file", {{"fromPath", "folder"}, {"toPath", "b.json"}, {"options", copy_in_data}},
                "failed to copy {data}/folder to {data}/b.json: Is a directory"},
        failing{"copy_over_folder", "plugin:fs|copy_file",
                {{"fromPath", "a.json"}, {"toPath", "folder"}, {"options", copy_in_data}},
                "failed to copy {data}/a.json to {data}/folder: Is a directory"},
        failing{"copy_missing", "plugin:fs|copy_file",
                {{"fromPath", "none.json"}, {"toPath", "b.json"}, {"options", copy_in_data}},
                "failed to copy {data}/none.json to {data}/b.json: No such file or directory"},
        failing{"truncate_missing", "plugin:fs|truncate", {{"path", "none.json"}, {"options", {{"baseDir", app_data}}}},
                "failed to truncate {data}/none.json: No such file or directory"},
        failing{"lstat_missing", "plugin:fs|lstat", {{"path", "none.json"}, {"options", {{"baseDir", app_data}}}},
                "failed to stat {data}/none.json: No such file or directory"}),
    [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

/// Bytes that arrive in pieces, optionally stopping short with the channel's words; counts its reads.
class piece_source final : public zt::shell::byte_source {
public:
    // `fail_after` is the number of bytes delivered before reads start to fail. The default, the
    // largest size, is not reached, so such a source ends normally.
    piece_source(std::string bytes, std::size_t fail_after = std::string::npos)
        : bytes_(std::move(bytes)), fail_after_(fail_after) {}
    // Hands over the smallest of the caller's room, 70000 bytes, what is left, and what remains
    // before the failure point. With `fail_after` at 200000 and enough room the reads give 70000,
    // 70000 and 60000, and the fourth fails. At the end of the bytes it returns 0. A `fail_after`
    // beyond the length has no effect, because the end comes first.
    auto read(std::uint8_t* into, std::size_t room) -> zt::result<std::size_t> override {
        // Counted before the failure check, so a read that fails counts too. A test that expects 0
        // reads therefore rules out even an attempt.
        ++reads;
        if (at_ >= fail_after_) return zt::fail("the call's body could not be read", zt::error_kind::io);
        const std::size_t n = std::min({room, std::size_t{70000}, bytes_.size() - at_, fail_after_ - at_});
        std::memcpy(into, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    // Atomic because the service may read on its own thread while the test looks at the count on
    // another.
    std::atomic<int> reads{0};

private:
    std::string bytes_;
    // `at_` is the number of bytes handed out so far. It does not pass `fail_after_` or the
    // length, which keeps both subtractions in `read` from wrapping around.
    std::size_t fail_after_, at_ = 0;
};

/// A call with bytes still arriving, answered as the channel answers it.
auto call_streamed(app_fixture& f, const std::string& command, json args, std::string argument,
                   std::shared_ptr<zt::shell::byte_source> source) -> answer {
    // The callback holds the record by shared pointer, so an answer that comes after the wait has
    // given up still has somewhere to go.
    auto p = std::make_shared<app_fixture::pending>();
    f.app->dispatch({"main", "main", "zentrove-app://localhost"}, command, std::move(args), false,
                    zt::shell::reply([p](bool ok, nlohmann::ordered_json v) {
                        std::lock_guard lock(p->m);
                        p->a = answer{ok, json::parse(v.dump()), std::this_thread::get_id()};
                    }),
                    {std::move(argument), std::move(source)});
    // If the wait fails, `get` gives a failed answer reading "no answer", so the caller's own
    // checks fail as well instead of using an empty record.
    EXPECT_TRUE(pump_until([&] { return p->ready(); })) << command << " never answered";
    return p->get();
}

// Counts the entries directly in `folder` whose extension is `.tmp`, adding each comparison as 0
// or 1. Subfolders are not searched.
auto temporaries(const fs::path& folder) -> std::size_t {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() == ".tmp";
    return n;
}

// The body is longer than one read can give, so the service has to keep reading and joining until
// it gets 0.
TEST(fs_service, a_write_takes_its_bytes_as_they_arrive) {
    app_fixture f;
    fs::create_directories(f.env.app_data());
    // 3145728 + 11 = 3145739 bytes. At 70000 a read that takes at least 45 reads, and the odd 11
    // keeps the length off a round buffer size.
    std::string bytes((3u << 20) + 11, '\0');
    // The value repeats every 256 positions, and 70000 is not a multiple of 256, so a full piece
    // that was dropped, doubled or misplaced changes the result.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 255);
    auto source = std::make_shared<piece_source>(bytes);
    auto a = call_streamed(f, "plugin:fs|write_file", {{"path", "big.bin"}, {"options", opts()}}, "data", source);
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_TRUE(a.value.is_null());
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
    EXPECT_TRUE(read_text(f.env.app_data() / "big.bin") == bytes);
    EXPECT_NE(a.thread, std::this_thread::get_id()) << "the bytes were written on the main thread";
    EXPECT_EQ(temporaries(f.env.app_data()), 0u);
}

// The new contents may replace the file only after the whole body has arrived. A failed source
// must leave the old text and no temporary file.
TEST(fs_service, a_streamed_write_cut_short_keeps_the_old_file) {
    app_fixture f;
    fs::create_directories(f.env.app_data());
    const auto target = f.env.app_data() / "kept.bin";
    ASSERT_TRUE(zt::write_file_atomic(target, "old contents"));
    // 0 fails on the first read, before a byte has arrived; 200000 fails with part of the 1048576
    // bytes already handed over, when there is something to clean up.
    for (const std::size_t after : {std::size_t{0}, std::size_t{200000}}) {
        auto a = call_streamed(f, "plugin:fs|write_file", {{"path", "kept.bin"}, {"options", opts()}}, "data",
                               std::make_shared<piece_source>(std::string(1u << 20, 'x'), after));
        EXPECT_FALSE(a.ok) << after;
        EXPECT_EQ(a.value, "the call's body could not be read") << after;
        EXPECT_EQ(read_text(target), "old contents") << after;
    }
    EXPECT_EQ(temporaries(f.env.app_data()), 0u);
}

// A refusal has to be decided from the path and the arguments before the body is touched. The
// expected words are taken from the same call made with its bytes whole, so the two ways of
// sending cannot drift apart unnoticed.
TEST(fs_service, a_streamed_write_is_refused_as_a_whole_one_and_its_bytes_are_never_read) {
    app_fixture f;
    fs::create_directories(f.env.app_data() / "folder");
    // `argument` is the name under which the arriving bytes are offered. In the "other" row that
    // leaves `data` missing; in the last row the command wants text, which a byte source cannot
    // supply.
    const struct {
        const char* what;
        std::string command;
        json args;
        std::string argument;
    } rows[] = {
        {"outside the scope", "plugin:fs|write_file", {{"path", "../../escaped.bin"}, {"options", opts()}}, "data"},
        {"an absolute path outside", "plugin:fs|write_file", {{"path", "/etc/zt-escaped.bin"}, {"options", json::object()}}, "data"},
        {"a folder in the way", "plugin:fs|write_file", {{"path", "folder"}, {"options", opts()}}, "data"},
        {"a missing folder", "plugin:fs|write_file", {{"path", "missing/x.bin"}, {"options", opts()}}, "data"},
        {"bytes under another name", "plugin:fs|write_file", {{"path", "x.bin"}, {"options", opts()}}, "other"},
        {"a command that takes text", "plugin:fs|write_text_file", {{"path", "x.txt"}, {"options", opts()}}, "data"},
    };
    for (const auto& r : rows) {
        // The same call with its bytes whole in the arguments (none for the text command).
        json whole = r.args;
        // The bytes go under the row's own argument name, so the whole call has the same defect as
        // the streamed one. The text command gets no data, and its expected error is the one for
        // that.
        if (r.command == "plugin:fs|write_file") whole[r.argument] = json::binary({1, 2, 3});
        auto expected = f.call(r.command, whole);
        ASSERT_FALSE(expected.ok) << r.what;
        auto source = std::make_shared<piece_source>("abc");
        auto a = call_streamed(f, r.command, r.args, r.argument, source);
        EXPECT_FALSE(a.ok) << r.what;
        EXPECT_EQ(a.value, expected.value) << r.what;
        // The body was not touched, not even by a read that then failed.
        EXPECT_EQ(source->reads, 0) << r.what;
    }
    // `../../escaped.bin` would resolve to this path, two levels above the application data
    // folder.
    EXPECT_FALSE(fs::exists(f.env.root / "escaped.bin"));
    EXPECT_FALSE(fs::exists("/etc/zt-escaped.bin"));
    EXPECT_FALSE(fs::exists(f.env.app_data() / "x.bin"));
    EXPECT_EQ(temporaries(f.env.app_data()), 0u);
}

/// A read_file answered to a peer that takes open files: the file, or the same error as the bytes' peer.
struct file_answer {
    // On success `error` is null and exactly one of `file` and `bytes` is filled; on failure
    // `error` holds the words and both are empty.
    bool ok = false;
    json error;
    std::shared_ptr<zt::shell::open_file> file;
    json bytes;  // when it came as bytes after all
};

auto read_as_file(app_fixture& f, json args) -> file_answer {
    struct box {
        std::mutex m;
        std::optional<file_answer> a;
    };
    // Shared with both callbacks, of which the service picks one to answer with. The lock is
    // needed because that may happen on another thread.
    auto b = std::make_shared<box>();
    f.app->dispatch({"main", "main", "zentrove-app://localhost"}, "plugin:fs|read_file", std::move(args), false,
                    zt::shell::reply(
                        [b](bool ok, nlohmann::ordered_json v) {
                            std::lock_guard lock(b->m);
                            // A success here means that the service sent bytes although the peer
                            // takes files, which the tests can tell by the null `file`. A failure
                            // arrives by this callback as well.
                            b->a = ok ? file_answer{true, nullptr, nullptr, json::binary(v.get_binary())}
                                      : file_answer{false, json::parse(v.dump()), nullptr, nullptr};
                        },
                        [b](std::shared_ptr<zt::shell::open_file> file) {
                            std::lock_guard lock(b->m);
                            b->a = file_answer{true, nullptr, std::move(file), nullptr};
                        }));
    // The predicate takes the lock on each check, since the callback may be storing the answer at
    // that moment.
    EXPECT_TRUE(pump_until([&] {
        std::lock_guard lock(b->m);
        return b->a.has_value();
    }));
    std::lock_guard lock(b->m);
    return b->a.value_or(file_answer{false, "no answer", nullptr, nullptr});
}

// The answer is a descriptor the peer can read from by itself. The sizes cover an empty file, a
// small one and one of 2097155 bytes, and all must come as a file with the right length.
TEST(fs_service, a_read_for_a_peer_that_sends_files_answers_the_open_file) {
    app_fixture f;
    fs::create_directories(f.env.app_data() / "folder");
    for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{(2u << 20) + 3}}) {
        const std::string bytes(size, 'q');
        ASSERT_TRUE(zt::write_file_atomic(f.env.app_data() / "f.bin", bytes));
        auto a = read_as_file(f, {{"path", "f.bin"}, {"options", opts()}});
        ASSERT_TRUE(a.ok && a.file) << size << " " << a.error;
        EXPECT_EQ(a.file->size(), size);
        // Room for 10 more bytes than the file has: `pread` must then return exactly the size, 5
        // for a request of 15, which shows that nothing follows the contents. It reads at offset 0
        // whatever the descriptor's position is.
        std::string got(size + 10, '\0');
        EXPECT_EQ(::pread(a.file->fd(), got.data(), got.size(), 0), static_cast<ssize_t>(size));
        got.resize(size);
        EXPECT_TRUE(got == bytes) << size;
    }
    // Refusals and failures: the words of a peer that takes bytes.
    for (const json& args : {json{{"path", "none.bin"}, {"options", opts()}}, json{{"path", "folder"}, {"options", opts()}},
                             json{{"path", "/etc/passwd"}, {"options", json::object()}},
                             json{{"path", "../../x.bin"}, {"options", opts()}}}) {
        // The error comes from the plain read with the same arguments, so both kinds of peer must
        // be told the same thing.
        auto expected = f.call("plugin:fs|read_file", args);
        ASSERT_FALSE(expected.ok) << args;
        auto a = read_as_file(f, args);
        EXPECT_FALSE(a.ok) << args;
        EXPECT_EQ(a.error, expected.value) << args;
    }
}

}  // namespace

namespace {

using zt::shell::caller;

// The pages a test's calls come from: the window's page, the same view after a reload, another view.
const caller pages[] = {{"main", "main", "zentrove-app://localhost", 1},
                        {"main", "main", "zentrove-app://localhost", 2},
                        {"main", "other", "zentrove-app://localhost", 3}};

/// One write_file call from `from` with `bytes` arriving as the channel's body does (cut short after `cut`).
auto write_from(app_fixture& f, const caller& from, json args, std::string bytes, std::size_t cut = std::string::npos)
    -> answer {
    // Unlike `call_streamed`, this takes the calling page as a parameter, because a handle is tied
    // to the page that opened it. The bytes are offered as `data`, and the answer is parsed as
    // JSON since a write answers with text or an object, not with bytes.
    auto p = std::make_shared<app_fixture::pending>();
    f.app->dispatch(from, "plugin:fs|write_file", std::move(args), false,
                    zt::shell::reply([p](bool ok, nlohmann::ordered_json v) {
                        std::lock_guard lock(p->m);
                        p->a = answer{ok, json::parse(v.dump()), std::this_thread::get_id()};
                    }),
                    {"data", std::make_shared<piece_source>(std::move(bytes), cut)});
    EXPECT_TRUE(pump_until([&] { return p->ready(); })) << "write_file never answered";
    return p->get();
}

/// One step of a write in parts.
struct part_step {
    // `open` starts a write, `part` continues it and `last` finishes it, while `whole` writes in
    // one call. `leave_page` tells the host that a page has ended, and the last three are ordinary
    // commands run between parts. Which of the fields below count depends on this value.
    enum kind { open, part, last, whole, leave_page, copy, rename, remove } what;
    int write = 0;          // which of the case's writes: its handle, from its opening step
    std::int64_t n = 0;     // the part's number
    std::string bytes = {};
    std::string path = "a.bin";
    std::string error = {};  // a piece of the refusal; empty when the step succeeds
    int from = 0;            // index into `pages`
    std::size_t cut = std::string::npos;
    std::string to = {};  // copy's and rename's target

    // This and the next two return a changed copy, so a step in the table can be built up in one
    // expression, for example `sends(0, 1, big).cut_after(100000).refused(unread)`.
    [[nodiscard]] auto refused(std::string e) const -> part_step { auto s = *this; s.error = std::move(e); return s; }
    [[nodiscard]] auto by(int page) const -> part_step { auto s = *this; s.from = page; return s; }
    // The parameter hides the member `n`, the part's number; what is set here is the number of
    // bytes delivered before the body fails.
    [[nodiscard]] auto cut_after(std::size_t n) const -> part_step { auto s = *this; s.cut = n; return s; }
};

// The values follow the order of the members: kind, write, part number, bytes, path. The opening
// bytes count as part 0, so the parts sent after it start at 1.
auto opens(int write, std::string bytes, std::string path = "a.bin") -> part_step {
    return {part_step::open, write, 0, std::move(bytes), std::move(path)};
}
auto sends(int write, std::int64_t n, std::string bytes) -> part_step { return {part_step::part, write, n, std::move(bytes)}; }
// Differs from `sends` in its kind alone, which makes the test send `more` as false; that is what
// finishes the write.
auto ends(int write, std::int64_t n, std::string bytes) -> part_step { return {part_step::last, write, n, std::move(bytes)}; }
auto writes_whole(std::string bytes) -> part_step { return {part_step::whole, 0, 0, std::move(bytes)}; }
auto leaves(int page) -> part_step { return part_step{part_step::leave_page}.by(page); }
auto removes(std::string path) -> part_step { return {part_step::remove, 0, 0, {}, std::move(path)}; }
// Serves copy and rename, which differ here in `how` alone. `path` is the source, and the target
// goes in `to`.
auto moves(part_step::kind how, std::string from, std::string to) -> part_step {
    part_step s{how, 0, 0, {}, std::move(from)};
    s.to = std::move(to);
    return s;
}

// A sequence of steps and the contents the named files must have after the last one. Files that
// are not named in `after` are not checked.
struct parts_case {
    const char* name;
    std::vector<part_step> steps;
    std::map<std::string, std::string> after;  // the files' contents afterwards
};

using S = part_step;
// 1048576 + 5 bytes, which the source delivers in 15 or more reads.
const std::string big((1u << 20) + 5, 'M');  // several of the body's pieces
// One text for three situations, so a late part gets the same words whether its write finished,
// was abandoned or did not exist.
constexpr auto not_pending = "is not pending: it was finished, abandoned or never opened";
constexpr auto unread = "the call's body could not be read";

// Runs the step tables; a row gets a fresh application, so handles from one do not reach another.
class write_in_parts : public ::testing::TestWithParam<parts_case> {};

// Plays the steps in order against two existing files, checks each answer as it comes and the
// files at the end. The rule under test is that readers see the old contents until the last part
// has been accepted, and that a broken sequence leaves the file as it was.
TEST_P(write_in_parts, replaces_the_file_at_its_last_part_or_leaves_it_as_it_was) {
    const auto& c = GetParam();
    app_fixture f;
    const auto data = f.env.app_data();
    fs::create_directories(data);
    ASSERT_TRUE(zt::write_file_atomic(data / "a.bin", "old a"));
    ASSERT_TRUE(zt::write_file_atomic(data / "b.bin", "old b"));
    // Maps a step's write number to the handle its opening returned. The entry -1 is filled in
    // beforehand with a handle that no opening in the test gave out, for the row about unknown
    // handles.
    std::map<int, std::string> handles{{-1, "00112233445566778899aabbccddeeff"}};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const auto& s = c.steps[i];
        const auto& from = pages[s.from];
        answer a;
        switch (s.what) {
            case S::open:
                // `more` set to true turns an ordinary write into the opening of one in parts; the
                // path is given here and not repeated in later parts.
                a = write_from(f, from, {{"path", s.path}, {"options", opts()}, {"more", true}}, s.bytes, s.cut);
                // A refused opening has no handle to keep, so nothing is stored.
                if (a.ok) handles[s.write] = a.value.at("handle").get<std::string>();
                break;
            case S::part:
            case S::last:
                // Later parts name the handle and their number, not the path. `more` is true for a
                // middle part and false for the last.
                a = write_from(f, from, {{"handle", handles[s.write]}, {"part", s.n}, {"more", s.what == S::part}}, s.bytes,
                               s.cut);
                break;
            case S::whole: a = write_from(f, from, {{"path", s.path}, {"options", opts()}}, s.bytes); break;
            case S::copy:
                a = f.call("plugin:fs|copy_file", {{"fromPath", s.path}, {"toPath", s.to},
                                                   {"options", {{"fromPathBaseDir", app_data}, {"toPathBaseDir", app_data}}}});
                break;
            case S::rename:
                a = f.call("plugin:fs|rename", {{"oldPath", s.path}, {"newPath", s.to},
                                                {"options", {{"oldPathBaseDir", app_data}, {"newPathBaseDir", app_data}}}});
                break;
            case S::remove: a = f.call("plugin:fs|remove", {{"path", s.path}, {"options", opts()}}); break;
            case S::leave_page:
                // Ending a page gives no answer to check, hence `continue` instead of `break`. Its
                // effect shows in the steps after it.
                f.app->host().page_ended(from);
                continue;
        }
        if (s.error.empty()) {
            EXPECT_TRUE(a.ok) << "step " << i << ": " << a.value;
        } else {
            EXPECT_FALSE(a.ok) << "step " << i;
            // The refusal is searched for as a fragment, because the full text can also hold the
            // handle, which differs from run to run.
            EXPECT_NE(a.value.dump().find(s.error), std::string::npos) << "step " << i << ": " << a.value;
        }
    }
    for (const auto& [name, contents] : c.after) EXPECT_TRUE(read_text(data / name) == contents) << name;
    // Whether the write finished or was abandoned, its temporary file must be gone by now.
    EXPECT_EQ(temporaries(data), 0u);
}

// In `whole` the parts 0, 1 and 2 join to `big`, "BBB" and `big`. In `cut_short` part 1 fails
// after 100000 bytes, which ends the write, so part 2 is not pending. In `a_copy_from_it` the copy
// runs while the write is open and so takes "old a", and the write still finishes as "AAAB".
// Attempts from other pages are refused without harming the write, while a newer write to the same
// path ends it.
INSTANTIATE_TEST_SUITE_P(
    fs_service, write_in_parts,
    ::testing::Values(
        parts_case{"whole", {opens(0, big), sends(0, 1, "BBB"), ends(0, 2, big)}, {{"a.bin", big + "BBB" + big}}},
        parts_case{"an_empty_last_part", {opens(0, "AAA"), ends(0, 1, "")}, {{"a.bin", "AAA"}}},
        parts_case{"cut_short",
                   {opens(0, "AAA"), sends(0, 1, big).cut_after(100000).refused(unread), ends(0, 2, "C").refused(not_pending)},
                   {{"a.bin", "old a"}}},
        parts_case{"an_opening_part_cut_short", {opens(0, big).cut_after(10).refused(unread)}, {{"a.bin", "old a"}}},
        parts_case{"out_of_order",
                   {opens(0, "AAA"), ends(0, 2, "C").refused("expected part 1, not part 2; it was abandoned"),
                    ends(0, 1, "B").refused(not_pending)},
                   {{"a.bin", "old a"}}},
        parts_case{"a_part_sent_twice",
                   {opens(0, "AAA"), sends(0, 1, "B"), ends(0, 1, "B").refused("expected part 2, not part 1")},
                   {{"a.bin", "old a"}}},
        parts_case{"an_unknown_handle", {ends(-1, 1, "B").refused(not_pending)}, {{"a.bin", "old a"}}},
        parts_case{"another_page_cannot_continue_it",
                   {opens(0, "AAA"), ends(0, 1, "X").by(1).refused(not_pending), ends(0, 1, "X").by(2).refused(not_pending),
                    ends(0, 1, "B")},
                   {{"a.bin", "AAAB"}}},
        parts_case{"its_page_left",
                   {opens(0, "AAA"), leaves(2), sends(0, 1, "B"), leaves(0), ends(0, 2, "C").refused(not_pending)},
                   {{"a.bin", "old a"}}},
        parts_case{"a_second_whole_write",
                   {opens(0, "AAA"), writes_whole("NEW"), ends(0, 1, "B").refused(not_pending)}, {{"a.bin", "NEW"}}},
        // A copy or rename onto the file replaces it as a whole write does.
        parts_case{"a_copy_onto_it",
                   {opens(0, "AAA"), moves(S::copy, "b.bin", "a.bin"), ends(0, 1, "B").refused(not_pending)},
                   {{"a.bin", "old b"}, {"b.bin", "old b"}}},
        parts_case{"a_rename_onto_it",
                   {opens(0, "AAA"), moves(S::rename, "b.bin", "a.bin"), ends(0, 1, "B").refused(not_pending)},
                   {{"a.bin", "old b"}}},
        // A removed file stays removed: the write's last part must not bring it back.
        parts_case{"a_remove_of_it", {opens(0, "AAA"), removes("a.bin"), ends(0, 1, "B").refused(not_pending)}, {{"a.bin", ""}}},
        parts_case{"a_copy_from_it",
                   {opens(0, "AAA"), moves(S::copy, "a.bin", "b.bin"), ends(0, 1, "B")},
                   {{"a.bin", "AAAB"}, {"b.bin", "old a"}}},
        parts_case{"a_second_write_in_parts",
                   {opens(0, "AAA"), opens(1, "ZZZ"), ends(0, 1, "B").refused(not_pending), ends(1, 1, "Y")},
                   {{"a.bin", "ZZZY"}}},
        parts_case{"two_at_once",
                   {opens(0, "AAA"), opens(1, "ZZZ", "b.bin"), sends(0, 1, "B"), ends(1, 1, "Y"), ends(0, 2, "C")},
                   {{"a.bin", "AAABC"}, {"b.bin", "ZZZY"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// An opening is held to the same checks as a whole write, and with the same words. In the last row
// the path would be accepted; what is wrong is `more`, a string instead of a boolean.
TEST(fs_service, a_write_in_parts_is_refused_as_a_whole_one_and_its_bytes_are_never_read) {
    app_fixture f;
    fs::create_directories(f.env.app_data() / "folder");
    for (const json& args : {json{{"path", "../../escaped.bin"}, {"options", opts()}},
                             json{{"path", "/etc/zt-escaped.bin"}, {"options", json::object()}},
                             json{{"path", "folder"}, {"options", opts()}}, json{{"path", "missing/x.bin"}, {"options", opts()}},
                             json{{"path", "x.bin"}, {"options", opts()}, {"more", "yes"}}}) {
        json whole = args;
        whole["data"] = json::binary({1, 2, 3});
        if (whole["more"] == true) whole.erase("more");
        auto expected = f.call("plugin:fs|write_file", whole);
        ASSERT_FALSE(expected.ok) << args;
        json opening = args;
        // The row that brings its own `more` keeps it, so the whole call and the opening fail on
        // the same value.
        if (!opening.contains("more")) opening["more"] = true;
        auto source = std::make_shared<piece_source>("abc");
        auto a = call_streamed(f, "plugin:fs|write_file", opening, "data", source);
        EXPECT_FALSE(a.ok) << args;
        EXPECT_EQ(a.value, expected.value) << args;
        EXPECT_EQ(source->reads, 0) << args;
    }
    // A later part names its write and its place.
    for (const auto& [args, error] : std::vector<std::pair<json, std::string>>{
             {{{"handle", 7}, {"part", 1}}, "invalid args `handle` for command `write_file`: invalid type: integer `7`, expected a string"},
             {{{"handle", "ab"}}, "invalid args `part` for command `write_file`: command write_file missing required key part"}}) {
        // Both rows fail on the form of the arguments: a handle that is a number, and a part
        // without its number. In the second the missing key is reported although "ab" names no
        // write.
        auto a = call_streamed(f, "plugin:fs|write_file", args, "data", std::make_shared<piece_source>("abc"));
        EXPECT_FALSE(a.ok) << args;
        EXPECT_EQ(a.value, error) << args;
    }
    EXPECT_FALSE(fs::exists(f.env.root / "escaped.bin"));
    EXPECT_FALSE(fs::exists("/etc/zt-escaped.bin"));
    EXPECT_FALSE(fs::exists(f.env.app_data() / "x.bin"));
    EXPECT_EQ(temporaries(f.env.app_data()), 0u);
}

}  // namespace

namespace {

using zt::shell::caller;
using zt::shell::services::read_part_bytes;

// Index 0 is the page that reads by default, 1 has the same names with another number, as after a
// reload, and 2 is another view. The tests use the last two to show that a handle does not pass
// between pages.
const caller readers[] = {{"main", "main", "zentrove-app://localhost", 1},
                          {"main", "main", "zentrove-app://localhost", 2},
                          {"main", "other", "zentrove-app://localhost", 3}};

// Fills byte i with (31 * i + seed) modulo 256: with seed 7 the bytes start 7, 38, 69. Another
// seed below 256 changes all positions, which gives different contents for the same size.
auto pattern(std::size_t size, int seed = 7) -> std::string {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) & 255);
    return bytes;
}

// Gives the reply a value callback and none for files, so a success comes as bytes or as an object
// with a handle. A binary value is copied as it is, since turning it into JSON text would lose its
// type.
auto read_from(app_fixture& f, const caller& from, json args) -> answer {
    auto p = std::make_shared<app_fixture::pending>();
    f.app->dispatch(from, "plugin:fs|read_file", std::move(args), false,
                    zt::shell::reply([p](bool ok, nlohmann::ordered_json v) {
                        std::lock_guard lock(p->m);
                        json value = v.is_binary() ? json::binary(v.get_binary()) : json::parse(v.dump());
                        p->a = answer{ok, std::move(value), std::this_thread::get_id()};
                    }));
    EXPECT_TRUE(pump_until([&] { return p->ready(); })) << "read_file never answered";
    return p->get();
}

// `get_binary` throws when the value is not binary, so a wrong kind of answer fails the test
// instead of being compared as text.
auto as_text(const json& binary) -> std::string {
    const auto& b = binary.get_binary();
    return {b.begin(), b.end()};
}

// Asks for a read in parts. A small file comes back whole as bytes, and a larger one as an object
// with `handle` and `size`, so callers have to look at the type first.
auto open_parts(app_fixture& f, const std::string& path = "r.bin", const caller& from = readers[0]) -> answer {
    return read_from(f, from, {{"path", path}, {"options", opts()}, {"parts", true}});
}

// Asks for one part by number, starting at 0, since the opening of a read delivers no bytes. In a
// write the opening carries part 0 itself.
auto part_of(app_fixture& f, const json& handle, std::int64_t part, const caller& from = readers[0]) -> answer {
    return read_from(f, from, {{"handle", handle}, {"part", part}});
}

// Tests both sides of the size limits. A file of exactly one part is answered whole, one byte more
// gives two parts of P and 1, and 2 * P gives two full parts with no empty third.
TEST(fs_service, a_read_in_parts_joins_the_file_from_parts_of_the_file_it_opened) {
    app_fixture f;
    fs::create_directories(f.env.app_data());
    const std::uint64_t P = read_part_bytes;
    const struct {
        std::uint64_t size;
        std::vector<std::uint64_t> parts;  // none: the file answers whole
    } rows[] = {{0, {}}, {1, {}}, {P, {}}, {P + 1, {P, 1}}, {2 * P, {P, P}}, {2 * P + 3, {P, P, 3}}};
    for (const auto& row : rows) {
        const auto bytes = pattern(row.size);
        ASSERT_TRUE(zt::write_file_atomic(f.env.app_data() / "r.bin", bytes));
        // The opening call is the same for all sizes; the size on disk decides between a whole
        // answer and a handle.
        auto a = open_parts(f);
        ASSERT_TRUE(a.ok) << row.size << ": " << a.value;
        if (row.parts.empty()) {
            ASSERT_TRUE(a.value.is_binary()) << row.size << ": " << a.value;
            EXPECT_TRUE(as_text(a.value) == bytes) << row.size;
            // A peer that sends files on gets the open file, as for a plain read.
            auto file = read_as_file(f, {{"path", "r.bin"}, {"options", opts()}, {"parts", true}});
            ASSERT_TRUE(file.ok && file.file) << row.size;
            EXPECT_EQ(file.file->size(), row.size);
            continue;
        }
        ASSERT_TRUE(a.value.is_object()) << a.value;
        // The size is told at the start, so the page knows how much to expect before it asks for
        // parts.
        EXPECT_EQ(a.value.at("size"), row.size);
        const auto handle = a.value.at("handle");
        std::string joined;
        for (std::size_t i = 0; i < row.parts.size(); ++i) {
            auto p = part_of(f, handle, static_cast<std::int64_t>(i));
            ASSERT_TRUE(p.ok && p.value.is_binary()) << row.size << " part " << i << ": " << p.value;
            EXPECT_EQ(p.value.get_binary().size(), row.parts[i]) << row.size << " part " << i;
            joined += as_text(p.value);
        }
        EXPECT_TRUE(joined == bytes) << row.size;
        // The last part ended the read.
        auto after = part_of(f, handle, static_cast<std::int64_t>(row.parts.size()));
        EXPECT_FALSE(after.ok);
        EXPECT_NE(after.value.dump().find("is not pending"), std::string::npos) << after.value;
    }
}

// Parts are read at different times, so a file that changes in between could give a mixture of old
// and new bytes. A change has to end the read with an error, in whichever of five ways it was
// made.
TEST(fs_service, a_read_in_parts_fails_when_its_file_changes_between_parts) {
    const auto set_mtime = [](const fs::path& p) {
        // The access time is left alone and the modification time is set to a fixed past moment. A
        // rewrite that keeps the size could otherwise carry the same time as the original if both
        // fall in one tick of the file system's clock.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 123}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    };
    const struct {
        const char* what;
        // Applied to the file between part 0 and part 1.
        std::function<void(const fs::path&)> change;
        const char* error;
    } rows[] = {
        {"grown", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "more"; }, "the file changed while it was read"},
        {"cut", [](const fs::path& p) { fs::resize_file(p, 10); }, "the file changed while it was read"},
        {"rewritten in place", [&](const fs::path& p) {
             // Opening for both reading and writing does not empty the file, so three bytes change
             // and the size stays. The stream closes at the end of the statement, before the time
             // is set; the other way round, the flush would put the current time back.
             std::fstream(p, std::ios::in | std::ios::out | std::ios::binary).write("XYZ", 3);
             set_mtime(p);
         }, "the file changed while it was read"},
        {"replaced", [](const fs::path& p) { ASSERT_TRUE(zt::write_file_atomic(p, pattern(2 * read_part_bytes, 9))); },
         "the file changed while it was read"},
        {"removed", [](const fs::path& p) { fs::remove(p); }, "the file was removed while it was read"},
    };
    for (const auto& row : rows) {
        // A fresh application and file for each change, since the rows damage the file they work
        // on.
        app_fixture f;
        fs::create_directories(f.env.app_data());
        const auto target = f.env.app_data() / "r.bin";
        // Two full parts and 5 bytes more, so parts 1 and 2 are both still to come after the
        // change.
        ASSERT_TRUE(zt::write_file_atomic(target, pattern(2 * read_part_bytes + 5)));
        auto a = open_parts(f);
        ASSERT_TRUE(a.ok && a.value.is_object()) << row.what << ": " << a.value;
        const auto handle = a.value.at("handle");
        // Must succeed first: it shows that the read was working, so the failure of part 1 is due
        // to the change.
        ASSERT_TRUE(part_of(f, handle, 0).ok) << row.what;
        row.change(target);
        auto p = part_of(f, handle, 1);
        EXPECT_FALSE(p.ok) << row.what;
        // The message names the resolved path and tells a changed file from a removed one.
        EXPECT_EQ(p.value, fmt::format("failed to read file {}: {}", target.string(), row.error)) << row.what;
        // The read is over: no later part comes from it.
        auto next = part_of(f, handle, 2);
        EXPECT_FALSE(next.ok) << row.what;
        EXPECT_NE(next.value.dump().find("is not pending"), std::string::npos) << row.what << ": " << next.value;
    }
}

// Compares the opening of a read in parts with a plain read of the same arguments. The last row
// gives a relative path and no base directory.
TEST(fs_service, a_read_in_parts_is_refused_as_a_plain_read_is) {
    app_fixture f;
    fs::create_directories(f.env.app_data() / "folder");
    for (const json& args : {json{{"path", "none.bin"}, {"options", opts()}}, json{{"path", "folder"}, {"options", opts()}},
                             json{{"path", "/etc/passwd"}, {"options", json::object()}},
                             json{{"path", "../../x.bin"}, {"options", opts()}}, json{{"path", "x.bin"}}}) {
        auto expected = f.call("plugin:fs|read_file", args);
        ASSERT_FALSE(expected.ok) << args;
        json opening = args;
        opening["parts"] = true;
        auto a = read_from(f, readers[0], opening);
        EXPECT_FALSE(a.ok) << args;
        EXPECT_EQ(a.value, expected.value) << args;
    }
    for (const auto& [args, error] : std::vector<std::pair<json, std::string>>{
             {{{"path", "x.bin"}, {"options", opts()}, {"parts", "yes"}},
              "invalid args `parts` for command `read_file`: invalid type: string \"yes\", expected a boolean"},
             {{{"handle", 7}, {"part", 0}}, "invalid args `handle` for command `read_file`: invalid type: integer `7`, expected a string"},
             {{{"handle", "ab"}}, "invalid args `part` for command `read_file`: command read_file missing required key part"}}) {
        // These rows are wrong in form: `parts` is not a boolean, the handle is not a string, or
        // the part number is missing. None of them depends on a file, and `x.bin` does not exist.
        auto a = read_from(f, readers[0], args);
        EXPECT_FALSE(a.ok) << args;
        EXPECT_EQ(a.value, error) << args;
    }
}

// A read in parts has the same two rules as a write: it belongs to the page that opened it, and
// its parts are asked for once and in order. Breaking the order ends the read, but an attempt from
// another page does not.
TEST(fs_service, a_read_in_parts_belongs_to_its_page_and_takes_its_parts_in_order) {
    app_fixture f;
    fs::create_directories(f.env.app_data());
    const auto bytes = pattern(3 * read_part_bytes);
    ASSERT_TRUE(zt::write_file_atomic(f.env.app_data() / "r.bin", bytes));
    // True when the call failed and its text contains `words`; a success that happens to contain
    // them does not count.
    const auto refused = [](const answer& a, const std::string& words) {
        return !a.ok && a.value.dump().find(words) != std::string::npos;
    };
    constexpr auto not_pending = "is not pending: it was finished, abandoned or never opened";

    EXPECT_TRUE(refused(part_of(f, "00112233445566778899aabbccddeeff", 0), not_pending));

    // Another page (a reload of the same view, or another view) cannot continue it; its own page can.
    auto handle = open_parts(f).value.at("handle");
    // These two refusals must leave the read as it was. The loop that follows would fail at part 0
    // if either had moved it on or closed it.
    EXPECT_TRUE(refused(part_of(f, handle, 0, readers[1]), not_pending));
    EXPECT_TRUE(refused(part_of(f, handle, 0, readers[2]), not_pending));
    std::string joined;
    // The file is three full parts long, so numbers 0 to 2 deliver it whole.
    for (std::int64_t i = 0; i < 3; ++i) {
        auto p = part_of(f, handle, i);
        ASSERT_TRUE(p.ok) << i << ": " << p.value;
        joined += as_text(p.value);
    }
    EXPECT_TRUE(joined == bytes);

    // A part out of order, or asked twice, abandons the read.
    handle = open_parts(f).value.at("handle");
    EXPECT_TRUE(refused(part_of(f, handle, 1), "expected part 0, not part 1; it was abandoned"));
    // Part 0 would have been right a moment ago; it is refused now because the wrong request has
    // closed the read.
    EXPECT_TRUE(refused(part_of(f, handle, 0), not_pending));
    handle = open_parts(f).value.at("handle");
    ASSERT_TRUE(part_of(f, handle, 0).ok);
    // Once part 0 has been delivered the read stands at part 1, so asking again is an error and
    // not a repeat. A page that loses a part has to open the file anew.
    EXPECT_TRUE(refused(part_of(f, handle, 0), "expected part 1, not part 0"));
    EXPECT_TRUE(refused(part_of(f, handle, 1), not_pending));

    // Its page left: another page's end leaves it alone.
    handle = open_parts(f).value.at("handle");
    // The first ending concerns another view, so part 0 is still delivered. The second is the
    // reader's own page, and its handle goes with it.
    f.app->host().page_ended(readers[2]);
    ASSERT_TRUE(part_of(f, handle, 0).ok);
    f.app->host().page_ended(readers[0]);
    EXPECT_TRUE(refused(part_of(f, handle, 1), not_pending));
}

}  // namespace
