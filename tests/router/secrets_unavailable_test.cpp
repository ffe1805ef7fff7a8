#include <gtest/gtest.h>

#include "lib/router/secrets.hpp"
#include "tests/router/router_harness.hpp"

namespace {
using nlohmann::json;
using zt::testing::call;

// Without any Secret Service every secret command fails with a clear message; nothing is kept
// anywhere else.
TEST(secrets_unavailable, every_command_fails_clearly) {
    // Before anything in this process connects to a bus.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zt-no-bus", 1);
    struct expectation {
        std::string command;
        json payload;
        std::string prefix;
    };
    for (const auto& e : std::vector<expectation>{
             {"get_secret", json{{"key", "token"}}, "Secret Service is not available, so the secret cannot be read: "},
             {"set_secret", json{{"key", "token"}, {"value", "v"}},
              "Secret Service is not available, so the secret cannot be stored: "},
             {"delete_secret", json{{"key", "token"}},
              "Secret Service is not available, so the secret cannot be deleted: "},
             {"get_secret", json{{"key", "token"}}, "Secret Service is not available, so the secret cannot be read: "},
         }) {
        auto a = call(e.command, e.payload);
        EXPECT_FALSE(a.ok) << e.command;
        ASSERT_TRUE(a.value.is_string()) << a.value.dump();
        EXPECT_EQ(a.value.get<std::string>().rfind(e.prefix, 0), 0u) << a.value.dump();
    }
}

}  // namespace
