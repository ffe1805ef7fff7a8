#include <fstream>
#include <set>

#include "common/atomic_file.hpp"
#include "tests/services/fixture.hpp"

using namespace zt::test;

namespace {

constexpr int app_data = 14;  // the interface's number for the application data folder

auto opts(bool recursive = false) -> json {
    json o{{"baseDir", app_data}};
    if (recursive) o["recursive"] = true;
    return o;
}

auto slurp(const fs::path& p) -> std::string {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(fs_service, files_round_trip_under_a_base_directory) {
    app_fixture f;
    auto a = f.call("plugin:fs|mkdir", {{"path", "maps/deep"}, {"options", opts(true)}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_TRUE(fs::is_directory(f.env.app_data() / "maps" / "deep"));

    a = f.call("plugin:fs|write_text_file", {{"path", "maps/a.json"}, {"data", "{\"t\":\"é\"}"}, {"options", opts()}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(slurp(f.env.app_data() / "maps" / "a.json"), "{\"t\":\"é\"}");
    a = f.call("plugin:fs|read_text_file", {{"path", "maps/a.json"}, {"options", opts()}});
    EXPECT_EQ(a.value, "{\"t\":\"é\"}");

    json bytes = json::array({0, 1, 127, 128, 255});
    a = f.call("plugin:fs|write_file", {{"path", "maps/b.bin"}, {"data", bytes}, {"options", opts()}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(slurp(f.env.app_data() / "maps" / "b.bin"), std::string("\x00\x01\x7f\x80\xff", 5));
    EXPECT_EQ(f.call("plugin:fs|read_file", {{"path", "maps/b.bin"}, {"options", opts()}}).value, bytes);

    EXPECT_EQ(f.call("plugin:fs|exists", {{"path", "maps/a.json"}, {"options", opts()}}).value, true);
    EXPECT_EQ(f.call("plugin:fs|exists", {{"path", "maps/none.json"}, {"options", opts()}}).value, false);

    a = f.call("plugin:fs|read_dir", {{"path", "maps"}, {"options", opts()}});
    ASSERT_TRUE(a.ok) << a.value;
    std::map<std::string, json> by_name;
    for (const auto& e : a.value) by_name[e["name"]] = e;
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
    EXPECT_TRUE(fs::exists(f.env.app_data() / "maps" / "a.json"));
    a = f.call("plugin:fs|remove", {{"path", "maps/a.json"}, {"options", opts()}});
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_FALSE(fs::exists(f.env.app_data() / "maps" / "a.json"));
    a = f.call("plugin:fs|remove", {{"path", "maps"}, {"options", opts(true)}});
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_FALSE(fs::exists(f.env.app_data() / "maps"));
}

TEST(fs_service, an_empty_path_names_the_base_directory_itself) {
    app_fixture f;
    fs::remove_all(f.env.app_data());
    EXPECT_EQ(f.call("plugin:fs|exists", {{"path", ""}, {"options", opts()}}).value, false);
    auto a = f.call("plugin:fs|mkdir", {{"path", ""}, {"options", opts(true)}});
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_EQ(f.call("plugin:fs|exists", {{"path", ""}, {"options", opts()}}).value, true);
}

TEST(fs_service, absolute_paths_in_the_documents_folder_are_granted) {
    app_fixture f;
    fs::create_directories(f.env.documents());
    const auto target = (f.env.documents() / "export.md").string();
    auto a = f.call("plugin:fs|write_text_file", {{"path", target}, {"data", "# x"}, {"options", json::object()}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(f.call("plugin:fs|read_text_file", {{"path", target}}).value, "# x");
}

TEST(fs_service, replacing_a_file_leaves_no_temporary_file_and_keeps_the_old_bytes_on_failure) {
    app_fixture f;
    fs::create_directories(f.env.app_data());
    for (const std::string text : {"first", "second, longer than the first"}) {
        auto a = f.call("plugin:fs|write_text_file", {{"path", "state.json"}, {"data", text}, {"options", opts()}});
        ASSERT_TRUE(a.ok) << a.value;
        EXPECT_EQ(slurp(f.env.app_data() / "state.json"), text);
    }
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
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(e.path().string());
    return out;
}

struct refusal {
    std::string name;
    std::string command;
    json args;
    std::string error;  // "{root}" stands for the test's folder
    friend void PrintTo(const refusal& r, std::ostream* os) { *os << r.name; }
};

class scope_refusals : public ::testing::TestWithParam<refusal> {};

TEST_P(scope_refusals, answer_the_access_rule_text_and_touch_nothing) {
    app_fixture f;
    fs::create_directories(f.env.app_data());
    fs::create_directories(f.env.root / "outside");
    std::ofstream(f.env.root / "outside" / "secret.txt") << "keep";
    fs::create_symlink(f.env.root / "outside", f.env.app_data() / "link");

    const auto& c = GetParam();
    std::string args = c.args.dump();
    for (size_t at; (at = args.find("{root}")) != std::string::npos;) args.replace(at, 6, f.env.root.string());
    auto a = f.call(c.command, json::parse(args));
    std::string expected = c.error;
    for (size_t at; (at = expected.find("{root}")) != std::string::npos;) expected.replace(at, 6, f.env.root.string());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, expected);
    EXPECT_EQ(slurp(f.env.root / "outside" / "secret.txt"), "keep");
    EXPECT_FALSE(fs::exists(f.env.root / "outside" / "new.txt"));
}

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

struct bad_args {
    std::string name;
    std::string command;
    json args;
    std::string error;
    friend void PrintTo(const bad_args& r, std::ostream* os) { *os << r.name; }
};

class bad_arguments : public ::testing::TestWithParam<bad_args> {};

TEST_P(bad_arguments, give_clear_errors_and_write_nothing) {
    app_fixture f;
    fs::create_directories(f.env.app_data());
    auto before = listing(f.env.root);
    auto a = f.call(GetParam().command, GetParam().args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, GetParam().error);
    EXPECT_EQ(listing(f.env.root), before);
}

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

TEST(fs_service, text_that_is_not_utf8_is_refused) {
    app_fixture f;
    fs::create_directories(f.env.app_data());
    std::ofstream(f.env.app_data() / "bin.txt", std::ios::binary) << std::string("\xff\xfe", 2);
    auto a = f.call("plugin:fs|read_text_file", {{"path", "bin.txt"}, {"options", opts()}});
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.value.get<std::string>().find("valid UTF-8"), std::string::npos) << a.value;
}

TEST(fs_service, a_folder_added_at_run_time_is_reachable) {
    app_fixture f;
    const auto folder = f.env.root / "library";
    fs::create_directories(folder);
    EXPECT_EQ(f.call("plugin:fs|exists", {{"path", folder.string()}}).value,
              fmt::format("forbidden path: {}", folder.string()));
    ASSERT_TRUE(f.app->handle()->allow_fs_path(folder.string(), true));
    auto a = f.call("plugin:fs|write_text_file", {{"path", (folder / "maps.json").string()}, {"data", "[]"}});
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_EQ(f.call("plugin:fs|exists", {{"path", (folder / "maps.json").string()}}).value, true);
}

TEST(fs_service, large_files_are_read_off_the_main_thread) {
    app_fixture f;
    fs::create_directories(f.env.app_data());
    const std::string big(4 << 20, 'z');
    ASSERT_TRUE(zt::write_file_atomic(f.env.app_data() / "big.txt", big));
    auto p = f.start("plugin:fs|read_text_file", {{"path", "big.txt"}, {"options", opts()}});
    ASSERT_TRUE(pump_until([&] { return p->ready(); }));
    auto a = p->get();
    EXPECT_EQ(a.value.get<std::string>().size(), big.size());
    EXPECT_NE(a.thread, std::this_thread::get_id()) << "the file was read on the main thread";
}

}  // namespace
