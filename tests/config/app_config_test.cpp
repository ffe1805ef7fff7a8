/*
 * Pins the built-in configuration: identity, window, plugin settings, icon and update key. The
 * values are compared with literals, so a deliberate change to the configuration has to be made
 * here too. Most tests read one shared configuration object; the key test goes further and takes
 * the encoded public key apart layer by layer, each size being asserted before the offsets that
 * depend on it are used.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sodium.h>

#include "config/app_config.hpp"
#include "config/window_icon.hpp"

using namespace zt::config;

namespace {

// Built on the first call and then shared by the tests, which is why it is handed out as const.
const app_config& cfg() {
    static const app_config c = app_configuration();
    return c;
}

// Decodes standard, padded base64, or returns nullopt. The buffer is as long as the input, which
// is more than enough since four characters give three bytes; it is then cut to the real length.
auto base64_decode(const std::string& s) -> std::optional<std::string> {
    std::string out(s.size(), '\0');
    size_t len = 0;
    // With no characters to ignore and no end pointer, a line break or anything left over after
    // the data makes the call fail.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), s.data(), s.size(), nullptr, &len,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

}  // namespace

TEST(AppConfig, IdentityAndBuildSettings) {
    const auto& c = cfg();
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

    const auto pkg = app_package();
    EXPECT_EQ(pkg.name, "Zentrove");
    EXPECT_EQ(pkg.short_name, "Zentrove");
    EXPECT_EQ(pkg.authors, "Halvern");
    EXPECT_EQ(pkg.version, (semver{1, 11, 2}));
    EXPECT_EQ(pkg.version.to_string(), "1.11.2");
    EXPECT_EQ(pkg.description.size(), 191u);
    EXPECT_NE(pkg.description.find("Zentrove"), std::string::npos);
    const auto& icon = compiled_window_icon();
    // 32 x 32 pixels of 4 bytes each, the fourth being alpha.
    EXPECT_EQ(icon.size(), 4096u);
    EXPECT_EQ(icon[3], 0);  // corner is transparent
    // Row 16, column 16: (16 * 32 + 16) * 4 + 3 = 2115, the alpha byte of a pixel near the middle.
    EXPECT_EQ(icon[(16 * 32 + 16) * 4 + 3], 0xff);
}

TEST(AppConfig, SemverParsing) {
    EXPECT_EQ(parse_semver("0.0.1"), (semver{0, 0, 1}));
    // Exactly three numbers are accepted: too few or too many parts, a leading zero, a suffix and
    // a leading space are all refused.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "1.02.3", "a.b.c", "1.2.3-beta", " 1.2.3"})
        EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(AppConfig, MainWindow) {
    ASSERT_EQ(cfg().windows.size(), 1u);
    auto j = to_json(cfg().windows[0]);
    ASSERT_EQ(j.size(), 57u);
    const window_config defaults;
    auto d = to_json(defaults);
    std::vector<std::string> changed;
    // Lists the keys whose value differs from a default window, in the order of the JSON, so both
    // a new deviation and a lost one fail the test.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (d[it.key()] != it.value()) changed.push_back(it.key());
    EXPECT_EQ(changed, (std::vector<std::string>{"dragDropEnabled", "width", "height", "title", "zoomHotkeysEnabled",
                                                 "disableInputAccessoryView"}));
    // The JSON must keep its keys in insertion order; sorted by name, "closable" would come before
    // "label".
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
    const auto& s = cfg().plugin_settings;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_TRUE(s.contains("updater") && s.contains("deep-link") && s.contains("fs"));
    const auto& up = s.at("updater");
    EXPECT_EQ(up.begin().key(), "endpoints");
    ASSERT_EQ(up["endpoints"].size(), 1u);
    std::string endpoint = up["endpoints"][0];
    EXPECT_TRUE(endpoint.starts_with("https://"));
    EXPECT_TRUE(endpoint.ends_with("/releases/latest/download/latest.json"));
    // Comparing the dumped text also fixes the key order and rules out extra keys.
    EXPECT_EQ(s.at("deep-link").dump(), R"({"desktop":{"schemes":["zentrove"]},"mobile":[{"appLink":false,"scheme":["zentrove"]}]})");
    EXPECT_EQ(s.at("fs").dump(), R"({"requireLiteralLeadingDot":false})");
}

TEST(AppConfig, UpdaterKeyIsAWellFormedEd25519Record) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    ASSERT_GE(sodium_init(), 0);
    std::string pubkey = cfg().plugin_settings.at("updater")["pubkey"];
    ASSERT_EQ(pubkey.size(), 152u);
    auto text = base64_decode(pubkey);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->size(), 114u);
    auto nl = text->find('\n');
    // The text is two lines of 56 characters, each with its line break: 57 + 57 = 114.
    ASSERT_EQ(nl, 56u);
    ASSERT_EQ(text->back(), '\n');
    std::string comment = text->substr(0, nl), line = text->substr(nl + 1, 56);
    EXPECT_EQ(text->size(), nl + 1 + 56 + 1);
    EXPECT_TRUE(comment.starts_with("untrusted comment: "));
    auto record = base64_decode(line);
    ASSERT_TRUE(record);
    // 56 base64 characters give 42 bytes: a 2-byte tag, an 8-byte id and a 32-byte key.
    ASSERT_EQ(record->size(), 42u);
    EXPECT_EQ(record->substr(0, 2), "Ed");
    uint64_t id = 0;
    // The id is stored with its lowest byte first, so the loop starts at the last one. Bytes 01 02
    // 03 04 05 06 07 08 become 0x0807060504030201.
    for (int i = 7; i >= 0; --i) id = (id << 8) | static_cast<unsigned char>((*record)[2 + i]);
    // The comment line ends in the same id as 16 upper-case hex digits, padded with zeros.
    EXPECT_EQ(comment.substr(56 - 16), fmt::format("{:016X}", id));
    // The key starts after tag and id, at 2 + 8 = 10.
    EXPECT_EQ(crypto_core_ed25519_is_valid_point(reinterpret_cast<const unsigned char*>(record->data() + 10)), 1);
}
