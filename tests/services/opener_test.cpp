// The opener starts the desktop's default program through GIO. Each case runs zt-invoke in its own
// process, because GIO reads the desktop's program lists once per process.
#include <fstream>

#include "tests/services/invoke.hpp"

using namespace zt::test;

namespace {

/// A default program for `mime` that writes the URI it was given to `out`.
void install_handler(const temp_env& env, const std::string& mime, const fs::path& out) {
    // An ofstream does not create folders, so both are made first.
    fs::create_directories(env.root / "data" / "applications");
    fs::create_directories(env.root / "config");
    const auto script = env.root / "handler.sh";
    // The script writes to a .part file and then renames it, so the final name appears only with
    // its whole content; wait_for takes the existence of that name as the signal to read. printf
    // adds no newline, which lets the tests compare the URI exactly.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << out.string() << ".part' && mv '" << out.string()
                          << ".part' '" << out.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(env.root / "data" / "applications" / "zt-test-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" << script.string()
        << " %u\nMimeType=" << mime << ";\nNoDisplay=true\n";
    std::ofstream(env.root / "config" / "mimeapps.list", std::ios::app)
        << "[Default Applications]\n" << mime << "=zt-test-handler.desktop\n";
}

// The handler may still be running when zt-invoke has ended, so its output is polled for up to ten
// seconds. If it does not appear, the stream fails to open and the result is an empty string,
// which the caller's check then reports.
auto wait_for(const fs::path& p) -> std::string {
    pump_until([&] { return fs::exists(p); }, std::chrono::seconds(10));
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(opener_service, a_web_link_goes_to_the_default_browser) {
    temp_env env;
    const auto out = env.root / "opened.txt";
    install_handler(env, "x-scheme-handler/https", out);
    auto r = invoke("plugin:opener|open_url", {{"url", "https://example.org/a?b=c"}});
    // Stopping here on a failed call saves the ten seconds of waiting for a file that will not
    // come.
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "null");
    EXPECT_EQ(wait_for(out), "https://example.org/a?b=c");
}

TEST(opener_service, a_file_in_the_data_folder_opens_with_its_program) {
    temp_env env;
    const auto out = env.root / "opened.txt";
    install_handler(env, "text/markdown", out);
    fs::create_directories(env.app_data());
    const auto file = env.app_data() / "note one.md";
    std::ofstream(file) << "# note\n";
    auto r = invoke("plugin:opener|open_path", {{"path", file.string()}});
    ASSERT_EQ(r.code, 0) << r.out;
    const auto opened = wait_for(out);
    // The program may get the plain path or a file URI; in the URI the space of note one.md is
    // written as %20.
    EXPECT_TRUE(opened == file.string() || opened == "file://" + env.app_data().string() + "/note%20one.md") << opened;
}

struct refused {
    std::string command;
    json args;
    std::string error;
};

class opener_refusals : public ::testing::TestWithParam<refused> {};

TEST_P(opener_refusals, start_nothing) {
    temp_env env;
    const auto out = env.root / "opened.txt";
    // A handler is installed although no call should reach it: opened.txt would be the trace of a
    // launch for a file link.
    install_handler(env, "x-scheme-handler/file", out);
    auto r = invoke(GetParam().command, GetParam().args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, GetParam().error);
    EXPECT_FALSE(fs::exists(out));
}

// The rows cover refusal by scheme, by a path outside the data folder, by the with argument even
// on a web link, by a missing key and by an unknown command.
INSTANTIATE_TEST_SUITE_P(
    table, opener_refusals,
    ::testing::Values(
        refused{"plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
        refused{"plugin:opener|open_url", {{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
        refused{"plugin:opener|open_url", {{"url", "ftp://example.org/"}}, "Not allowed to open url ftp://example.org/"},
        refused{"plugin:opener|open_path", {{"path", "/etc/passwd"}}, "Not allowed to open path /etc/passwd"},
        refused{"plugin:opener|open_url", {{"url", "https://example.org/"}, {"with", "/bin/sh"}},
                "invalid args `with` for command `open_url`: opening with a chosen program is not supported"},
        refused{"plugin:opener|open_url", json::object(),
                "invalid args `url` for command `open_url`: command open_url missing required key url"},
        refused{"plugin:opener|reveal_item_in_dir", {{"path", "/etc"}}, "Command reveal_item_in_dir not found"}));

}  // namespace
