#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "config/app_config.hpp"
#include "home_fixture.hpp"
#include "shell/access/app_rules.hpp"

using namespace zt::config;
using namespace zt::shell;
namespace fs = std::filesystem;

namespace {

const app_config& cfg() {
    static const app_config c = app_configuration();
    return c;
}

}  // namespace

TEST(AppRules, PluginSettingsReaders) {
    EXPECT_EQ(deep_link_schemes(cfg()), std::vector<std::string>{"zentrove"});
    EXPECT_FALSE(require_literal_leading_dot(cfg()));
}

TEST(AppRules, ContentSecurityPolicy) {
    const auto& c = cfg();
    ASSERT_TRUE(c.content_security_policy);
    EXPECT_EQ(c.content_security_policy->size(), 6u);
    EXPECT_FALSE(c.content_security_policy->contains("connect-src"));
    EXPECT_TRUE(is_verbatim_directive(c, "style-src"));
    EXPECT_FALSE(is_verbatim_directive(c, "script-src"));

    auto header = content_security_policy(c, {"'sha256-abc'", "'nonce-123'"});
    std::map<std::string, std::string> parsed;
    size_t start = 0;
    while (start < header.size()) {
        auto end = header.find("; ", start);
        auto part = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto sp = part.find(' ');
        parsed[part.substr(0, sp)] = part.substr(sp + 1);
        if (end == std::string::npos) break;
        start = end + 2;
    }
    const std::map<std::string, std::string> expected{
        {"default-src", "'self' ipc: http://ipc.localhost asset: http://asset.localhost"},
        {"script-src", "'self' 'unsafe-inline' 'wasm-unsafe-eval' ipc: http://ipc.localhost 'sha256-abc' 'nonce-123'"},
        {"style-src", "'self' 'unsafe-inline' https: http:"},
        {"img-src", "* asset: http://asset.localhost data: blob: https: http:"},
        {"font-src", "'self' asset: http://asset.localhost blob: data: https: http:"},
        {"media-src", "'self' asset: http://asset.localhost"},
    };
    EXPECT_EQ(parsed, expected);
    EXPECT_EQ(header.find("connect-src"), std::string::npos);

    app_config all = c;
    all.verbatim_csp_directives = true;
    EXPECT_EQ(content_security_policy(all, {"'nonce-1'"}).find("'nonce-1'"), std::string::npos);

    // The shell's loopback endpoint joins default-src alone, unless that is sent as written.
    const std::string endpoint = "http://127.0.0.1:40123";
    const auto with = content_security_policy(c, {}, {endpoint});
    EXPECT_NE(with.find("default-src 'self' ipc: http://ipc.localhost asset: http://asset.localhost " + endpoint), std::string::npos)
        << with;
    EXPECT_EQ(with.find(endpoint), with.rfind(endpoint));
    EXPECT_EQ(with.find("connect-src"), std::string::npos);
    EXPECT_EQ(content_security_policy(all, {}, {endpoint}).find(endpoint), std::string::npos);
}

TEST(AppRules, DeepLinkRegisterAcceptsOnlyTheConfiguredScheme) {
    EXPECT_TRUE(check_deep_link_scheme(cfg(), "zentrove"));
    for (const char* s : {"Zentrove", "http", "zentrove2", ""}) {
        auto r = check_deep_link_scheme(cfg(), s);
        ASSERT_FALSE(r) << s;
        EXPECT_EQ(r.error().message, fmt::format("The scheme {} is not configured for deep links", s));
    }
}

class AssetScope : public home_fixture {};
