/*
 * Runs the logger from record formatting to files on disk. Expected lines and names are built from
 * fixed or current times, then the logger is started with init on a folder under a private home,
 * written to, shut down and its files read back. The logger is state of the whole process, so what
 * one init sets, such as the level, reaches into later tests, and the fixture shuts it down after
 * each one. The rotation tests turn on a limit of 40,000 bytes that is checked when the file is
 * opened.
 */
#include <gtest/gtest.h>

#include <regex>

#include "common/log.hpp"
#include "tests/common/temp_home.hpp"

namespace {
namespace fs = std::filesystem;
using zt::testing::read_text;
using zt::testing::temp_home;
using zt::testing::write_text;

// sys_days counts from the UTC epoch, so the result does not depend on the time zone of the
// machine running the test.
auto at_utc(int y, unsigned mo, unsigned d, int h, int mi, int s) -> std::chrono::system_clock::time_point {
    using namespace std::chrono;
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// Builds the name a rotation at time t is expected to give. The fields run from year to second
// with leading zeros, so comparing two names as strings compares their times; the range check in
// the rotation test relies on that. For 2026-01-31 09:05:07 UTC it gives
// Zentrove_2026-01-31_09-05-07.log.
auto rotated_name(std::chrono::system_clock::time_point t) -> std::string {
    auto secs = std::chrono::floor<std::chrono::seconds>(t);
    auto days = std::chrono::floor<std::chrono::days>(secs);
    std::chrono::year_month_day ymd{days};
    // What is left after taking off the whole days is the time since midnight: 32,707 seconds
    // split into 9 h, 5 min and 7 s.
    std::chrono::hh_mm_ss hms{secs - days};
    return fmt::format("Zentrove_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

// A directory iterator gives no fixed order, so the names are sorted before tests compare them or
// pick one by index. The current file comes before rotated ones, because '.' sorts before '_'.
auto files_in(const fs::path& dir) -> std::vector<std::string> {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class log_test : public ::testing::Test {
protected:
    // Also runs when an ASSERT ends a test early, and before the member home is destroyed, so the
    // logger is shut down before its folder is removed. Tests that already called shutdown call it
    // a second time here.
    void TearDown() override { zt::log::shutdown(); }
    auto folder() const { return home.root() / "logs"; }
    temp_home home;
};

TEST_F(log_test, record_line_format_in_utc) {
    EXPECT_EQ(zt::log::format_line(at_utc(2026, 1, 31, 9, 5, 7), "app_lib", zt::log::level::warn, "message"),
              "[2026-01-31][09:05:07][app_lib][WARN] message");
    // An empty message still leaves the space after the level bracket.
    EXPECT_EQ(zt::log::format_line(at_utc(1999, 12, 1, 23, 59, 0), "app_lib::storage", zt::log::level::info, ""),
              "[1999-12-01][23:59:00][app_lib::storage][INFO] ");
    for (auto [l, name] : {std::pair{zt::log::level::error, "ERROR"}, {zt::log::level::warn, "WARN"},
                           {zt::log::level::info, "INFO"}, {zt::log::level::debug, "DEBUG"},
                           {zt::log::level::trace, "TRACE"}})
        EXPECT_EQ(zt::log::level_name(l), name);
}

TEST_F(log_test, quoted_debug_form) {
    EXPECT_EQ(zt::log::quoted(R"(C:\Maps "x")"), R"("C:\\Maps \"x\"")");
    EXPECT_EQ(zt::log::quoted(""), "\"\"");
    // A name with a line break or an escape sequence cannot forge a record or move the terminal.
    EXPECT_EQ(zt::log::quoted("a\n[app_lib][INFO] b"), R"("a\n[app_lib][INFO] b")");
    // The length of 8 is given because the text ends in a NUL byte, which a plain C string
    // conversion would cut off.
    EXPECT_EQ(zt::log::quoted(std::string("\t\r\x1b[2J\x7f\0", 8)), R"("\t\r\u{1b}[2J\u{7f}\0")");
    EXPECT_EQ(zt::log::quoted("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
}

TEST_F(log_test, folder_is_created_and_records_go_to_file_and_stdout) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(zt::log::init({.folder = folder()}));
    zt::log::warn("app_lib", "from the {} hook", "setup");
    // Below the default level, so it must reach neither output. The pattern below has to match the
    // whole text, and a third record would break it.
    zt::log::debug("app_lib", "never {}", "seen");
    zt::log::error("app_lib", "bad {}", 1);
    auto out = ::testing::internal::GetCapturedStdout();
    zt::log::shutdown();

    auto file = read_text(folder() / "Zentrove.log");
    const std::regex expected(
        R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[app_lib\]\[WARN\] from the setup hook\n)"
        R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[app_lib\]\[ERROR\] bad 1\n)");
    EXPECT_TRUE(std::regex_match(file, expected)) << file;
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
    // Asked after shutdown: the level set by init stays in force without an open file.
    EXPECT_FALSE(zt::log::enabled(zt::log::level::debug));
    EXPECT_TRUE(zt::log::enabled(zt::log::level::info));
}

TEST_F(log_test, file_of_exactly_the_limit_stays_and_is_appended_to) {
    // Exactly 40,000 bytes is still within the limit; the next test uses 40,001, the smallest size
    // that rotates.
    const std::string old(40'000, 'x');
    write_text(folder() / "Zentrove.log", old);
    ASSERT_TRUE(zt::log::init({.folder = folder(), .to_stdout = false}));
    zt::log::info("app_lib", "next");
    zt::log::shutdown();
    EXPECT_EQ(files_in(folder()), std::vector<std::string>{"Zentrove.log"});
    auto text = read_text(folder() / "Zentrove.log");
    EXPECT_EQ(text.substr(0, old.size()), old);
    // The search starts behind the old bytes, so the record must have been appended and not
    // written over them.
    EXPECT_NE(text.find("[app_lib][INFO] next\n", old.size()), std::string::npos);
}

TEST_F(log_test, file_above_the_limit_is_rotated_to_a_dated_name) {
    const std::string old(40'001, 'y');
    write_text(folder() / "Zentrove.log", old);
    // The rotation takes its own time somewhere between these two readings, so the name is checked
    // against a range that includes both ends, even when a second ticks over during init.
    const auto before = std::chrono::system_clock::now();
    ASSERT_TRUE(zt::log::init({.folder = folder(), .to_stdout = false}));
    const auto after = std::chrono::system_clock::now();
    zt::log::info("app_lib", "fresh");
    zt::log::shutdown();

    auto names = files_in(folder());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "Zentrove_" + names[1].substr(9));
    EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(Zentrove_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log)"))) << names[1];
    EXPECT_TRUE(names[1] >= rotated_name(before) && names[1] <= rotated_name(after)) << names[1];
    EXPECT_EQ(read_text(folder() / names[1]), old);
    auto fresh = read_text(folder() / "Zentrove.log");
    EXPECT_NE(fresh.find("[app_lib][INFO] fresh\n"), std::string::npos);
    // Nothing in the new record contains a 'y', so one found here would come from the old content.
    EXPECT_EQ(fresh.find('y'), std::string::npos);
}

TEST_F(log_test, an_existing_rotated_name_is_moved_aside_with_bak_and_nothing_is_deleted) {
    // Occupy every name the rotation could pick during this test.
    const auto now = std::chrono::system_clock::now();
    std::vector<std::string> occupied;
    // Covers one second before now to three after, so a slow start still meets a taken name. Index
    // 0 belongs to s = -1, which is why the check below turns i back into s with i - 1.
    for (int s = -1; s <= 3; ++s) {
        occupied.push_back(rotated_name(now + std::chrono::seconds(s)));
        write_text(folder() / occupied.back(), "older rotation " + std::to_string(s));
    }
    const std::string big(50'000, 'z');
    write_text(folder() / "Zentrove.log", big);
    ASSERT_TRUE(zt::log::init({.folder = folder(), .to_stdout = false}));
    zt::log::shutdown();

    int baks = 0;
    for (std::size_t i = 0; i < occupied.size(); ++i) {
        const auto bak = folder() / (occupied[i] + ".bak");
        if (!fs::exists(bak)) {
            // Names the rotation did not pick must keep their content; rfind with position 0 tests
            // just the start of the text.
            EXPECT_EQ(read_text(folder() / occupied[i]).rfind("older rotation", 0), 0u);
            continue;
        }
        ++baks;
        EXPECT_EQ(read_text(bak), "older rotation " + std::to_string(static_cast<int>(i) - 1));
        // The older file went to .bak and the name it held now carries the log that was rotated.
        EXPECT_EQ(read_text(folder() / occupied[i]), big);
    }
    EXPECT_EQ(baks, 1);
    EXPECT_EQ(files_in(folder()).size(), occupied.size() + 2);  // + .bak + the new log file
}

// A launch that hands over ends without attaching: the running program's file stays as it was.
TEST_F(log_test, a_deferred_file_is_touched_only_once_attached) {
    // Large enough to be rotated, so an init that opened the file despite defer_file would show up
    // as a second file.
    const std::string running(40'001, 'r');
    write_text(folder() / "Zentrove.log", running);
    ASSERT_TRUE(zt::log::init({.folder = folder(), .to_stdout = false, .defer_file = true}));
    zt::log::info("app_lib", "held");
    EXPECT_EQ(files_in(folder()), std::vector<std::string>{"Zentrove.log"});
    EXPECT_EQ(read_text(folder() / "Zentrove.log"), running);

    // The same oversized file stays a single file with append, and becomes two with rotate.
    struct {
        zt::log::attach_mode mode;
        std::size_t files;
    } cases[] = {{zt::log::attach_mode::append, 1}, {zt::log::attach_mode::rotate, 2}};
    for (const auto& c : cases) {
        for (const auto& e : fs::directory_iterator(folder())) fs::remove(e.path());
        write_text(folder() / "Zentrove.log", running);
        ASSERT_TRUE(zt::log::init({.folder = folder(), .to_stdout = false, .defer_file = true}));
        zt::log::info("app_lib", "held");
        ASSERT_TRUE(zt::log::attach_file(c.mode));
        ASSERT_TRUE(zt::log::attach_file(c.mode));  // a second attach changes nothing
        zt::log::info("app_lib", "after");
        zt::log::shutdown();
        EXPECT_EQ(files_in(folder()).size(), c.files);
        auto text = read_text(folder() / "Zentrove.log");
        // Appending keeps the old 'r' bytes at the front, while after a rotation the file begins
        // with the '[' of a record.
        EXPECT_EQ(text.find('r') == 0, c.mode == zt::log::attach_mode::append);
        EXPECT_NE(text.find("[app_lib][INFO] held\n[", 0), std::string::npos) << "held records come first";
        EXPECT_NE(text.find("[app_lib][INFO] after\n"), std::string::npos);
    }
    ASSERT_TRUE(zt::log::init({.folder = folder(), .to_stdout = false}));  // back to Info for later tests
}

TEST_F(log_test, the_filter_applies_to_every_target) {
    // With warn as the maximum, info is dropped and warn itself still passes, here for a target
    // with a nested name.
    ASSERT_TRUE(zt::log::init({.folder = folder(), .max_level = zt::log::level::warn, .to_stdout = false}));
    zt::log::info("app_lib::storage", "dropped");
    zt::log::warn("app_lib::storage", "kept");
    zt::log::shutdown();
    auto text = read_text(folder() / "Zentrove.log");
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_NE(text.find("[app_lib::storage][WARN] kept\n"), std::string::npos);
    ASSERT_TRUE(zt::log::init({.folder = folder(), .to_stdout = false}));  // back to Info for later tests
}

}  // namespace
