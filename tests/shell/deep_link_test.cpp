/*
 * Covers both ends of link handling: register_link_scheme, which writes a desktop entry and a
 * default handler so the desktop starts the program for a link, and deep_link_service, which takes
 * such a link from the command line and passes it on as an event. The registration tests run on
 * temporary data and config folders and compare the written files, including ones that already
 * exist or are reached through links. The command line cases build a whole app_core around the
 * service and record the events it emits.
 */
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/atomic_file.hpp"
#include "shell/app_context.hpp"
#include "shell/app_core.hpp"
#include "shell/deep_link.hpp"
#include "tests/common/temp_home.hpp"

using namespace zt;
namespace fs = std::filesystem;

namespace {

using zt::testing::read_text;
using zt::testing::temp_env;

TEST(link_scheme, writes_desktop_entry_and_default_handler) {
    temp_env env;
    const fs::path data = env.root / "data", config = env.root / "config";
    ASSERT_TRUE(shell::register_link_scheme("zentrove", "com.halvern.zentrove", "Zentrove", "/opt/zentrove/zentrove",
                                            data, config));
    const auto entry = read_text(data / "applications" / "com.halvern.zentrove.desktop");
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    // The path is quoted, while %u, which the desktop replaces with the link, stays outside the
    // quotes.
    EXPECT_NE(entry.find("\nExec=\"/opt/zentrove/zentrove\" %u\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/zentrove;\n"), std::string::npos) << entry;
    const auto list = read_text(config / "mimeapps.list");
    // Compared whole, so a fresh file must hold this one section and line and nothing else.
    EXPECT_EQ(list, "[Default Applications]\nx-scheme-handler/zentrove=com.halvern.zentrove.desktop\n");
}

TEST(link_scheme, keeps_other_entries_and_is_stable_across_starts) {
    temp_env env;
    const fs::path data = env.root / "data", config = env.root / "config";
    fs::create_directories(config);
    // The scheme already has another handler, with a different entry after it. The old line must
    // be replaced where it stands, and the other section, blank line and order kept.
    ASSERT_TRUE(write_file_atomic(config / "mimeapps.list",
                                  "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                                  "x-scheme-handler/zentrove=old.desktop\ntext/html=firefox.desktop\n"));
    // Run twice because registration is repeated at later starts; the second run must not add a
    // line or a MIME type again.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(shell::register_link_scheme("zentrove", "com.halvern.zentrove", "Zentrove", "/new/place/zentrove",
                                                data, config));
    const auto list = read_text(config / "mimeapps.list");
    EXPECT_EQ(list,
              "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
              "x-scheme-handler/zentrove=com.halvern.zentrove.desktop\ntext/html=firefox.desktop\n");
    const auto entry = read_text(data / "applications" / "com.halvern.zentrove.desktop");
    EXPECT_NE(entry.find("Exec=\"/new/place/zentrove\" %u"), std::string::npos);
    // The scheme must stand once in the MimeType line; a second run that appended without looking
    // would give it twice.
    EXPECT_EQ(entry.find("MimeType=x-scheme-handler/zentrove;x-scheme"), std::string::npos) << entry;
}

// Dotfiles kept in a folder of their own and linked into place stay linked, and get the new lines.
TEST(link_scheme, writes_through_the_users_links_and_leaves_right_files_alone) {
    temp_env env;
    // The real files live in dotfiles, and the two folders given to the function hold only links
    // to them.
    const fs::path data = env.root / "data", config = env.root / "config", dotfiles = env.root / "dotfiles";
    fs::create_directories(config);
    fs::create_directories(data / "applications");
    fs::create_directories(dotfiles / "apps");
    ASSERT_TRUE(write_file_atomic(dotfiles / "mimeapps.list", "[Default Applications]\ntext/html=firefox.desktop\n"));
    fs::create_symlink("../dotfiles/mimeapps.list", config / "mimeapps.list");  // relative, as dotfile tools make them
    // A chain: the entry links to a link that leads to the file.
    ASSERT_TRUE(write_file_atomic(dotfiles / "apps" / "entry.desktop", "[Desktop Entry]\nName=Old\n"));
    fs::create_symlink(dotfiles / "apps" / "entry.desktop", dotfiles / "entry-link.desktop");
    fs::create_symlink(dotfiles / "entry-link.desktop", data / "applications" / "com.halvern.zentrove.desktop");

    ASSERT_TRUE(shell::register_link_scheme("zentrove", "com.halvern.zentrove", "Zentrove", "/z", data, config));
    // Replacing a file by renaming a new one over it would turn the link into a plain file, so the
    // target must be found first and written instead. The middle link of the chain has to survive
    // as well.
    EXPECT_TRUE(fs::is_symlink(config / "mimeapps.list"));
    EXPECT_TRUE(fs::is_symlink(data / "applications" / "com.halvern.zentrove.desktop"));
    EXPECT_TRUE(fs::is_symlink(dotfiles / "entry-link.desktop"));
    // The section exists but has no line for this scheme, so one is added after the user's own
    // entry.
    EXPECT_EQ(read_text(dotfiles / "mimeapps.list"),
              "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/zentrove=com.halvern.zentrove.desktop\n");
    EXPECT_NE(read_text(dotfiles / "apps" / "entry.desktop").find("MimeType=x-scheme-handler/zentrove;"), std::string::npos);

    // Already right: not written again (the file keeps its inode and time).
    const auto before = fs::last_write_time(dotfiles / "mimeapps.list");
    struct stat st_before {};
    ::stat((dotfiles / "mimeapps.list").c_str(), &st_before);
    ASSERT_TRUE(shell::register_link_scheme("zentrove", "com.halvern.zentrove", "Zentrove", "/z", data, config));
    struct stat st_after {};
    ::stat((dotfiles / "mimeapps.list").c_str(), &st_after);
    // Both checks are needed: a replaced file would have another inode, and one rewritten in place
    // would keep its inode but get a new time.
    EXPECT_EQ(st_before.st_ino, st_after.st_ino);
    EXPECT_EQ(before, fs::last_write_time(dotfiles / "mimeapps.list"));
}

TEST(link_scheme, a_second_scheme_adds_to_the_mime_types) {
    temp_env env;
    const fs::path data = env.root / "data", config = env.root / "config";
    ASSERT_TRUE(shell::register_link_scheme("zentrove", "id", "Z", "/z", data, config));
    // The same identifier means the same desktop file, so the second call must merge with the
    // MimeType line it finds there, keeping the first scheme in front.
    ASSERT_TRUE(shell::register_link_scheme("other", "id", "Z", "/z", data, config));
    EXPECT_NE(read_text(data / "applications" / "id.desktop").find("MimeType=x-scheme-handler/zentrove;x-scheme-handler/other;"),
              std::string::npos);
}

TEST(link_scheme, unwritable_folder_is_an_error) {
    temp_env env;
    // A plain file where the data folder should be, so no folder can be created below it, whatever
    // rights the test runs with.
    std::ofstream(env.root / "blocker") << "file";
    EXPECT_FALSE(shell::register_link_scheme("zentrove", "id", "Z", "/z", env.root / "blocker", env.root / "config"));
}

// Two layers of escaping apply: quoting puts a backslash before a dollar sign, quote or backslash,
// and the entry's string format then doubles every backslash. One backslash in a path thus becomes
// two, then four. A percent sign is doubled so it is not read as a field code like %u.
TEST(link_scheme, exec_line_quotes_special_characters) {
    EXPECT_EQ(shell::desktop_exec_line("/a b/zentrove"), "\"/a b/zentrove\" %u");
    EXPECT_EQ(shell::desktop_exec_line("/a$b/z%"), "\"/a\\\\$b/z%%\" %u");
    EXPECT_EQ(shell::desktop_exec_line("/a\"b"), "\"/a\\\\\"b\" %u");
    EXPECT_EQ(shell::desktop_exec_line("/a\\b"), "\"/a\\\\\\\\b\" %u");
}

// The scheme comes back in lower case. There is no value without "://", when the name starts with
// a digit, or when the text holds a space, so a program path is not taken for a link.
TEST(url_scheme, table) {
    EXPECT_EQ(shell::url_scheme("zentrove://login?token=x"), "zentrove");
    EXPECT_EQ(shell::url_scheme("ZenTrove://x"), "zentrove");
    EXPECT_EQ(shell::url_scheme("https://a.b"), "https");
    EXPECT_FALSE(shell::url_scheme("/usr/bin/zentrove"));
    EXPECT_FALSE(shell::url_scheme("zentrove:"));
    EXPECT_FALSE(shell::url_scheme("1abc://x"));
    EXPECT_FALSE(shell::url_scheme("zentrove://a b"));
}

// `args` is a full command line with the program's path first, so a link is expected at index 1.
struct cli_case {
    std::vector<std::string> args;
    bool taken;
};

class deep_link_cli : public ::testing::TestWithParam<cli_case> {};

TEST_P(deep_link_cli, rule) {
    // Declared before the app because the callback below holds a reference to it and must not
    // outlive it.
    std::vector<std::pair<std::string, nlohmann::json>> events;
    shell::plugin_host host;
    host.add(std::make_unique<shell::deep_link_service>());
    shell::app_core app(shell::build_app_config({}), std::move(host),
                        shell::app_core::options{{"/usr/bin/zentrove"},
                                                 [&](const std::string& e, const nlohmann::json& p) { events.emplace_back(e, p); }});
    ASSERT_TRUE(app.setup_services());
    // The service now belongs to the app, since the host was moved into it, and has to be looked
    // up there.
    auto* links = app.plugin_as<shell::deep_link_service>("deep-link");
    ASSERT_TRUE(links);
    EXPECT_EQ(links->schemes(), std::vector<std::string>{"zentrove"});
    const auto& c = GetParam();
    // Taken only when exactly one argument follows the program and its scheme is one of the
    // service's own.
    EXPECT_EQ(links->handle_cli_args(app, c.args), c.taken);
    if (c.taken) {
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, "deep-link://new-url");
        // The payload is a list even for one link, with the text unchanged: the bar in "path=a|b"
        // is not escaped.
        EXPECT_EQ(events[0].second, nlohmann::json::array({c.args[1]}));
        EXPECT_EQ(links->current(), std::vector<std::string>{c.args[1]});
    } else {
        EXPECT_TRUE(events.empty());
        // A refused command line leaves no trace: no event, and no current link for a page to ask
        // for later.
        EXPECT_FALSE(links->current());
    }
}

// Two links at once are refused as a whole, not cut down to the first one.
INSTANTIATE_TEST_SUITE_P(
    table, deep_link_cli,
    ::testing::Values(cli_case{{"/usr/bin/zentrove", "zentrove://login?token=x"}, true},
                      cli_case{{"/usr/bin/zentrove", "zentrove://open?path=a|b"}, true},
                      cli_case{{"/usr/bin/zentrove"}, false},
                      cli_case{{"/usr/bin/zentrove", "zentrove://a", "zentrove://b"}, false},
                      cli_case{{"/usr/bin/zentrove", "https://example.com"}, false},
                      cli_case{{"/usr/bin/zentrove", "not a url"}, false}));

}  // namespace
