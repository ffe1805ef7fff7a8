/*
 * Checks the path commands as the window calls them, through an app_fixture whose answers carry an
 * ok flag and a JSON value. Base directories are compared with what the access code resolves for
 * the same variable, so the expected paths are computed at run time and not written out. The other
 * commands run from a table, with a new fixture for each row, and the tests create none of the
 * paths named there.
 */
#include "shell/access/access.hpp"
#include "shell/services/args.hpp"
#include "tests/services/fixture.hpp"

using namespace zt::test;
namespace services = zt::shell::services;

namespace {

TEST(path_service, every_base_directory_resolves_through_its_variable) {
    app_fixture f;
    for (const auto& d : services::base_directories) {
        auto expected = zt::shell::resolve_base_directory(d.variable);
        auto a = f.call("plugin:path|resolve_directory", {{"directory", d.number}});
        // A variable that resolves to nothing here must make the command fail as well; there is no
        // path to compare then.
        if (!expected) {
            EXPECT_FALSE(a.ok) << d.name;
            continue;
        }
        EXPECT_TRUE(a.ok) << d.name << ": " << a.value;
        EXPECT_EQ(a.value, expected->string()) << d.name;
    }
    // The loop takes its numbers from base_directories itself, so these checks pin two of them: 14
    // is the app data folder and 6 the documents folder.
    EXPECT_EQ(f.call("plugin:path|resolve_directory", {{"directory", 14}}).value, f.env.app_data().string());
    EXPECT_EQ(f.call("plugin:path|resolve_directory", {{"directory", 6}}).value, f.env.documents().string());
    EXPECT_EQ(f.call("plugin:path|resolve_directory", {{"directory", 14}, {"path", "maps/x.json"}}).value,
              (f.env.app_data() / "maps" / "x.json").string());
}

struct path_case {
    std::string command;
    json args;
    bool ok;
    // The answer when ok is true, the error text when it is false.
    json value;
};

class path_commands : public ::testing::TestWithParam<path_case> {};

TEST_P(path_commands, answer) {
    app_fixture f;
    auto a = f.call("plugin:path|" + GetParam().command, GetParam().args);
    EXPECT_EQ(a.ok, GetParam().ok) << a.value;
    EXPECT_EQ(a.value, GetParam().value);
}

// For join, an absolute part replaces what came before, so /data and /etc give /etc. Dots are
// resolved and empty parts ignored: /data/, ./maps/ and ../images go through /data/maps to
// /data/images. No parts at all give a single dot.
INSTANTIATE_TEST_SUITE_P(
    table, path_commands,
    ::testing::Values(
        path_case{"join", {{"paths", {"/data", "maps", "a.json"}}}, true, "/data/maps/a.json"},
        path_case{"join", {{"paths", {"/data/", "./maps/", "../images", ""}}}, true, "/data/images"},
        path_case{"join", {{"paths", {"/data", "/etc"}}}, true, "/etc"},
        path_case{"join", {{"paths", {"a", "b"}}}, true, "a/b"},
        path_case{"join", {{"paths", json::array()}}, true, "."},
        path_case{"join", {{"paths", "a/b"}}, false,
                  "invalid args `paths` for command `join`: invalid type: string \"a/b\", expected a sequence"},
        path_case{"join", {{"paths", {"a", 1}}}, false,
                  "invalid args `paths` for command `join`: invalid type: integer `1`, expected a string"},
        path_case{"basename", {{"path", "/data/maps/a.json"}}, true, "a.json"},
        path_case{"basename", {{"path", "/data/maps/a.json"}, {"ext", ".json"}}, true, "a"},
        path_case{"dirname", {{"path", "/data/maps/a.json"}}, true, "/data/maps"},
        path_case{"extname", {{"path", "/data/maps/a.json"}}, true, "json"},
        path_case{"extname", {{"path", "/data/maps"}}, false, "the path has no extension"},
        path_case{"normalize", {{"path", "/data//maps/./x/../a.json"}}, true, "/data/maps/a.json"},
        path_case{"is_absolute", {{"path", "/data"}}, true, true},
        path_case{"is_absolute", {{"path", "data"}}, true, false},
        path_case{"resolve_directory", {{"directory", 0}}, false,
                  "invalid args `directory` for command `resolve_directory`: unknown base directory 0"},
        path_case{"resolve_directory", json::object(), false,
                  "invalid args `directory` for command `resolve_directory`: command resolve_directory missing "
                  "required key directory"}));

}  // namespace
