/*
 * Checks what build_app_config makes of an embedded asset table, and how asset_bytes unpacks the
 * brotli streams in it. ctx() builds one context on first use and both tests read it, so it is
 * handed out as const. The second test also fills a table of its own with damaged streams, to show
 * that a bad stream gives no value instead of partial text.
 */
#include <gtest/gtest.h>

#include "shell/app_context.hpp"
#include "shell/embedded_assets.hpp"

using namespace zt::config;
using namespace zt::shell;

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

}  // namespace

TEST(AppContext, HoldsTheCompiledInConfigurationRulesAndIcon) {
    EXPECT_EQ(ctx().config.identifier, "com.halvern.zentrove");
    ASSERT_EQ(ctx().config.windows.size(), 1u);
    EXPECT_EQ(ctx().package.name, "Zentrove");
    EXPECT_EQ(ctx().package.version, (semver{1, 11, 2}));
    ASSERT_NE(ctx().icon, nullptr);
    EXPECT_EQ(ctx().icon->size(), 4096u);
    EXPECT_EQ((*ctx().icon)[3], 0);  // corner is transparent
    // 4096 bytes are 32 * 32 pixels of 4 bytes. Index (16 * 32 + 16) * 4 + 3 = 2115 is the last
    // byte of the pixel at row 16, column 16, near the middle.
    EXPECT_EQ((*ctx().icon)[(16 * 32 + 16) * 4 + 3], 0xff);
    EXPECT_EQ(ctx().access.manifests().size(), 22u);
}

TEST(EmbeddedAssets, DecompressEachTime) {
    EXPECT_EQ(asset_bytes(ctx().assets, "/index.html"), "<!doctype html><title>Zentrove</title>");
    EXPECT_EQ(asset_bytes(ctx().assets, "/index.html"), "<!doctype html><title>Zentrove</title>");
    EXPECT_FALSE(asset_bytes(ctx().assets, "/missing.js"));
    // Keys match exactly, so a path without its leading slash finds nothing.
    EXPECT_FALSE(asset_bytes(ctx().assets, "index.html"));
    EXPECT_EQ(ctx().assets.global_hashes, std::vector<std::string>{"'sha256-abc'"});

    embedded_assets a;
    std::string big(300000, 'x');
    for (size_t i = 0; i < big.size(); i += 7) big[i] = char('a' + i % 26);
    a.files["/big.js"] = brotli_compress(big);
    a.files["/empty.txt"] = brotli_compress("");
    std::string damaged(a.files["/big.js"].bytes());
    a.files["/cut.js"] = damaged.substr(0, damaged.size() / 2);
    // The stream itself is whole here; the extra bytes after its end are what must make it fail.
    a.files["/trailing.js"] = damaged + "junk";
    a.files["/garbage.js"] = std::string("not brotli at all");
    EXPECT_EQ(asset_bytes(a, "/big.js"), big);
    EXPECT_EQ(asset_bytes(a, "/empty.txt"), "");
    EXPECT_FALSE(asset_bytes(a, "/cut.js"));
    EXPECT_FALSE(asset_bytes(a, "/trailing.js"));
    EXPECT_FALSE(asset_bytes(a, "/garbage.js"));
}
