#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include <sodium.h>

#include "config/app_config.hpp"
#include "home_fixture.hpp"

using namespace zt::config;
namespace fs = std::filesystem;

namespace {

const app_context& ctx() {
    static const app_context c = [] {
        embedded_assets a;
        a.files["/index.html"] = brotli_compress("<!doctype html><title>Zentrove</title>");
        a.global_hashes = {"'sha256-abc'"};
        return build_app_config(std::move(a));
    }();
    return c;
}

auto base64_decode(const std::string& s) -> std::optional<std::string> {
    std::string out(s.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), s.data(), s.size(), nullptr, &len,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

}  // namespace

TEST(AppConfig, IdentityAndBuildSettings) {
    const auto& c = ctx().config;
    EXPECT_EQ(c.display_name, "Zentrove");
    EXPECT_EQ(c.version, "1.11.2");
    EXPECT_EQ(c.identifier, "com.halvern.zentrove");
    EXPECT_FALSE(c.freeze_prototypes);
    EXPECT_FALSE(c.tray_icon);
    ASSERT_TRUE(c.dev_server_url);
    EXPECT_EQ(c.dev_server_url->scheme, "http");
    EXPECT_EQ(c.dev_server_url->host, "localhost");
    EXPECT_EQ(c.dev_server_url->port, 5174);
    EXPECT_EQ(c.dev_server_url->path, "/");
    EXPECT_EQ(c.interface_source_dir, "../dist");
    EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                         "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_FALSE(c.global_script_api || c.private_platform_api || c.toolkit_app_id);

    const auto& pkg = ctx().package;
    EXPECT_EQ(pkg.name, "Zentrove");
    EXPECT_EQ(pkg.short_name, "Zentrove");
    EXPECT_EQ(pkg.authors, "Halvern");
    EXPECT_EQ(pkg.version, (semver{1, 11, 2}));
    EXPECT_EQ(pkg.version.to_string(), "1.11.2");
    EXPECT_EQ(pkg.description.size(), 191u);
    EXPECT_NE(pkg.description.find("Zentrove"), std::string::npos);
    ASSERT_NE(ctx().icon, nullptr);
    EXPECT_EQ(ctx().icon->size(), 4096u);
    EXPECT_EQ((*ctx().icon)[3], 0);  // corner is transparent
    EXPECT_EQ((*ctx().icon)[(16 * 32 + 16) * 4 + 3], 0xff);
    EXPECT_EQ(ctx().access.manifests().size(), 22u);
}

TEST(AppConfig, SemverParsing) {
    EXPECT_EQ(parse_semver("0.0.1"), (semver{0, 0, 1}));
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "1.02.3", "a.b.c", "1.2.3-beta", " 1.2.3"})
        EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(AppConfig, MainWindow) {
    ASSERT_EQ(ctx().config.windows.size(), 1u);
    auto j = to_json(ctx().config.windows[0]);
    ASSERT_EQ(j.size(), 57u);
    const window_config defaults;
    auto d = to_json(defaults);
    std::vector<std::string> changed;
    for (auto it = j.begin(); it != j.end(); ++it)
        if (d[it.key()] != it.value()) changed.push_back(it.key());
    EXPECT_EQ(changed, (std::vector<std::string>{"dragDropEnabled", "width", "height", "title", "zoomHotkeysEnabled",
                                                 "disableInputAccessoryView"}));
    EXPECT_EQ(j.begin().key(), "label");
    EXPECT_EQ((--j.end()).key(), "scrollBarStyle");
    EXPECT_EQ(j["label"], "main");
    EXPECT_EQ(j["url"], "index.html");
    EXPECT_EQ(j["title"], "Zentrove");
    EXPECT_EQ(j["width"], 1024.0);
    EXPECT_EQ(j["height"], 768.0);
    EXPECT_EQ(j["dragDropEnabled"], false);
    EXPECT_EQ(j["zoomHotkeysEnabled"], true);
    for (const char* k : {"resizable", "maximizable", "minimizable", "closable", "create", "decorations", "visible"})
        EXPECT_EQ(j[k], true) << k;
    for (const char* k : {"minWidth", "minHeight", "maxWidth", "maxHeight", "x", "y", "theme"})
        EXPECT_TRUE(j[k].is_null()) << k;
    EXPECT_EQ(j["scrollBarStyle"], "default");
}

TEST(AppConfig, PluginSettings) {
    const auto& s = ctx().config.plugin_settings;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_TRUE(s.contains("updater") && s.contains("deep-link") && s.contains("fs"));
    const auto& up = s.at("updater");
    EXPECT_EQ(up.begin().key(), "endpoints");
    ASSERT_EQ(up["endpoints"].size(), 1u);
    std::string endpoint = up["endpoints"][0];
    EXPECT_TRUE(endpoint.starts_with("https://"));
    EXPECT_TRUE(endpoint.ends_with("/releases/latest/download/latest.json"));
    EXPECT_EQ(s.at("deep-link").dump(), R"({"desktop":{"schemes":["zentrove"]},"mobile":[{"appLink":false,"scheme":["zentrove"]}]})");
    EXPECT_EQ(s.at("fs").dump(), R"({"requireLiteralLeadingDot":false})");
    EXPECT_EQ(deep_link_schemes(ctx().config), std::vector<std::string>{"zentrove"});
    EXPECT_FALSE(require_literal_leading_dot(ctx().config));
}

TEST(AppConfig, UpdaterKeyIsAWellFormedEd25519Record) {
    ASSERT_GE(sodium_init(), 0);
    std::string pubkey = ctx().config.plugin_settings.at("updater")["pubkey"];
    ASSERT_EQ(pubkey.size(), 152u);
    auto text = base64_decode(pubkey);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->size(), 114u);
    auto nl = text->find('\n');
    ASSERT_EQ(nl, 56u);
    ASSERT_EQ(text->back(), '\n');
    std::string comment = text->substr(0, nl), line = text->substr(nl + 1, 56);
    EXPECT_EQ(text->size(), nl + 1 + 56 + 1);
    EXPECT_TRUE(comment.starts_with("untrusted comment: "));
    auto record = base64_decode(line);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 42u);
    EXPECT_EQ(record->substr(0, 2), "Ed");
    uint64_t id = 0;
    for (int i = 7; i >= 0; --i) id = (id << 8) | static_cast<unsigned char>((*record)[2 + i]);
    EXPECT_EQ(comment.substr(56 - 16), fmt::format("{:016X}", id));
    EXPECT_EQ(crypto_core_ed25519_is_valid_point(reinterpret_cast<const unsigned char*>(record->data() + 10)), 1);
}

TEST(AppConfig, ContentSecurityPolicy) {
    const auto& c = ctx().config;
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
        {"script-src", "'self' 'unsafe-inline' ipc: http://ipc.localhost 'sha256-abc' 'nonce-123'"},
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
}

TEST(AppConfig, DeepLinkRegisterAcceptsOnlyTheConfiguredScheme) {
    EXPECT_TRUE(check_deep_link_scheme(ctx().config, "zentrove"));
    for (const char* s : {"Zentrove", "http", "zentrove2", ""}) {
        auto r = check_deep_link_scheme(ctx().config, s);
        ASSERT_FALSE(r) << s;
        EXPECT_EQ(r.error().message, fmt::format("The scheme {} is not configured for deep links", s));
    }
}

TEST(EmbeddedAssets, DecompressEachTime) {
    EXPECT_EQ(asset_bytes(ctx().assets, "/index.html"), "<!doctype html><title>Zentrove</title>");
    EXPECT_EQ(asset_bytes(ctx().assets, "/index.html"), "<!doctype html><title>Zentrove</title>");
    EXPECT_FALSE(asset_bytes(ctx().assets, "/missing.js"));
    EXPECT_FALSE(asset_bytes(ctx().assets, "index.html"));
    EXPECT_EQ(ctx().assets.global_hashes, std::vector<std::string>{"'sha256-abc'"});

    embedded_assets a;
    std::string big(300000, 'x');
    for (size_t i = 0; i < big.size(); i += 7) big[i] = char('a' + i % 26);
    a.files["/big.js"] = brotli_compress(big);
    a.files["/empty.txt"] = brotli_compress("");
    std::string damaged = a.files["/big.js"];
    a.files["/cut.js"] = damaged.substr(0, damaged.size() / 2);
    a.files["/trailing.js"] = damaged + "junk";
    a.files["/garbage.js"] = "not brotli at all";
    EXPECT_EQ(asset_bytes(a, "/big.js"), big);
    EXPECT_EQ(asset_bytes(a, "/empty.txt"), "");
    EXPECT_FALSE(asset_bytes(a, "/cut.js"));
    EXPECT_FALSE(asset_bytes(a, "/trailing.js"));
    EXPECT_FALSE(asset_bytes(a, "/garbage.js"));
}

class AssetScope : public home_fixture {};

TEST_F(AssetScope, DataFolderAndAppDataFolderOnly) {
    const auto& c = ctx().config;
    EXPECT_EQ(std::find(c.asset_scope.begin(), c.asset_scope.end(), "**/**"), c.asset_scope.end());
    const fs::path data = home / "Maps";
    fs::create_directories(data / "img");
    fs::create_directories(home / "outside");
    fs::create_symlink(home / "outside", data / "escape");
    struct row {
        std::string path;
        bool admitted;
    };
    const row table[] = {
        {(data / "img/a.png").string(), true},
        {(app_data / "maps/x/pic.jpg").string(), true},
        {(app_data / ".cache/x").string(), true},
        {(data / "img/../../outside/a.png").string(), false},
        {(data / "escape/a.png").string(), false},
        {(home / ".local/share/other/a.png").string(), false},
        {(home / ".cache/a.png").string(), false},
        {(documents / "a.png").string(), false},
        {"/etc/passwd", false},
        {"relative.png", false},
    };
    for (const auto& r : table) {
        auto res = check_asset_path(c, r.path, data.string());
        EXPECT_EQ(res.has_value(), r.admitted) << r.path;
        if (!res) {
            EXPECT_EQ(res.error().message, "asset protocol not configured to allow the path: " + r.path);
        }
    }
}
