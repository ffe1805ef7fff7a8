/*
 * Stores, reads, replaces and deletes secrets in a real Secret Service, going through the router
 * as a user's call would. Each test gets its key names from the fixture's `key`, which records
 * them so that `TearDown` can remove whatever is left. Without a session bus the tests are
 * skipped.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fmt/format.h>

#include "lib/router/secrets.hpp"
#include "tests/router/router_harness.hpp"

namespace {
using nlohmann::json;
using zt::testing::call;

// Needs a session bus with a Secret Service (scripts/test.sh starts gnome-keyring in a private one).
class secrets_test : public ::testing::Test {
protected:
    // A skip here leaves out the test body but not `TearDown`, which then finds no recorded keys
    // and does nothing.
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus; run inside dbus-run-session";
    }
    // Also runs after a fatal assertion. The result is dropped because a key may already be
    // deleted or never stored.
    void TearDown() override {
        for (const auto& k : used) (void)zt::lib::secrets::remove(k);
    }
    // The process id keeps parallel runs apart: `token` in process 4321 becomes
    // `zt-test-4321-token`.
    auto key(const std::string& name) -> std::string {
        used.push_back(fmt::format("zt-test-{}-{}", ::getpid(), name));
        return used.back();
    }
    // Has no lock, so `key` must be called from one thread at a time.
    std::vector<std::string> used;
};

TEST_F(secrets_test, store_read_replace_and_delete) {
    const auto k = key("token");
    // A key that was never stored is a success with null, not an error.
    auto missing = call("get_secret", json{{"key", k}});
    ASSERT_TRUE(missing.ok) << missing.value.dump();
    EXPECT_TRUE(missing.value.is_null());

    auto stored = call("set_secret", json{{"key", k}, {"value", "first"}});
    ASSERT_TRUE(stored.ok) << stored.value.dump();
    EXPECT_TRUE(stored.value.is_null());
    EXPECT_NE(stored.thread, std::this_thread::get_id()) << "D-Bus calls run on a task";
    EXPECT_EQ(call("get_secret", json{{"key", k}}).value, "first");

    ASSERT_TRUE(call("set_secret", json{{"key", k}, {"value", "second"}}).ok);
    EXPECT_EQ(call("get_secret", json{{"key", k}}).value, "second");

    auto deleted = call("delete_secret", json{{"key", k}});
    ASSERT_TRUE(deleted.ok) << deleted.value.dump();
    EXPECT_TRUE(deleted.value.is_null());
    EXPECT_TRUE(call("get_secret", json{{"key", k}}).value.is_null());
    // Deleting what is not there is not an error.
    EXPECT_TRUE(call("delete_secret", json{{"key", k}}).ok);
}

// One name is the beginning of the other, so a lookup or delete by prefix would hit both.
TEST_F(secrets_test, keys_are_separate_and_values_kept_exactly) {
    const auto a = key("aiModelApiKey:gpt-4o");
    const auto b = key("aiModelApiKey:gpt-4");
    // Outer spaces, two- and three-byte UTF-8, quotes, a backslash and a line break must all
    // survive.
    const std::string tricky = "  sk-\xC3\xA9\xE2\x82\xAC \"quoted\" \\ line\nbreak  ";
    ASSERT_TRUE(call("set_secret", json{{"key", a}, {"value", tricky}}).ok);
    ASSERT_TRUE(call("set_secret", json{{"key", b}, {"value", "other"}}).ok);
    EXPECT_EQ(call("get_secret", json{{"key", a}}).value, tricky);
    EXPECT_EQ(call("get_secret", json{{"key", b}}).value, "other");
    ASSERT_TRUE(call("delete_secret", json{{"key", b}}).ok);
    EXPECT_EQ(call("get_secret", json{{"key", a}}).value, tricky);
    EXPECT_TRUE(call("get_secret", json{{"key", b}}).value.is_null());
}

TEST_F(secrets_test, concurrent_calls_each_get_their_answer) {
    std::vector<std::string> keys;
    // All keys are made before the threads start, as `key` needs.
    for (int i = 0; i < 8; ++i) keys.push_back(key("k" + std::to_string(i)));
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            EXPECT_TRUE(call("set_secret", json{{"key", keys[i]}, {"value", "v" + std::to_string(i)}}).ok);
        });
    // Joined before reading, so each value is stored by then.
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(call("get_secret", json{{"key", keys[i]}}).value, "v" + std::to_string(i));
}

}  // namespace
