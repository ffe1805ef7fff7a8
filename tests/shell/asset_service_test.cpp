/*
 * Follows a requested path to its response: resolve_asset_key picks a key of the embedded table,
 * and serve_asset unpacks that entry and adds its type and, for pages, a content security policy.
 * make_context builds the small table that several tests use, and directive picks one directive
 * out of a policy string so it can be compared alone. The asset_protocol test needs no table: it
 * has serve_local_file read real files from a temporary folder and checks which paths are refused.
 */
#include <gtest/gtest.h>

#include "common/ascii.hpp"
#include "shell/app_context.hpp"
#include "shell/asset_service.hpp"
#include "shell/embedded_assets.hpp"
#include "tests/common/temp_home.hpp"

#include <fstream>

#include <fmt/format.h>

namespace shell_test {
/// encodeURIComponent for paths.
inline auto encode(const std::string& s) -> std::string {
    std::string out;
    // The bytes are taken as unsigned because std::isalnum is undefined for negative values, which
    // a plain char may hold in UTF-8 text. A slash is escaped too, so "/a b" becomes "%2Fa%20b"
    // and a whole path travels as one segment.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}
}  // namespace shell_test

using namespace zt;

namespace {

using zt::testing::temp_env;

// Bodies are compressed here because the table holds brotli streams. The global hash is meant for
// every page's policy and the ABOUTHASH one for /about.html alone, so a test can tell whether a
// hash reached the wrong page.
auto make_context() -> shell::app_context {
    config::embedded_assets a;
    for (const auto& [key, body] : std::vector<std::pair<std::string, std::string>>{
             {"/index.html", "<html>shell</html>"},
             {"/assets/style-k43DwFI2.css", "body{color:red}"},
             {"/assets/index-Cw1FuPAM.js", "console.log(1)"},
             {"/about.html", "<html>about</html>"},
             {"/docs/index.html", "<html>docs</html>"},
             {"/with space.txt", "spaced"},
         })
        a.files.emplace(key, shell::brotli_compress(body));
    a.global_hashes = {"'sha256-GLOBALHASH='"};
    a.page_hashes["/index.html"] = {};
    a.page_hashes["/about.html"] = {"'sha256-ABOUTHASH='"};
    return shell::build_app_config(std::move(a));
}

struct lookup_case {
    std::string path;
    std::string key;
};

class asset_lookup : public ::testing::TestWithParam<lookup_case> {};

TEST_P(asset_lookup, resolves_to_key) {
    // Built once and shared by all the cases, which only look keys up in it.
    static const auto ctx = make_context();
    const auto& c = GetParam();
    auto key = shell::resolve_asset_key(ctx.assets, c.path);
    ASSERT_TRUE(key) << c.path;
    EXPECT_EQ(*key, c.key) << c.path;
}

// The cases cover each fall-back: the decoded path itself, the path with ".html" added ("/about"),
// its "index.html" ("/docs"), and last the page shell, so that routes such as "/library" which
// exist only in the interface still load it. A missing script also ends at the shell and not at an
// error.
INSTANTIATE_TEST_SUITE_P(fall_backs, asset_lookup,
                         ::testing::Values(lookup_case{"/", "/index.html"}, lookup_case{"", "/index.html"},
                                           lookup_case{"/index.html", "/index.html"},
                                           lookup_case{"/library", "/index.html"},
                                           lookup_case{"/editor/123-abc", "/index.html"},
                                           lookup_case{"/assets/style-k43DwFI2.css", "/assets/style-k43DwFI2.css"},
                                           lookup_case{"/about", "/about.html"}, lookup_case{"/about/", "/about.html"},
                                           lookup_case{"/docs", "/docs/index.html"},
                                           lookup_case{"/with%20space.txt", "/with space.txt"},
                                           lookup_case{"/assets/missing-x.js", "/index.html"}));

// The policy belongs to pages, so a style sheet must come back with csp unset.
TEST(asset_service, serves_decompressed_style_sheet_without_policy) {
    auto ctx = make_context();
    auto r = shell::serve_asset(ctx, "/assets/style-k43DwFI2.css");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "body{color:red}");
    EXPECT_EQ(r->mime_type, "text/css");
    EXPECT_FALSE(r->csp);
}

TEST(asset_service, route_of_the_interface_gets_the_page_shell_with_policy) {
    auto ctx = make_context();
    auto r = shell::serve_asset(ctx, "/library");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->key, "/index.html");
    EXPECT_EQ(r->body, "<html>shell</html>");
    EXPECT_EQ(r->mime_type, "text/html");
    ASSERT_TRUE(r->csp);
}

// Walks the policy from one semicolon to the next, drops leading spaces and returns what follows
// the name. For "a x; b y" and "b", the first part ends at 3, the search goes on at 4, and " b y"
// gives "y". No value means the directive is absent, which differs from an empty one.
auto directive(const std::string& csp, const std::string& name) -> std::optional<std::string> {
    size_t at = 0;
    // The bound includes size(), the position reached after a trailing semicolon; substr still
    // accepts it and gives an empty part.
    while (at <= csp.size()) {
        size_t end = csp.find(';', at);
        std::string part = csp.substr(at, end == std::string::npos ? std::string::npos : end - at);
        while (!part.empty() && part.front() == ' ') part.erase(0, 1);
        // The space after the name keeps "script-src" from matching a longer name such as
        // "script-src-elem".
        if (part.rfind(name + " ", 0) == 0) return part.substr(name.size() + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return std::nullopt;
}

TEST(asset_service, page_policy_has_global_hash_and_style_src_as_configured) {
    auto ctx = make_context();
    auto r = shell::serve_asset(ctx, "/index.html");
    ASSERT_TRUE(r && r->csp);
    const std::string& csp = *r->csp;
    auto script = directive(csp, "script-src");
    ASSERT_TRUE(script) << csp;
    // script-src is searched for pieces, because hashes are added to its configured sources; the
    // directives below are compared whole.
    EXPECT_NE(script->find("'self' 'unsafe-inline' 'wasm-unsafe-eval' ipc: http://ipc.localhost"), std::string::npos) << *script;
    EXPECT_NE(script->find("'sha256-GLOBALHASH='"), std::string::npos) << *script;
    EXPECT_EQ(script->find("ABOUTHASH"), std::string::npos) << "another page's hash leaked in";
    // The exact match also proves that no hash was added: under CSP a hash in style-src makes
    // browsers ignore 'unsafe-inline', and inline styles would stop working.
    EXPECT_EQ(directive(csp, "style-src"), "'self' 'unsafe-inline' https: http:");
    EXPECT_EQ(directive(csp, "default-src"), "'self' ipc: http://ipc.localhost asset: http://asset.localhost");
    EXPECT_EQ(directive(csp, "img-src"), "* asset: http://asset.localhost data: blob: https: http:");
    EXPECT_EQ(directive(csp, "font-src"), "'self' asset: http://asset.localhost blob: data: https: http:");
    EXPECT_EQ(directive(csp, "media-src"), "'self' asset: http://asset.localhost");
    // Without connect-src the browser applies default-src to connections.
    EXPECT_FALSE(directive(csp, "connect-src"));
}

// The endpoint has to appear in default-src, since that is the directive that governs connections
// while connect-src is absent. Adding a connect-src with the endpoint alone would shut out the
// other sources listed there.
TEST(asset_service, pages_admit_the_loopback_endpoint_they_are_given) {
    auto ctx = make_context();
    auto r = shell::serve_asset(ctx, "/index.html", {"http://127.0.0.1:40123"});
    ASSERT_TRUE(r && r->csp);
    EXPECT_EQ(directive(*r->csp, "default-src"),
              "'self' ipc: http://ipc.localhost asset: http://asset.localhost http://127.0.0.1:40123");
    EXPECT_FALSE(directive(*r->csp, "connect-src"));
}

TEST(asset_service, page_hashes_go_to_their_own_page) {
    auto ctx = make_context();
    auto r = shell::serve_asset(ctx, "/about");
    ASSERT_TRUE(r && r->csp);
    auto script = directive(*r->csp, "script-src");
    ASSERT_TRUE(script);
    EXPECT_NE(script->find("'sha256-ABOUTHASH='"), std::string::npos);
    EXPECT_NE(script->find("'sha256-GLOBALHASH='"), std::string::npos);
}

// With no entries even the last fall-back, /index.html, is missing, so the caller gets not_found
// and not an empty page.
TEST(asset_service, empty_table_fails_instead_of_serving_nothing) {
    auto ctx = shell::build_app_config(config::embedded_assets{});
    auto r = shell::serve_asset(ctx, "/index.html");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, error_kind::not_found);
}

TEST(asset_service, damaged_stream_is_an_error) {
    config::embedded_assets a;
    // Stored without brotli_compress. The length counts each escape as one byte: 2 + 11 = 13.
    a.files.emplace("/index.html", std::string("\xff\xfe not brotli", 13));
    auto ctx = shell::build_app_config(std::move(a));
    EXPECT_FALSE(shell::serve_asset(ctx, "/"));
}

TEST(asset_service, mime_types_by_extension) {
    EXPECT_EQ(shell::mime_type_for("/a/b.JS"), "text/javascript");
    EXPECT_EQ(shell::mime_type_for("/f.woff2"), "font/woff2");
    EXPECT_EQ(shell::mime_type_for("/i.png"), "image/png");
    EXPECT_EQ(shell::mime_type_for("/x.unknown"), "application/octet-stream");
}

// An escape needs two hex digits. "%zz" has none and "%4" ends too early, so both stay as written,
// as does a lone percent sign.
TEST(asset_service, percent_decoding_keeps_malformed_escapes) {
    EXPECT_EQ(zt::ascii::percent_decode("a%2Fb%20c"), "a/b c");
    EXPECT_EQ(zt::ascii::percent_decode("100%"), "100%");
    EXPECT_EQ(zt::ascii::percent_decode("%zz%4"), "%zz%4");
}

}  // namespace

namespace {

// Two folders are in scope here: the chosen data folder passed as the last argument, and the
// application's own folder under the temporary data directory.
TEST(asset_protocol, serves_files_inside_the_scope_and_refuses_the_rest) {
    temp_env env;
    const auto data = env.root / "chosen";
    std::filesystem::create_directories(data / "images" / "m1");
    std::ofstream(data / "images" / "m1" / "p.png") << "PNGDATA";
    std::filesystem::create_directories(env.root / "data" / "com.halvern.zentrove" / "images");
    std::ofstream(env.root / "data" / "com.halvern.zentrove" / "images" / "a.png") << "APPDATA";
    std::ofstream(env.root / "secret.txt") << "nope";
    // The link's own path lies inside the scope but its target does not, so a check of the path
    // text alone would let it through.
    std::filesystem::create_symlink(env.root / "secret.txt", data / "images" / "link.png");
    auto ctx = shell::build_app_config({});

    auto ok = shell::serve_local_file(ctx, "/" + shell_test::encode((data / "images/m1/p.png").string()), data.string());
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(ok->body, "PNGDATA");
    EXPECT_EQ(ok->mime_type, "image/png");
    auto app = shell::serve_local_file(
        ctx, "/" + shell_test::encode((env.root / "data/com.halvern.zentrove/images/a.png").string()), data.string());
    ASSERT_TRUE(app);
    EXPECT_EQ(app->body, "APPDATA");

    // The first three paths lead to a file that exists, so their failure comes from the scope and
    // not from absence. The second climbs out with "..", the third goes through the link, and the
    // last is not absolute.
    for (const auto& bad : {(env.root / "secret.txt").string(), (data / "../secret.txt").string(),
                            (data / "images/link.png").string(), std::string("relative/p.png")}) {
        auto r = shell::serve_local_file(ctx, "/" + shell_test::encode(bad), data.string());
        EXPECT_FALSE(r) << bad;
    }
    // Inside the scope, an absent file is reported as not_found, so a page can tell what went
    // wrong.
    auto missing = shell::serve_local_file(ctx, "/" + shell_test::encode((data / "images/none.png").string()), data.string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, error_kind::not_found);
}

}  // namespace
