/*
 * Runs the start-up hook and the second-instance handler against an app core without a window, and
 * checks the files they leave and the events they emit. Each test first makes a temp_env, whose
 * folders stand in for the user's data and config folders, then a headless app whose emitted
 * events are collected in a list. Files the hook should find have to be written before it is
 * called. The second-instance tests skip the hook, so its events do not mix with theirs.
 */
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "lib/run.hpp"
#include "lib/setup.hpp"
#include "shell/app_context.hpp"
#include "shell/app_core.hpp"
#include "shell/deep_link.hpp"
#include "tests/common/temp_home.hpp"

using namespace zt;
namespace fs = std::filesystem;

const lib::setup_options no_bridge{false};

namespace {

// An assembled app that records its events instead of sending them to a page. The callback holds
// this, so the object must stay where it was built: a moved one would still record into the old
// place. events is declared before app and so is destroyed after it, which keeps the list valid
// while the app shuts down.
struct headless {
    std::vector<std::pair<std::string, nlohmann::json>> events;
    std::unique_ptr<shell::app_core> app;
    // The arguments play the command line of the start; a test passes a link here to act as a
    // program opened by that link.
    explicit headless(std::vector<std::string> args = {"/usr/bin/zentrove"}) {
        auto a = lib::assemble();
        shell::plugin_host host;
        for (auto& p : a.services) host.add(std::move(p));
        host.set_core_handler(a.commands);
        app = std::make_unique<shell::app_core>(
            shell::build_app_config({}), std::move(host),
            shell::app_core::options{std::move(args),
                                     [this](const std::string& e, const nlohmann::json& p) { events.emplace_back(e, p); }});
        // Not the single-instance service: the test process is no launch.
        EXPECT_TRUE(app->setup_services({"single-instance", "log"}));
    }
};

using zt::testing::read_text;
using zt::testing::temp_env;

// The registration shows in two places: the desktop entry under data declares the scheme, and
// mimeapps.list under config names that entry as its handler.
TEST(setup_hook, registers_the_scheme_and_emits_loaded) {
    temp_env env;
    headless h;
    ASSERT_TRUE(lib::setup_hook(*h.app, no_bridge));
    EXPECT_NE(read_text(env.root / "data" / "applications" / "com.halvern.zentrove.desktop").find("MimeType=x-scheme-handler/zentrove;"),
              std::string::npos);
    EXPECT_NE(read_text(env.root / "config" / "mimeapps.list").find("x-scheme-handler/zentrove=com.halvern.zentrove.desktop"),
              std::string::npos);
    ASSERT_FALSE(h.events.empty());
    EXPECT_EQ(h.events[0].first, "loaded");
    EXPECT_EQ(h.events[0].second, lib::loaded_greeting);
}

// The same environment is used twice. Without storage-config.json the scope must stay empty; once
// the file names a folder, a path several levels below it is allowed, though neither that file nor
// its parent folders exist.
TEST(setup_hook, widens_the_scope_to_a_configured_data_folder_only) {
    temp_env env;
    {
        headless h;
        ASSERT_TRUE(lib::setup_hook(*h.app, no_bridge));
        EXPECT_TRUE(h.app->fs_scope().entries().empty());
    }
    const fs::path chosen = env.root / "chosen";
    fs::create_directories(chosen);
    fs::create_directories(env.root / "data" / "com.halvern.zentrove");
    std::ofstream(env.root / "data" / "com.halvern.zentrove" / "storage-config.json")
        << nlohmann::json{{"path", chosen.string()}}.dump();
    headless h;
    ASSERT_TRUE(lib::setup_hook(*h.app, no_bridge));
    EXPECT_TRUE(h.app->fs_scope().allows((chosen / "maps" / "deep" / "m.json").string()));
}

// The links are lost, not the editor: the hook goes on and the start completes.
TEST(setup_hook, a_scheme_that_cannot_be_written_is_only_a_warning) {
    for (const char* folder : {"data", "config"}) {
        temp_env env;
        // A plain file in place of the folder makes creating anything below it fail whatever
        // rights the test runs with, which removed write permission would not do for root. The
        // data round blocks the desktop entry, the config round mimeapps.list.
        fs::remove_all(env.root / folder);
        std::ofstream(env.root / folder) << "a file where the folder belongs";
        headless h;
        auto r = lib::setup_hook(*h.app, no_bridge);
        EXPECT_TRUE(r) << folder << ": " << (r ? "" : r.error().message);
        EXPECT_TRUE(std::any_of(h.events.begin(), h.events.end(), [](const auto& e) { return e.first == "loaded"; }))
            << folder << ": the steps after the registration did not run";
    }
}

// A leftover is recognised by its place, its name and its age together. The files below vary these
// one at a time, so a rule that grows too wide deletes something from the kept list, and one that
// grows too narrow leaves something from the leftovers.
TEST(setup_hook, removes_what_killed_writes_left_and_nothing_else) {
    temp_env env;
    const fs::path app_data = env.app_data();
    const fs::path chosen = env.root / "chosen";
    fs::create_directories(app_data);
    std::ofstream(app_data / "storage-config.json") << nlohmann::json{{"path", chosen.string()}}.dump();
    // The ending of a temporary file: a dot, sixteen lowercase hex digits and .tmp.
    const std::string hex = ".0123456789abcdef.tmp";
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Creates the file with its parent folders and returns its path, so the lists below are built
    // while the files are written. Unless told otherwise it dates the file an hour back, well
    // before this run.
    auto put = [&](const fs::path& p, bool old = true) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "partial";
        if (old) fs::last_write_time(p, long_ago);
        return p;
    };
    const std::vector<fs::path> leftovers{
        put(chosen / "maps" / ("1765800000000-0a1b2c3d" + hex)),
        put(chosen / "trash" / ("1765800000000-0a1b2c3d" + hex)),
        put(chosen / "images" / "1765800000000-0a1b2c3d" / ("a.png" + hex)),
        put(chosen / "snapshots" / ("s.png" + hex)),
        put(chosen / "fonts" / ("f.ttf" + hex)),
        put(chosen / (".map-updated-at.json" + hex)),
        put(chosen / (".s3-sync-state.json" + hex)),
        put(app_data / ("storage-config.json" + hex)),
        put(app_data / ("review-prompt.json" + hex)),
    };
    // Near misses: a fresh file, no hex part, uppercase digits, fifteen digits instead of sixteen,
    // nothing before the hex part, an unknown name at the top of the chosen or the app folder, and
    // a match outside both.
    const std::vector<fs::path> kept{
        put(chosen / "maps" / ("fresh" + hex), false),
        put(chosen / "maps" / "notes.tmp"),
        put(chosen / "maps" / "m.0123456789ABCDEF.tmp"),
        put(chosen / "maps" / "m.0123456789abcde.tmp"),
        put(chosen / "maps" / "0123456789abcdef.tmp"),
        put(chosen / ("report.docx" + hex)),  // the user's own, at the top of the chosen folder
        put(env.root / "elsewhere" / ("m" + hex)),
        put(app_data / ("other.json" + hex)),
    };
    // The fresh one is a write of this run: dated after the start.
    fs::last_write_time(kept[0], fs::file_time_type::clock::now() + std::chrono::minutes(5));
    // A folder and a symbolic link with matching names must stay as well. The linked folder under
    // images leads to elsewhere, which holds a matching file from the kept list, so a search that
    // follows links would delete it and fail.
    fs::create_directories(chosen / "maps" / ("folder" + hex));
    fs::create_symlink(env.root / "elsewhere" / ("m" + hex), chosen / "maps" / ("link" + hex));
    fs::create_directory_symlink(env.root / "elsewhere", chosen / "images" / "linked");

    headless h;
    ASSERT_TRUE(lib::setup_hook(*h.app, no_bridge));
    // The removal may finish after the hook has returned, so the test polls for up to ten seconds.
    // Looking at the kept files before the leftovers are gone would prove little.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto any_left = [&] {
        return std::any_of(leftovers.begin(), leftovers.end(), [](const fs::path& p) { return fs::exists(p); });
    };
    while (any_left() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const auto& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_directory(chosen / "maps" / ("folder" + hex)));
    // is_symlink looks at the link itself, whereas exists would follow it to its target.
    EXPECT_TRUE(fs::is_symlink(chosen / "maps" / ("link" + hex)));
}

// The trace and the event are held to different rules: the printed text must not contain the word
// token anywhere, while the event carries the link whole, since the page needs its query.
TEST(second_instance, forwards_one_link_and_traces_without_its_token) {
    temp_env env;
    headless h;
    ::testing::internal::CaptureStdout();
    lib::on_second_instance(*h.app, {"/usr/bin/zentrove", "zentrove://login?token=x"}, "/");
    const auto out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("token"), std::string::npos) << out;
    EXPECT_NE(out.find("a new app instance was opened with"), std::string::npos);
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_EQ(h.events[0].first, "deep-link://new-url");
    EXPECT_EQ(h.events[0].second, nlohmann::json::array({"zentrove://login?token=x"}));
}

TEST(second_instance, a_forwarded_link_is_an_event_and_never_the_current_link) {
    temp_env env;
    // Covers a program started plainly and one started by a link of its own; in both, the current
    // links must be the same after the forwarded one as before it.
    for (const std::vector<std::string>& own : {std::vector<std::string>{"/usr/bin/zentrove"},
                                                std::vector<std::string>{"/usr/bin/zentrove", "zentrove://open?id=1"}}) {
        headless h(own);
        auto* links = h.app->plugin_as<shell::deep_link_service>("deep-link");
        ASSERT_TRUE(links);
        const auto before = links->current();
        ::testing::internal::CaptureStdout();
        lib::on_second_instance(*h.app, {"/usr/bin/zentrove", "zentrove://login?token=x"}, "/");
        (void)::testing::internal::GetCapturedStdout();
        // A later page asks for the current links: a forwarded login must not sign it in again.
        EXPECT_EQ(links->current(), before);
        ASSERT_FALSE(h.events.empty());
        EXPECT_EQ(h.events.back().second, nlohmann::json::array({"zentrove://login?token=x"}));
    }
}

// Three starts that forward nothing: no link at all, two links at once, and a link of another
// scheme. An event needs exactly one link of the program's own scheme.
TEST(second_instance, without_a_link_emits_nothing) {
    temp_env env;
    headless h;
    ::testing::internal::CaptureStdout();
    lib::on_second_instance(*h.app, {"/usr/bin/zentrove"}, "/");
    lib::on_second_instance(*h.app, {"/usr/bin/zentrove", "zentrove://a", "zentrove://b"}, "/");
    lib::on_second_instance(*h.app, {"/usr/bin/zentrove", "https://x.example"}, "/");
    (void)::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(h.events.empty());
}

// Setting up the services is enough for this; the start-up hook is not run.
TEST(deep_link_service, a_link_that_started_the_program_is_the_current_link) {
    temp_env env;
    headless h({"/usr/bin/zentrove", "zentrove://open?id=1"});
    auto* links = h.app->plugin_as<shell::deep_link_service>("deep-link");
    ASSERT_TRUE(links);
    EXPECT_EQ(links->current(), std::vector<std::string>{"zentrove://open?id=1"});
}

}  // namespace
