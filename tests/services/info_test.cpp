// log, os, app, deep-link and the secrets as the window reaches them.
#include <fstream>

#include "common/log.hpp"
#include "tests/services/invoke.hpp"
#include "tests/common/temp_home.hpp"

using namespace zt::test;

namespace {

using zt::testing::read_text;

// Levels arrive as numbers: 4 is written as WARN and 5 as ERROR, while 2 stays out of the file. A
// location is added to the source tag, as in webview:editor; without one the tag is plain webview.
TEST(log_service, page_records_reach_the_log_file_at_info_and_above) {
    app_fixture f({"single-instance"});  // the log service sets the facade up
    EXPECT_TRUE(f.call("plugin:log|log", {{"level", 4}, {"message", "page warns"}}).ok);
    EXPECT_TRUE(f.call("plugin:log|log", {{"level", 2}, {"message", "page debugs"}}).ok);
    EXPECT_TRUE(f.call("plugin:log|log", {{"level", 5}, {"message", "page fails"}, {"location", "editor"}}).ok);
    // The log is shut down first, so the file is read after logging has ended.
    zt::log::shutdown();
    const auto text = read_text(f.env.root / "state" / "com.halvern.zentrove" / "logs" / "Zentrove.log");
    EXPECT_NE(text.find("][webview][WARN] page warns"), std::string::npos) << text;
    EXPECT_NE(text.find("][webview:editor][ERROR] page fails"), std::string::npos) << text;
    // The debug call above answered ok, so a record below the limit is dropped without an error to
    // the page.
    EXPECT_EQ(text.find("page debugs"), std::string::npos) << text;
}

TEST(log_service, bad_levels_are_refused) {
    app_fixture f;
    auto a = f.call("plugin:log|log", {{"level", 9}, {"message", "x"}});
    EXPECT_EQ(a.value, "invalid args `level` for command `log`: unknown log level 9");
    a = f.call("plugin:log|log", {{"level", 3}});
    EXPECT_EQ(a.value, "invalid args `message` for command `log`: command log missing required key message");
}

// One row of the locale table. A null variable is removed from the environment, not set to empty,
// and a null expected value becomes JSON null.
struct locale_case {
    const char* lc_all;
    const char* lang;
    json expected;
};

class os_locale : public ::testing::TestWithParam<locale_case> {};

TEST_P(os_locale, follows_the_environment) {
    const auto& c = GetParam();
    // A later setenv or unsetenv may invalidate the pointers getenv returns, so the text is copied
    // at once into keep_all and keep_lang. After that the old pointers only tell whether a
    // variable was set, so that an unset one is removed again and not left empty.
    const char* old_all = std::getenv("LC_ALL");
    const char* old_lang = std::getenv("LANG");
    std::string keep_all = old_all ? old_all : "", keep_lang = old_lang ? old_lang : "";
    auto set = [](const char* k, const char* v) { v ? ::setenv(k, v, 1) : ::unsetenv(k); };
    set("LC_ALL", c.lc_all);
    set("LANG", c.lang);
    ::unsetenv("LC_MESSAGES");
    app_fixture f;
    // EXPECT lets the test go on after a mismatch. An ASSERT would return here and leave LC_ALL
    // and LANG changed for later tests in this process.
    EXPECT_EQ(f.call("plugin:os|locale").value, c.expected);
    set("LC_ALL", old_all ? keep_all.c_str() : nullptr);
    set("LANG", old_lang ? keep_lang.c_str() : nullptr);
}

// LC_ALL outranks LANG, so the second row gives fr-CA. The codeset after the dot and the modifier
// after the at sign are dropped and the underscore becomes a hyphen: sr_RS@latin gives sr-RS. The
// C locale answers null, as does an environment with neither variable.
INSTANTIATE_TEST_SUITE_P(table, os_locale,
                         ::testing::Values(locale_case{nullptr, "de_DE.UTF-8", "de-DE"},
                                           locale_case{"fr_CA.UTF-8", "de_DE.UTF-8", "fr-CA"},
                                           locale_case{nullptr, "sr_RS@latin", "sr-RS"},
                                           locale_case{nullptr, "C.UTF-8", nullptr},
                                           locale_case{nullptr, nullptr, nullptr}));

TEST(os_service, platform_facts) {
    app_fixture f;
    EXPECT_EQ(f.call("plugin:os|platform").value, "linux");
    EXPECT_EQ(f.call("plugin:os|os_type").value, "linux");
    EXPECT_EQ(f.call("plugin:os|family").value, "unix");
    EXPECT_EQ(f.call("plugin:os|exe_extension").value, "");
    EXPECT_FALSE(f.call("plugin:os|arch").value.get<std::string>().empty());
    EXPECT_FALSE(f.call("plugin:os|version").value.get<std::string>().empty());
    // Granted only in the manifest, not to the window.
    EXPECT_EQ(f.call("plugin:os|hostname").value, "Command plugin:os|hostname not allowed by ACL");
}

TEST(app_service, name_and_version_come_from_the_package_details) {
    app_fixture f;
    EXPECT_EQ(f.call("plugin:app|version").value, "1.11.2");
    EXPECT_EQ(f.call("plugin:app|name").value, "Zentrove");
    EXPECT_EQ(f.call("plugin:app|identifier").value, "com.halvern.zentrove");
    EXPECT_EQ(f.call("plugin:app|app_hide").value, "Command plugin:app|app_hide not allowed by ACL");
}

TEST(deep_link_service, current_link_comes_from_the_launch) {
    // temp_env must exist before invoke runs, since the child process inherits HOME and the XDG
    // variables from this one.
    temp_env env;
    auto r = invoke("plugin:deep-link|get_current");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "null");
}

TEST(zt_invoke, a_command_run_from_the_tool_is_no_launch_of_the_program) {
    temp_env env;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(invoke("plugin:app|version").code, 0);
    EXPECT_FALSE(std::filesystem::exists(env.app_data() / "review-prompt.json"));
}

TEST(zt_invoke, a_fresh_profile_moves_its_data_folder_and_reaches_it_as_the_window_does) {
    temp_env env;
    ASSERT_FALSE(std::filesystem::exists(env.app_data()));
    const auto chosen = env.root / "chosen";
    auto set = invoke("set_storage_path", {{"path", chosen.string()}, {"migrate", false}});
    EXPECT_EQ(set.code, 0) << set.out;
    // The choice is stored in the default data folder, not in the chosen one, so a later process
    // can find it.
    EXPECT_NE(read_text(env.app_data() / "storage-config.json").find(chosen.string()), std::string::npos);
    // A later run: the file commands reach the chosen folder, as the window's do after its start.
    const auto maps = (chosen / "maps").string();
    // Each invoke is a new process with nothing kept in memory, so access to the chosen folder has
    // to come from what the first call stored.
    auto made = invoke("plugin:fs|mkdir", {{"path", maps}, {"options", {{"recursive", true}}}});
    EXPECT_EQ(made.code, 0) << made.out;
    auto listed = invoke("plugin:fs|exists", {{"path", maps}});
    EXPECT_EQ(listed.out, "true");
}

TEST(window_service, without_a_window_calls_fail_clearly) {
    app_fixture f;
    // Both calls name the same absent window. is_fullscreen gets as far as the lookup and fails
    // there, while close is stopped by the access list and its answer does not mention the window.
    EXPECT_EQ(f.call("plugin:window|is_fullscreen", {{"label", "main"}}).value, "window not found: main");
    EXPECT_EQ(f.call("plugin:window|close", {{"label", "main"}}).value, "Command plugin:window|close not allowed by ACL");
}

TEST(headless, display_services_say_why_they_cannot_work) {
    app_fixture f;
    if (std::getenv("DISPLAY")) GTEST_SKIP() << "a display is open; the GTK tests cover these";
    EXPECT_EQ(f.call("plugin:clipboard-manager|read_text").value, "the clipboard is not available: no display");
    EXPECT_EQ(f.call("plugin:dialog|open").value, "dialogs are not available: no display");
}

TEST(secrets, are_reachable_from_the_window_and_survive_a_restart) {
    // Without a session bus the library would try to start one on the display and wait.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
    temp_env env;
    // The Secret Service is reached over the session bus, so the temporary HOME does not confine
    // it. A random key keeps the run apart from existing entries and other runs, and a random
    // value can later be searched for in files without chance matches.
    const std::string key = fmt::format("aiModelApiKey:test-{:x}", std::random_device{}());
    const std::string value = fmt::format("sk-test-{:x}{:x}", std::random_device{}(), std::random_device{}());
    auto set = invoke("set_secret", {{"key", key}, {"value", value}});
    // An error that mentions Secret is taken as a missing service and skips the test; other
    // failures go on to the ASSERT.
    if (set.code != 0 && set.out.find("Secret") != std::string::npos) GTEST_SKIP() << "no Secret Service: " << set.out;
    ASSERT_EQ(set.code, 0) << set.out;
    // A second process is a restart of the program.
    auto got = invoke("get_secret", {{"key", key}});
    EXPECT_EQ(got.code, 0);
    // The tool prints JSON, so a string answer comes in quotes and is compared with the dumped
    // form.
    EXPECT_EQ(got.out, json(value).dump());
    EXPECT_EQ(invoke("delete_secret", {{"key", key}}).code, 0);
    EXPECT_EQ(invoke("get_secret", {{"key", key}}).out, "null");
    // Nothing under the private HOME (data folder, logs, web storage) holds the value.
    for (const auto& e : fs::recursive_directory_iterator(env.root)) {
        if (!e.is_regular_file()) continue;
        EXPECT_EQ(read_text(e.path()).find(value), std::string::npos) << e.path();
    }
}

}  // namespace

namespace {

TEST(deep_link_service, register_writes_only_the_application_scheme) {
    temp_env env;
    auto r = invoke("plugin:deep-link|register", {{"protocol", "zentrove"}});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "null");
    const auto desktop = read_text(env.root / "data" / "applications" / "com.halvern.zentrove.desktop");
    EXPECT_NE(desktop.find("MimeType=x-scheme-handler/zentrove;"), std::string::npos) << desktop;
    const auto list = read_text(env.root / "config" / "mimeapps.list");
    EXPECT_NE(list.find("x-scheme-handler/zentrove=com.halvern.zentrove.desktop"), std::string::npos) << list;

    // The refused scheme must leave the associations alone, so the list is read again and compared
    // with its content after the first call.
    r = invoke("plugin:deep-link|register", {{"protocol", "https"}});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "the scheme https is not one of this application's link schemes");
    EXPECT_EQ(read_text(env.root / "config" / "mimeapps.list"), list);
    r = invoke("plugin:deep-link|register", json::object());
    EXPECT_EQ(r.out, "invalid args `protocol` for command `register`: command register missing required key protocol");
    // Not granted to the window.
    EXPECT_EQ(invoke("plugin:deep-link|is_registered", {{"protocol", "zentrove"}}).out,
              "Command plugin:deep-link|is_registered not allowed by ACL");
}

}  // namespace
