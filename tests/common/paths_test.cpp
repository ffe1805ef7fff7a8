/*
 * Checks how the application's folders are worked out from HOME, the XDG variables and the
 * user-dirs file. Each test sets up a temp_home, changes single variables with env_override and
 * asks the path functions again, which must see the new values. The environment belongs to the
 * whole process, and overrides undo themselves in reverse order of declaration, so a later one on
 * the same variable gives back the earlier value.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "common/paths.hpp"
#include "tests/common/temp_home.hpp"

namespace {
namespace fs = std::filesystem;
using zt::testing::env_override;
using zt::testing::temp_home;
using zt::testing::write_text;

TEST(paths, xdg_variables_are_read_at_every_call) {
    temp_home home;
    EXPECT_EQ(zt::paths::app_data_dir().value(), home.root() / "data" / "com.halvern.zentrove");
    EXPECT_EQ(zt::paths::app_log_dir().value(), home.root() / "state" / "com.halvern.zentrove" / "logs");
    EXPECT_EQ(zt::paths::config_home().value(), home.root() / "config");
    // The same function has already answered with the old value, so a result remembered from that
    // call would fail here.
    env_override other("XDG_DATA_HOME", "/elsewhere/share");
    EXPECT_EQ(zt::paths::app_data_dir().value(), fs::path("/elsewhere/share/com.halvern.zentrove"));
}

TEST(paths, unset_or_relative_xdg_variables_take_the_defaults) {
    temp_home home;
    const auto h = home.root() / "home";
    struct row {
        const char* var;
        zt::result<fs::path> (*get)();
        const char* below_home;
    };
    // Each row is tried with the variable unset, relative and empty; in all three cases the
    // default below HOME must be used. The inner blocks end one override before the next begins.
    for (const auto& r : std::vector<row>{{"XDG_DATA_HOME", &zt::paths::data_home, ".local/share"},
                                          {"XDG_CONFIG_HOME", &zt::paths::config_home, ".config"},
                                          {"XDG_STATE_HOME", &zt::paths::state_home, ".local/state"},
                                          {"XDG_CACHE_HOME", &zt::paths::cache_home, ".cache"}}) {
        {
            env_override unset(r.var, nullptr);
            EXPECT_EQ(r.get().value(), h / r.below_home) << r.var;
        }
        {
            env_override relative(r.var, "relative/dir");
            EXPECT_EQ(r.get().value(), h / r.below_home) << r.var;
        }
        {
            env_override empty(r.var, "");
            EXPECT_EQ(r.get().value(), h / r.below_home) << r.var;
        }
    }
    env_override unset("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(zt::paths::app_log_dir().value(), h / ".local/state/com.halvern.zentrove/logs");
}

TEST(paths, without_home_the_defaults_fail) {
    temp_home home;
    env_override no_home("HOME", nullptr);
    // Both have to go: temp_home sets XDG_DATA_HOME, and while it is set the data folder needs no
    // HOME.
    env_override no_data("XDG_DATA_HOME", nullptr);
    EXPECT_FALSE(zt::paths::home());
    EXPECT_FALSE(zt::paths::app_data_dir());
    EXPECT_TRUE(zt::paths::state_home());  // still set explicitly
}

TEST(paths, documents_folder_from_user_dirs) {
    temp_home home;
    const auto h = home.root() / "home";
    // No user-dirs.dirs has been written yet, so this is the fallback name.
    EXPECT_EQ(zt::paths::documents_dir().value(), h / "Documents");
    write_text(home.root() / "config" / "user-dirs.dirs",
               "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(zt::paths::documents_dir().value(), fs::path(h.string() + "/Dokumente"));
    write_text(home.root() / "config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
    EXPECT_EQ(zt::paths::documents_dir().value(), fs::path("/srv/docs"));
}

TEST(paths, runtime_folder) {
    temp_home home;
    {
        env_override set("XDG_RUNTIME_DIR", (home.root() / "run").c_str());
        EXPECT_EQ(zt::paths::runtime_dir().value(), home.root() / "run");
    }
    env_override unset("XDG_RUNTIME_DIR", nullptr);
    env_override tmp("TMPDIR", home.root().c_str());
    // With XDG_RUNTIME_DIR unset, a folder is made directly below TMPDIR.
    auto dir = zt::paths::runtime_dir();
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_EQ(dir->parent_path(), home.root());
    struct stat st{};
    // lstat does not follow links, so a symbolic link to a folder would fail the check below.
    ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    // Someone else's open folder in its place is refused.
    ::chmod(dir->c_str(), 0777);
    // The owner is still this user; going from mode 0700 to 0777 is enough to make the call fail.
    EXPECT_FALSE(zt::paths::runtime_dir());
}

}  // namespace
