/*
 * Checks how with_environment lays environment variables over a given bridge_options: a whole
 * number within range replaces the field, and other text, or no value at all, leaves the field as
 * it was. The variables come through an injected env_lookup, so no test depends on the real
 * process environment.
 */
#include <gtest/gtest.h>

#include "mcp/router/environment.hpp"

namespace zt::mcp {
namespace {

// Holds the text by value, so the returned lookup stays valid after this call. Names other than
// the port variable read as unset.
auto lookup(std::optional<std::string> port) -> env_lookup {
    return [port](const char* name) -> std::optional<std::string> {
        if (std::string(name) == port_variable) return port;
        return std::nullopt;
    };
}

TEST(BridgeEnvironment, PortVariableMovesTheBridgeOnlyWhenItNamesAPort) {
    const std::vector<std::pair<std::optional<std::string>, std::uint16_t>> cases{
        {std::nullopt, 6595}, {"", 6595},       {"7123", 7123},  {"1", 1},      {"65535", 65535},
        {"0", 6595},          {"65536", 6595},  {"-1", 6595},    {"80x", 6595}, {" 7000", 6595},
        {"7000 ", 6595},      {"port", 6595},   {"99999999999", 6595},
    };
    for (const auto& [text, port] : cases) {
        EXPECT_EQ(with_environment(bridge_options{}, lookup(text)).port, port) << (text ? *text : "<unset>");
    }
}

TEST(BridgeEnvironment, OtherSettingsStayAsGiven) {
    bridge_options given;
    given.address = "::1";
    // 0 differs from the default 6595, so getting 0 back below shows that bad text falls back to
    // the caller's port and not to the built-in one.
    given.port = 0;
    auto out = with_environment(given, lookup(std::nullopt));
    EXPECT_EQ(out.address, "::1");
    EXPECT_EQ(out.port, 0);
    EXPECT_EQ(with_environment(given, lookup("bad")).port, 0);
}

#ifdef ZT_TEST_HOOKS
TEST(BridgeEnvironment, TestBuildsTakeAShorterAnswerTimeOnlyWhenItIsATime) {
    using std::chrono::milliseconds;
    // Both ends of the range count: 1 and 600000 are taken, while 0 and 600001 leave the default.
    // Text with a unit, as in "2s", is refused whole and not read as 2.
    const std::vector<std::pair<std::optional<std::string>, milliseconds>> cases{
        {std::nullopt, mindmap::default_answer_timeout}, {"", mindmap::default_answer_timeout},
        {"1500", milliseconds(1500)},                    {"1", milliseconds(1)},
        {"600000", milliseconds(600000)},                {"0", mindmap::default_answer_timeout},
        {"600001", mindmap::default_answer_timeout},     {"2s", mindmap::default_answer_timeout},
        {"-5", mindmap::default_answer_timeout},
    };
    for (const auto& [text, wait] : cases) {
        const env_lookup env = [text](const char* name) -> std::optional<std::string> {
            if (std::string(name) == answer_timeout_variable) return text;
            return std::nullopt;
        };
        const auto out = with_environment(bridge_options{}, env);
        EXPECT_EQ(out.answer_timeout, wait) << (text ? *text : "<unset>");
        EXPECT_EQ(out.port, 6595);
    }
}
#endif

}  // namespace
}  // namespace zt::mcp
