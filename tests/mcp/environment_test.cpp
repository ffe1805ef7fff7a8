#include <gtest/gtest.h>

#include "mcp/router/environment.hpp"

namespace zt::mcp {
namespace {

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
    given.port = 0;
    auto out = with_environment(given, lookup(std::nullopt));
    EXPECT_EQ(out.address, "::1");
    EXPECT_EQ(out.port, 0);
    EXPECT_EQ(with_environment(given, lookup("bad")).port, 0);
}

}  // namespace
}  // namespace zt::mcp
