/*
 * Checks that open_folder refuses whatever is not an existing folder, and opens a real one in the
 * desktop's file browser. A global environment sets up the desktop before any test runs: its
 * browser is a shell script that writes its arguments to a marker file, which the tests then look
 * for. Because GIO's view of the desktop is fixed for the process, the case without a browser runs
 * in a child process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/stat.h>

#include "storage/storage.hpp"
#include "tests/common/temp_home.hpp"

namespace {
namespace fs = std::filesystem;
using zt::storage::open_folder;
using zt::testing::read_text;
using zt::testing::write_text;

// GIO reads the XDG folders once per process: one fixed desktop with a stand-in file browser,
// registered as the default handler of folders, for the whole test process.
class browser_desktop : public ::testing::Environment {
public:
    void SetUp() override {
        home = std::make_unique<zt::testing::temp_home>();
        // With this variable on an empty folder, applications installed on the machine cannot be
        // chosen in place of the script.
        dirs = std::make_unique<zt::testing::env_override>("XDG_DATA_DIRS", (home->root() / "system").c_str());
        fs::create_directories(home->root() / "system");
        const auto script = home->root() / "browser.sh";
        // The script writes one argument per line to a ".part" file and then renames it. The
        // marker thus appears complete, and a test that sees it can read it at once.
        write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + marker().string() + ".part\"\nmv \"" +
                               marker().string() + ".part\" \"" + marker().string() + "\"\n");
        ::chmod(script.c_str(), 0755);
        // The %f passes a single file path as one argument, and the MimeType line declares that
        // this program can open folders.
        write_text(home->root() / "data" / "applications" / "zt-test-browser.desktop",
                   "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + script.string() +
                       " %f\nMimeType=inode/directory;\nNoDisplay=true\n");
        write_text(home->root() / "config" / "mimeapps.list",
                   "[Default Applications]\ninode/directory=zt-test-browser.desktop\n");
    }
    void TearDown() override {
        // Undone in reverse order of SetUp: the variable was set after the home was made and
        // points into it.
        dirs.reset();
        home.reset();
    }
    static auto marker() -> fs::path { return home->root() / "opened.txt"; }
    // Static, so that tests can reach the folder without the environment object. It is filled by
    // SetUp and must not be used before then.
    static inline std::unique_ptr<zt::testing::temp_home> home;
    std::unique_ptr<zt::testing::env_override> dirs;
};

// gtest takes ownership of the object and deletes it. Registering it in an initializer puts it in
// place before main runs the tests.
[[maybe_unused]] auto* const desktop = ::testing::AddGlobalTestEnvironment(new browser_desktop);

// Polls for up to 200 times 25 ms, about 5 seconds, because the browser is a separate process that
// may finish after open_folder has returned.
auto wait_for(const fs::path& p) -> bool {
    for (int i = 0; i < 200; ++i) {
        if (fs::exists(p)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

TEST(open_folder, refuses_what_is_not_an_existing_folder) {
    const auto& root = browser_desktop::home->root();
    write_text(root / "a-file.txt", "x");
    fs::create_symlink(root / "missing", root / "dangling");
    // The last path has a zero byte after an existing folder, kept by the explicit length 5. Read
    // as a C string it would end at that byte and name the folder itself, so it has to be refused
    // before any such conversion.
    for (std::string path : {std::string(""), std::string("   "), (root / "a-file.txt").string(),
                             (root / "missing").string(), (root / "dangling").string(),
                             root.string() + std::string("\0/etc", 5)}) {
        auto r = open_folder(path);
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().message, "Folder does not exist") << path;
    }
    // None of the refused paths started the browser. The next test leaves a marker behind, so this
    // one has to run before it.
    EXPECT_FALSE(fs::exists(browser_desktop::marker()));
}

TEST(open_folder, opens_a_trimmed_folder_in_the_file_browser) {
    // The blanks, semicolon, quotes and command substitution would split the name or create a file
    // "pwned" if a shell ever read it.
    const auto folder = browser_desktop::home->root() / "My maps; $(touch pwned) 'x'";
    fs::create_directories(folder);
    // Clears any earlier marker, so the wait below can only be ended by this call.
    fs::remove(browser_desktop::marker());
    auto r = open_folder("  " + folder.string() + " \t");
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_TRUE(wait_for(browser_desktop::marker()));
    auto opened = read_text(browser_desktop::marker());
    // Exactly one argument, the folder itself: nothing in the name was read by a shell.
    EXPECT_EQ(opened, folder.string() + "\n");
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST(open_folder, reports_a_desktop_without_a_file_browser) {
    // In this style gtest starts the test program anew for the child instead of only forking, so
    // nothing that GIO has already read is carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process, so GIO sees a desktop that has no handler for folders.
    EXPECT_EXIT(
        {
            zt::testing::temp_home bare;
            ::setenv("XDG_DATA_DIRS", (bare.root() / "none").c_str(), 1);
            auto r = open_folder(bare.root().string());
            std::fprintf(stderr, "answer: %s\n", r ? "ok" : r.error().message.c_str());
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "answer: Failed to open folder: .+");
}

}  // namespace
