/*
 * Checks the hooks that let a test build talk to local servers: the replacement update feed, the
 * URL map and the script that marks the page. The build kind is passed as a flag to the feed and
 * script functions, so both answers can be tested in one binary; only the compiled-in key depends
 * on how that binary was built.
 */
#include <gtest/gtest.h>

#include "shell/services/net/net.hpp"
#include "shell/services/net/signature.hpp"
#include "shell/services/net/test_hooks.hpp"

using namespace zt::shell::net;

TEST(test_hooks, a_release_build_ignores_the_stand_in_feed) {
    EXPECT_FALSE(stand_in_feed("http://127.0.0.1:9/latest.json", false));
}

TEST(test_hooks, a_test_build_takes_the_feed_with_the_tests_key_only) {
    EXPECT_FALSE(stand_in_feed(nullptr, true));
    EXPECT_FALSE(stand_in_feed("", true));
    auto found = stand_in_feed("http://127.0.0.1:9/latest.json", true);
    // The flag alone is not enough: without a compiled-in key there is no feed to inspect, so the
    // rest is skipped.
    if (!test_hooks_enabled()) {
        GTEST_SKIP() << "built without ZT_TEST_HOOKS: no test key compiled in";
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->endpoint, "http://127.0.0.1:9/latest.json");
    auto key = parse_public_key(found->pubkey);
    ASSERT_TRUE(key) << key.error().message;
}

TEST(test_hooks, url_map_keeps_loopback_http_targets_only) {
    auto map = parse_url_map(
        "https://cdn.example/=http://127.0.0.1:4000/cdn/;https://evil/=https://elsewhere/;=http://127.0.0.1/x;"
        "https://gh.example/=http://localhost:5000/;broken");
    // Five entries go in and two stay. Dropped are the target that is not loopback HTTP, the entry
    // with no prefix and the one with no equals sign.
    ASSERT_EQ(map.size(), 2u);
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"https://cdn.example/font.ttf", "http://127.0.0.1:4000/cdn/font.ttf"},
        {"https://gh.example/a/b", "http://localhost:5000/a/b"},
        {"https://evil/x", "https://evil/x"},
        {"https://other/cdn.example/", "https://other/cdn.example/"},
    };
    // A matching prefix is replaced and the remainder kept, so "font.ttf" lands under /cdn/. The
    // last case has a mapped host in its path, which must not count as a match.
    for (const auto& c : cases) EXPECT_EQ(map_url(map, c.in), c.out) << c.in;
}

TEST(test_hooks, only_a_test_build_marks_the_page_as_one) {
    EXPECT_EQ(test_build_page_script(false), "");
    auto mark = test_build_page_script(true);
    EXPECT_NE(mark.find("__ZENTROVE_TEST_BUILD__"), std::string::npos);
    EXPECT_NE(mark.find("writable: false"), std::string::npos);
    // The window's page gets the mark from the HTTP service exactly when this build is a test build.
    EXPECT_EQ(make_http_service()->page_script(), test_build_page_script(test_hooks_enabled()));
}
