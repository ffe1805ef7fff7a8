/*
 * Checks the early decompression of the files a page needs at start. start_asset_keys picks the
 * scripts and style sheets out of the page, prepare_start_assets has a worker decompress them
 * along with the page, and take_start_asset gives each one out a single time through a callback.
 * The prepared files are kept outside the table and shared by the whole process, so prepare comes
 * before take. The callbacks need the main loop to turn, which is why the tests pump it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "shell/embedded_assets.hpp"
#include "shell/start_assets.hpp"
#include "tests/common/main_loop.hpp"

using namespace zt;

using zt::testing::pump_until;

namespace {

// An upper limit on pumping the loop for one answer. The checks after each wait decide whether the
// answer came.
constexpr auto worker_wait = std::chrono::seconds(5);

}  // namespace

TEST(StartAssets, NamesTheScriptsAndStyleSheetsOfThePage) {
    const std::string page = R"(<head><script type="module" crossorigin src="/assets/index-a1.js"></script>
<link rel="stylesheet" crossorigin href="/assets/index-b2.css"><link rel="icon" href="/zentrove.svg">
<LINK rel="modulepreload" HREF="/assets/vendor-c3.js"><script src="https://elsewhere/x.js"></script>
<img src="/assets/icon.png"></head>)";
    // Keys keep the order of the page, and tag and attribute names match in capitals too. The
    // icon, the image and the script on another host are left out.
    EXPECT_EQ(shell::start_asset_keys(page),
              (std::vector<std::string>{"/assets/index-a1.js", "/assets/index-b2.css", "/assets/vendor-c3.js"}));
    EXPECT_TRUE(shell::start_asset_keys("<html></html>").empty());
}

TEST(StartAssets, HandsEachStartFileOutOnceWithItsBytes) {
    config::embedded_assets assets;
    const std::string page = R"(<script type="module" src="/assets/app.js"></script><link rel="stylesheet" href="/assets/app.css">)"
                             R"(<script src="/assets/missing.js"></script>)";
    // The table holds compressed bytes. It lacks missing.js, which the page names, and holds
    // later.js, which the page does not name: the two cases refused at the end.
    assets.files.emplace("/index.html", shell::brotli_compress(page));
    assets.files.emplace("/assets/app.js", shell::brotli_compress("console.log(1)"));
    assets.files.emplace("/assets/app.css", shell::brotli_compress("body{}"));
    assets.files.emplace("/assets/later.js", shell::brotli_compress("later"));
    shell::prepare_start_assets(assets);

    // Asked for at once: the answer waits for the worker.
    std::optional<std::optional<std::string>> shell_page;
    // In shell_page the outer optional says whether the callback ran, the inner one whether it
    // brought any bytes. A true result only promises that the callback will be called.
    ASSERT_TRUE(shell::take_start_asset("/index.html", [&](std::optional<std::string> b) { shell_page = std::move(b); }));
    pump_until([&] { return shell_page.has_value(); }, worker_wait);
    ASSERT_TRUE(shell_page && *shell_page);
    EXPECT_EQ(**shell_page, page);

    // Each file is answered once, ready or on its way; then never again (a reload decompresses anew).
    for (const auto& [key, body] : std::vector<std::pair<std::string, std::string>>{{"/assets/app.js", "console.log(1)"},
                                                                                     {"/assets/app.css", "body{}"}}) {
        std::optional<std::string> got;
        ASSERT_TRUE(shell::take_start_asset(key, [&](std::optional<std::string> b) { got = std::move(b); })) << key;
        pump_until([&] { return got.has_value(); }, worker_wait);
        EXPECT_EQ(got, body) << key;
        // A refusal returns false and must leave the callback alone, because the caller then
        // serves the file itself. A call here would fail the test.
        EXPECT_FALSE(shell::take_start_asset(key, [](std::optional<std::string>) { ADD_FAILURE(); })) << key;
    }
    // Files the page does not name, or the table lacks, are left to the ordinary path.
    EXPECT_FALSE(shell::take_start_asset("/assets/later.js", [](std::optional<std::string>) { ADD_FAILURE(); }));
    EXPECT_FALSE(shell::take_start_asset("/assets/missing.js", [](std::optional<std::string>) { ADD_FAILURE(); }));
    // The page was already taken above, so it follows the same rule of one answer as the files it
    // names.
    EXPECT_FALSE(shell::take_start_asset("/index.html", [](std::optional<std::string>) { ADD_FAILURE(); }));
}

TEST(StartAssets, KeepsWorkingWhenTheTableGoesFirst) {
    // The application may quit, freeing its table, while the worker still decompresses.
    const std::string page = R"(<script type="module" src="/assets/gone.js"></script>)";
    {
        config::embedded_assets assets;
        assets.files.emplace("/index.html", shell::brotli_compress(page));
        assets.files.emplace("/assets/gone.js", shell::brotli_compress("gone()"));
        // The table ends at the brace below, so the worker must not depend on it after this call
        // returns. This call also makes "/index.html" available again after an earlier test took
        // it.
        shell::prepare_start_assets(assets);
    }
    std::optional<std::optional<std::string>> shell_page;
    ASSERT_TRUE(shell::take_start_asset("/index.html", [&](std::optional<std::string> b) { shell_page = std::move(b); }));
    pump_until([&] { return shell_page.has_value(); }, worker_wait);
    ASSERT_TRUE(shell_page && *shell_page);
    EXPECT_EQ(**shell_page, page);
    std::optional<std::string> script;
    ASSERT_TRUE(shell::take_start_asset("/assets/gone.js", [&](std::optional<std::string> b) { script = std::move(b); }));
    pump_until([&] { return script.has_value(); }, worker_wait);
    EXPECT_EQ(script, "gone()");
}
