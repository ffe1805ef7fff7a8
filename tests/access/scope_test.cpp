/*
 * Pins down which paths, fetch URLs and URLs to open the access rules admit, and which they
 * refuse. The pattern tests call the normalizer and the pattern compilers directly; the scope
 * tests first obtain a call_grant for one plugin command and then hand it to a check function.
 * File checks take a second input, an fs_scope that starts empty and grows through allow, so a
 * path refused by the grant can still be admitted by the runtime scope. Checks answer with a value
 * or with an error whose exact text is part of what is tested.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <thread>

#include "config/app_config.hpp"
#include "home_fixture.hpp"
#include "shell/access/access.hpp"

using namespace zt::config;
using namespace zt::shell;
namespace fs = std::filesystem;

namespace {

// Built on the first call and kept for the whole process, so the tests share one constant set of
// rules.
const access_rules& rules() {
    static const access_rules r = build_access_rules();
    return r;
}

// Caller and origin are fixed, so only the plugin and the command vary between grants. The
// decision is unwrapped without a check, which makes this usable only for commands that the rules
// grant to this caller.
auto grant(const char* plugin, const char* command) -> call_grant {
    return decide(rules(), call_request{plugin, command, "main", "main", "zentrove-app://localhost", true}).value();
}

}  // namespace

// A ".." removes the segment before it, so "/a/b/../c" becomes "/a/c", and at the root it is
// dropped, so "/../../x" becomes "/x". Only "." and ".." are special: ".hidden" and "..." remain
// ordinary names.
TEST(Normalize, Table) {
    const std::pair<const char*, const char*> table[] = {
        {"/a/b", "/a/b"},       {"/a//b///c", "/a/b/c"}, {"/a/./b/.", "/a/b"}, {"/a/b/../c", "/a/c"},
        {"/../../x", "/x"},     {"/", "/"},              {"/a/b/", "/a/b"},    {"//a", "/a"},
        {"/a/b/..", "/a"},      {"/a/..", "/"},          {"/a/.hidden", "/a/.hidden"},
        {"/a/...", "/a/..."},
    };
    for (const auto& [in, out] : table) EXPECT_EQ(normalize_absolute(in), std::optional<std::string>(out)) << in;
    for (const char* bad : {"", "a/b", "./a", std::string_view("/a\0b", 4).data()}) {
        (void)bad;
    }
    EXPECT_FALSE(normalize_absolute(""));
    EXPECT_FALSE(normalize_absolute("a/b"));
    // No home expansion takes place; a leading tilde is just a path that does not start with a
    // slash.
    EXPECT_FALSE(normalize_absolute("~/x"));
    // The explicit length keeps the NUL and the "b" in the input. A plain literal would end at the
    // NUL and test "/a" instead, which is valid.
    EXPECT_FALSE(normalize_absolute(std::string_view("/a\0b", 4)));
}

TEST(PathPattern, Table) {
    struct row {
        const char* pattern;
        const char* path;
        bool matches;
    };
    const row table[] = {
        {"$APPDATA", "/base", true},
        {"$APPDATA", "/base/x", false},
        {"$APPDATA/*", "/base/x", true},
        {"$APPDATA/*", "/base/.x", true},  // dots are not special
        {"$APPDATA/*", "/base/x/y", false},
        {"$APPDATA/*", "/base", false},
        {"$APPDATA/**", "/base/x/y/z", true},
        {"$APPDATA/**", "/base/.git/config", true},
        {"$APPDATA/**", "/base", true},
        {"$APPDATA/**", "/basement/x", false},
        {"$APPDATA/**", "/other/x", false},
        {"$APPDATA/**", "/BASE/x", false},  // case counts
        {"$APPDATA/*.json", "/base/a.json", true},
        {"$APPDATA/*.json", "/base/d/a.json", false},
        {"$APPDATA/**/*.json", "/base/d/e/a.json", true},
        {"$APPDATA/a?c", "/base/abc", true},
        {"$APPDATA/a?c", "/base/a/c", false},
        {"$APPDATA/[ab]x", "/base/bx", true},
        {"$APPDATA/[!ab]x", "/base/bx", false},
        {"/etc/*", "/etc/passwd", true},
    };
    for (const auto& r : table) {
        // The compiled pattern does not contain the folder behind the variable; path_matches
        // receives it as its second argument, here "/base".
        auto p = compile_path_pattern(r.pattern);
        ASSERT_TRUE(p) << r.pattern;
        EXPECT_EQ(path_matches(*p, "/base", r.path), r.matches) << r.pattern << " ~ " << r.path;
    }
    // The leading-dot rule when switched on.
    auto star = compile_path_pattern("$APPDATA/*").value();
    // The fourth argument turns on the leading-dot rule. "/base/.x" is refused here, while the
    // table admits the same pair without it.
    EXPECT_FALSE(path_matches(star, "/base", "/base/.x", true));
    EXPECT_TRUE(path_matches(star, "/base", "/base/x", true));
    auto deep = compile_path_pattern("$APPDATA/**").value();
    // A dot folder in the middle of the path is enough to stop the match, even though the last
    // name, "config", has no dot.
    EXPECT_FALSE(path_matches(deep, "/base", "/base/.git/config", true));

    // Refused in turn are an unknown variable, a pattern that is neither absolute nor based on a
    // variable, and dot segments. Dot segments are resolved in a path by normalize_absolute but
    // are an error in a pattern.
    for (const char* bad : {"$NOPE/**", "relative/*", "$APPDATA/../x", "$APPDATA/./x"})
        EXPECT_FALSE(compile_path_pattern(bad)) << bad;
}

TEST(UrlPattern, FetchScopeTable) {
    struct row {
        const char* url;
        bool admitted;
    };
    const row table[] = {
        {"https://example.com/", true},
        {"https://api.openai.com/v1/chat/completions?x=1#f", true},
        {"https://EXAMPLE.com", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.0.0.1/x", true},
        {"http://localhost:11434/api", true},
        {"http://LOCALHOST:1/", true},
        {"http://example.com/", false},
        {"http://127.0.0.2:80/", false},
        {"http://localhost.evil.com:80/", false},
        {"http://127.0.0.1.nip.io:80/", false},
        {"http://localhost@evil.com:80/", false},
        {"http://evil.com#@localhost:80/", false},
        {"http://localhost\\@evil.com/", false},
        {"http://local host/", false},
        {"ftp://localhost:21/", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
        {"", false},
    };
    auto g = grant("http", "fetch");
    for (const auto& r : table) {
        auto res = check_fetch_url(g, r.url);
        EXPECT_EQ(res.has_value(), r.admitted) << r.url;
        if (!res) {
            // The message quotes the URL as it was passed in, not a parsed or lower-cased form.
            EXPECT_EQ(res.error().message, fmt::format("url not allowed on the configured scope: {}", r.url));
        }
    }
    // Without a scope nothing passes.
    auto log = grant("log", "log");
    // The fetch grant admits this same URL in the table above, so the refusal comes from the grant
    // and not from the address.
    EXPECT_FALSE(check_fetch_url(log, "https://example.com/"));
}

TEST(UrlPattern, ComponentsAndDefaults) {
    struct row {
        const char* pattern;
        const char* url;
        bool matches;
    };
    const row table[] = {
        {"https://example.com", "https://example.com/any/path?q", true},
        {"https://example.com", "https://example.com:8443/", false},
        {"https://example.com/api/*", "https://example.com/api/v1", true},
        {"https://example.com/api/*", "https://example.com/other", false},
        {"https://*.example.com", "https://a.example.com/", true},
        {"https://*.example.com", "https://example.com/", false},
        {"https://example.com/?a=*", "https://example.com/?a=1", true},
        {"https://example.com/?a=*", "https://example.com/?b=1", false},
        {"http://[::1]:*", "http://[::1]:9000/", true},
        {"http://example.com:80", "http://example.com/", true},
    };
    for (const auto& r : table) {
        auto p = compile_url_pattern(r.pattern);
        ASSERT_TRUE(p) << r.pattern;
        EXPECT_EQ(url_pattern_matches(*p, r.url), r.matches) << r.pattern << " ~ " << r.url;
    }
    // A pattern needs both a protocol and a host; each of these two lacks one.
    EXPECT_FALSE(compile_url_pattern("no-protocol"));
    EXPECT_FALSE(compile_url_pattern("https://"));
}

TEST(OpenUrl, GlobTable) {
    struct row {
        const char* url;
        bool admitted;
    };
    const row table[] = {
        {"mailto:someone@example.com", true}, {"tel:+441234", true}, {"https://example.com/a/b", true},
        {"http://example.com", true},         {"file:///etc/passwd", false}, {"HTTPS://example.com", false},
        {"javascript:alert(1)", false},       {"zentrove://open", false}, {"https://example.com/\nx", false},
    };
    auto g = grant("opener", "open_url");
    for (const auto& r : table) {
        auto res = check_open_url(g, r.url);
        EXPECT_EQ(res.has_value(), r.admitted) << r.url;
        if (!res) {
            EXPECT_EQ(res.error().message, fmt::format("Not allowed to open url {}", r.url));
        }
    }
    EXPECT_TRUE(text_glob_matches("main", "main"));
    // The glob has to cover the whole text; a matching beginning is not enough.
    EXPECT_FALSE(text_glob_matches("main", "main2"));
    // A star in a text glob runs across slashes, whereas a single star in a path pattern stops at
    // them.
    EXPECT_TRUE(text_glob_matches("a*", "a/b/c"));
}

// Adds nothing to the fixture and only gives these tests a suite name of their own.
class Scopes : public home_fixture {};

// The log folder is open one level deep, so "/zentrove.log" passes and "/sync/run.log" does not,
// while app data is open at any depth. Parent segments are resolved before the match: app_data
// plus "/../x" lands beside app_data and is refused.
TEST_F(Scopes, OpenPathTable) {
    auto g = grant("opener", "open_path");
    struct row {
        std::string path;
        bool admitted;
    };
    const row table[] = {
        {app_log.string(), true},
        {p(app_log, "/zentrove.log"), true},
        {p(app_log, "/sync/run.log"), false},
        {app_data.string(), true},
        {p(app_data, "/maps/a/b.json"), true},
        {p(app_data, "/../x"), false},
        {p(app_log, "/../../../../etc/passwd"), false},
        {p(documents, "/a.txt"), false},
        {"/etc/passwd", false},
        {"relative/x", false},
    };
    for (const auto& r : table) {
        auto res = check_open_path(g, r.path);
        EXPECT_EQ(res.has_value(), r.admitted) << r.path;
        if (!res) {
            EXPECT_EQ(res.error().message, "Not allowed to open path " + r.path);
        }
    }
}

TEST_F(Scopes, FileSystemTable) {
    auto g = grant("fs", "read_file");
    // While this scope is empty the first pass shows what the grant admits by itself.
    fs_scope runtime;
    const fs::path chosen = home / "Maps";
    fs::create_directories(chosen / "deep");
    struct row {
        std::string path;
        // Expected verdicts from the grant alone, and again once the chosen folder has been
        // allowed at run time.
        bool before, after;
    };
    const row table[] = {
        {p(documents, "/notes/a.md"), true, true},
        {documents.string(), true, true},
        {p(app_data, "/index.json"), true, true},
        {p(app_data, "/.hidden/x"), true, true},
        {p(app_data, "//maps///./a.json"), true, true},
        {p(app_data, "/../x"), false, false},
        {p(app_data, "/../../../../../etc/passwd"), false, false},
        {p(chosen, "/a.json"), false, true},
        {p(chosen, "/deep/b.json"), false, true},
        {p(chosen, "/deep/../../Other/x"), false, false},
        {home.string() + "/MAPS/a.json", false, false},
        {home.string() + "/Mapsx/a.json", false, false},
        {"/etc/passwd", false, false},
        {"Documents/a.md", false, false},
    };
    for (const auto& r : table) {
        auto res = check_fs_path(g, runtime, r.path);
        EXPECT_EQ(res.has_value(), r.before) << r.path;
        if (!res) {
            EXPECT_EQ(res.error().message, "forbidden path: " + r.path);
        }
    }
    // The second argument asks for the whole tree, so "/deep/b.json" changes from refused to
    // admitted. "/deep/../../Other/x" climbs from deep through Maps to the home folder and ends in
    // Other, so it stays refused.
    ASSERT_TRUE(runtime.allow(chosen, true));
    for (const auto& r : table) EXPECT_EQ(check_fs_path(g, runtime, r.path).has_value(), r.after) << r.path;
    // The check returns the normalized path, which lets a caller open exactly the form that was
    // judged rather than the text it was sent.
    EXPECT_EQ(check_fs_path(g, runtime, p(app_data, "//maps///./a.json")).value(), p(app_data, "/maps/a.json"));
    EXPECT_FALSE(runtime.allow("relative", true));
    // With the leading-dot rule switched on, "**" would stop at dot folders.
    EXPECT_FALSE(check_fs_path(g, runtime, p(app_data, "/.hidden/x"), true));
    EXPECT_TRUE(check_fs_path(g, runtime, p(app_data, "/visible/x"), true));
}

TEST_F(Scopes, RuntimeScopeWithoutRecursionAdmitsDirectEntriesOnly) {
    fs_scope runtime;
    // Without recursion the folder and its direct entries are admitted, and nothing two levels
    // down.
    ASSERT_TRUE(runtime.allow(home / "Flat", false));
    EXPECT_TRUE(runtime.allows((home / "Flat").string()));
    EXPECT_TRUE(runtime.allows((home / "Flat/a").string()));
    EXPECT_FALSE(runtime.allows((home / "Flat/a/b").string()));
    ASSERT_TRUE(runtime.allow(home / "Flat", true));  // widening again upgrades the entry
    EXPECT_TRUE(runtime.allows((home / "Flat/a/b").string()));
    // Allowing the same folder again changes its entry in place instead of adding a second one.
    EXPECT_EQ(runtime.entries().size(), 1u);
}

TEST_F(Scopes, RuntimeScopeIsSafeToWidenFromManyThreads) {
    fs_scope runtime;
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop goes on changing it while earlier
    // threads are running.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Each thread adds folders of its own, so no two calls share an entry. A failing
                // ASSERT leaves only this lambda, not the test.
                ASSERT_TRUE(runtime.allow(home / ("d" + std::to_string(t)) / std::to_string(i), true));
                (void)runtime.allows((home / "d0/0/x").string());
            }
        });
    // Joining has to come before the count, and before the vector is destroyed, since destroying a
    // joinable thread ends the process.
    for (auto& th : threads) th.join();
    // Eight threads times 50 folders make 400 entries; a lost update would leave fewer.
    EXPECT_EQ(runtime.entries().size(), 400u);
}

TEST_F(Scopes, LinksCannotLeadOutOfTheScope) {
    auto g = grant("fs", "write_file");
    fs_scope runtime;
    const fs::path outside = home / "outside";
    fs::create_directories(outside);
    // By its text this link lies inside app data, but its target does not. The second link,
    // "inner", has both ends inside, so the two tell a check of the target apart from a ban on
    // links.
    fs::create_symlink(outside, app_data / "escape");
    fs::create_directories(app_data / "real");
    fs::create_symlink(app_data / "real", app_data / "inner");
    EXPECT_FALSE(check_fs_path(g, runtime, p(app_data, "/escape/secret.txt")));
    // The link itself is refused too, not just the names below it.
    EXPECT_FALSE(check_fs_path(g, runtime, p(app_data, "/escape")));
    EXPECT_TRUE(check_fs_path(g, runtime, p(app_data, "/inner/x.txt")));
    // A data folder reached through a link still counts once it is in the runtime scope.
    fs::create_symlink(outside, home / "linked");
    EXPECT_FALSE(check_fs_path(g, runtime, (home / "linked/a").string()));
    ASSERT_TRUE(runtime.allow(home / "linked", true));
    EXPECT_TRUE(check_fs_path(g, runtime, (home / "linked/a").string()));
}

TEST_F(Scopes, VariablesResolveAtUse) {
    auto g = grant("fs", "read_file");
    fs_scope runtime;
    const std::string target = (home / "elsewhere/com.halvern.zentrove/x.json").string();
    // The grant is already in hand at this point. Only the environment changes before the second
    // check, so the base folder must be looked up at each check and not stored in the grant.
    EXPECT_FALSE(check_fs_path(g, runtime, target));
    ::setenv("XDG_DATA_HOME", (home / "elsewhere").c_str(), 1);
    EXPECT_TRUE(check_fs_path(g, runtime, target));
}

TEST_F(Scopes, BaseDirectories) {
    // The count is fixed on purpose: adding or removing a variable has to be matched here.
    EXPECT_EQ(base_directory_variables().size(), 24u);
    for (const auto& v : base_directory_variables()) EXPECT_TRUE(resolve_base_directory(v)) << v;
    EXPECT_EQ(resolve_base_directory("$APPDATA").value(), app_data);
    EXPECT_EQ(resolve_base_directory("$APPLOG").value(), app_log);
    EXPECT_EQ(resolve_base_directory("$DOCUMENT").value(), documents);
    EXPECT_EQ(resolve_base_directory("$APPCONFIG").value(), home / ".config/com.halvern.zentrove");
    EXPECT_EQ(resolve_base_directory("$HOME").value(), home);
    fs::create_directories(home / ".config");
    // The user's own folder settings take precedence, and $HOME inside them is expanded, giving
    // home/Fetched. There is no entry for videos, so $VIDEO falls back to the Videos folder in the
    // home.
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    EXPECT_EQ(resolve_base_directory("$DOWNLOAD").value(), home / "Fetched");
    EXPECT_EQ(resolve_base_directory("$VIDEO").value(), home / "Videos");
    // Variable names are case-sensitive, so the lower-case spelling is as unknown as $NOPE.
    EXPECT_FALSE(resolve_base_directory("$appdata"));
    EXPECT_FALSE(resolve_base_directory("$NOPE"));
}
