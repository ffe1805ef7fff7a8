/*
 * Covers the stored state behind the review prompt and the rules for showing it. encode and decode
 * turn the state into JSON text and back, record_launch updates the file on disk, and
 * review_skip_reason decides from a state, a time and an eligibility flag alone. Tests that touch
 * the disk create a temp_home first, put a state file in it or leave it absent, make the call and
 * then read the file back.
 */
#include "plugins/zentrove/review.hpp"

#include <functional>
#include <latch>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/atomic_file.hpp"
#include "common/log.hpp"
#include "tests/common/temp_home.hpp"

using namespace zt::plugins::review;
using zt::testing::temp_home;
using zt::testing::write_text;

namespace {

auto state_file(const temp_home& h) { return h.app_data() / "review-prompt.json"; }

auto read(const std::filesystem::path& p) { return zt::read_file(p).value(); }

}  // namespace

TEST(ReviewState, EncodesExactBytes) {
    review_state s;
    s.first_launch_at = 1700000000;
    s.launch_count = 1;
    // Unset optional fields are written as null, not left out, and no newline follows the closing
    // brace.
    EXPECT_EQ(encode(s),
              "{\n  \"firstLaunchAt\": 1700000000,\n  \"launchCount\": 1,\n  \"lastPromptedAt\": null,\n"
              "  \"yearTag\": null,\n  \"yearCount\": 0\n}");
}

TEST(ReviewState, DecodesAnyOrderUnknownKeysAndDefaults) {
    // The unknown key holds a nested value, which has to be skipped as a whole to reach
    // launchCount.
    auto s = decode(R"({"x": [1, {"y": 2}], "launchCount": 3})");
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->launch_count, 3u);
    EXPECT_FALSE(s->first_launch_at);
    EXPECT_EQ(s->year_count, 0u);
    // Trailing white space is accepted, and a first launch of 0 is a real value, distinct from an
    // unset one.
    auto t = decode("{\"yearCount\": 1, \"yearTag\": 2026, \"firstLaunchAt\": 0}\n\t ");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->first_launch_at, 0);
    EXPECT_EQ(t->year_tag, 2026);
}

TEST(ReviewState, RefusesUnusableFiles) {
    // The two large numbers are one past the limits of a signed and an unsigned 32-bit field.
    // Duplicate keys, text after the object, a null count and a leading byte order mark are
    // refused as well.
    for (const char* bad : {"{", R"({"launchCount": -1})", R"({"launchCount": 1.5})", R"({"launchCount": 1, "launchCount": 2})",
                            R"({"yearTag": 2147483648})", R"({"launchCount": 4294967296})", R"({} x)", "[]",
                            R"({"launchCount": null})", R"({"firstLaunchAt": "1"})", "\xEF\xBB\xBF{}"}) {
        EXPECT_FALSE(decode(bad)) << bad;
    }
}

TEST(ReviewLaunch, FirstStartCreatesFolderAndFile) {
    temp_home h;
    // Taken before the launch, so the recorded time can be equal or later but not earlier.
    auto before = now_unix_secs();
    record_launch();
    auto s = decode(read(state_file(h)));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->launch_count, 1u);
    ASSERT_TRUE(s->first_launch_at);
    EXPECT_GE(*s->first_launch_at, before);
    EXPECT_EQ(read(state_file(h)).back(), '}');
    EXPECT_FALSE(std::filesystem::exists(h.app_data() / "review-prompt.json.tmp"));
}

TEST(ReviewLaunch, CountsKeepsFirstLaunchAndSaturates) {
    temp_home h;
    // The state has a count but no first launch, so this start raises 3 to 4 and fills in the
    // missing time.
    write_text(state_file(h), R"({"launchCount": 3})");
    record_launch();
    auto s = decode(read(state_file(h))).value();
    EXPECT_EQ(s.launch_count, 4u);
    EXPECT_TRUE(s.first_launch_at);

    // The count already sits at the 32-bit maximum and must stay there, as wrapping would turn it
    // into 0. The other fields, a first launch of 0 among them, must survive the rewrite.
    write_text(state_file(h), R"({"firstLaunchAt": 0, "launchCount": 4294967295, "lastPromptedAt": 5, "yearTag": 2020, "yearCount": 7})");
    record_launch();
    s = decode(read(state_file(h))).value();
    EXPECT_EQ(s.first_launch_at, 0);
    EXPECT_EQ(s.launch_count, std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(s.last_prompted_at, 5);
    EXPECT_EQ(s.year_tag, 2020);
    EXPECT_EQ(s.year_count, 7u);
}

TEST(ReviewLaunch, UnreadableFileStartsOver) {
    temp_home h;
    // The repeated key makes decode refuse the file, so the 9 is dropped and this start counts as
    // 1.
    write_text(state_file(h), R"({"launchCount": 9, "launchCount": 9})");
    record_launch();
    auto s = decode(read(state_file(h))).value();
    EXPECT_EQ(s.launch_count, 1u);
}

TEST(ReviewLaunch, ThreeStartsCountThree) {
    temp_home h;
    for (int i = 0; i < 3; ++i) record_launch();
    EXPECT_EQ(decode(read(state_file(h)))->launch_count, 3u);
}

TEST(ReviewLaunch, SimultaneousStartsEachCountOnce) {
    temp_home h;
    ASSERT_TRUE(zt::log::init({.folder = h.root() / "logs", .to_stdout = false}));
    constexpr int starts = 8, rounds = 20;
    // The latch holds the threads until all eight are running, so that their read-and-rewrite
    // rounds overlap. A lost update would leave the count below 8 * 20 = 160.
    std::latch ready(starts);
    std::vector<std::thread> launches;
    for (int i = 0; i < starts; ++i)
        launches.emplace_back([&] {
            ready.arrive_and_wait();
            for (int r = 0; r < rounds; ++r) record_launch();
        });
    for (auto& t : launches) t.join();
    // Logging is shut down before its file is read, and the log must hold no line that mentions
    // the review state.
    zt::log::shutdown();
    EXPECT_EQ(decode(read(state_file(h)))->launch_count, static_cast<std::uint32_t>(starts * rounds));
    const auto log = zt::read_file(h.root() / "logs" / "Zentrove.log").value_or("");
    EXPECT_EQ(log.find("review state"), std::string::npos) << log;
    // Nothing but the state file is left in the folder.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(h.app_data())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"review-prompt.json"});
}

TEST(ReviewRequest, DesktopNeverPromptsAndNeverWrites) {
    temp_home h;
    // A first launch at 0 and 100 launches satisfy the age and count rules, so the refusal comes
    // from the platform alone.
    write_text(state_file(h), R"({"firstLaunchAt": 0, "launchCount": 100})");
    auto before = read(state_file(h));
    auto r = request_review();
    EXPECT_FALSE(r.requested);
    EXPECT_EQ(r.reason, "not-app-store");
    EXPECT_EQ(read(state_file(h)), before);
}

TEST(ReviewPolicy, OrderOfTests) {
    constexpr std::int64_t now = 1'800'000'000;  // in 2027
    review_state ok;
    // The base state sits right on both limits: 604800 seconds is 7 * 86400, one week, and five
    // launches is the fewest that passes.
    ok.first_launch_at = now - 604800;
    ok.launch_count = 5;
    struct row {
        const char* name;
        review_state s;
        bool eligible;
        skip_reason want;
    };
    // Copies the passing state and changes only what the row is about, so the expected reason can
    // be traced to that change.
    auto with = [&](const std::function<void(review_state&)>& f) {
        auto s = ok;
        f(s);
        return s;
    };
    // The limits are tried from both sides. The cooldown is 10368000 seconds, or 120 days, and one
    // second less still blocks. Two prompts tagged 2027 use up the quota, whereas nine tagged 2026
    // do not count, because the tag differs from the year of now.
    const row rows[] = {
        {"ineligible", ok, false, skip_reason::not_app_store},
        {"exact week and five launches pass", ok, true, skip_reason::allowed},
        {"no first launch", with([](review_state& s) { s.first_launch_at.reset(); }), true, skip_reason::too_new},
        {"a second short of a week", with([&](review_state& s) { s.first_launch_at = now - 604799; }), true, skip_reason::too_new},
        {"first launch in the future", with([&](review_state& s) { s.first_launch_at = now + 10; }), true, skip_reason::too_new},
        {"four launches", with([](review_state& s) { s.launch_count = 4; }), true, skip_reason::too_new},
        {"cooldown", with([&](review_state& s) { s.last_prompted_at = now - 10367999; }), true, skip_reason::cooldown},
        {"cooldown over", with([&](review_state& s) { s.last_prompted_at = now - 10368000; }), true, skip_reason::allowed},
        {"quota this year", with([](review_state& s) { s.year_tag = 2027; s.year_count = 2; }), true, skip_reason::quota},
        {"one this year", with([](review_state& s) { s.year_tag = 2027; s.year_count = 1; }), true, skip_reason::allowed},
        {"other year", with([](review_state& s) { s.year_tag = 2026; s.year_count = 9; }), true, skip_reason::allowed},
    };
    for (const auto& r : rows) EXPECT_EQ(review_skip_reason(r.s, now, r.eligible), r.want) << r.name;
    EXPECT_EQ(skip_reason_name(skip_reason::no_foreground_scene), "no-foreground-scene");
    // allowed is no reason to skip, so its name is empty.
    EXPECT_EQ(skip_reason_name(skip_reason::allowed), "");
}
