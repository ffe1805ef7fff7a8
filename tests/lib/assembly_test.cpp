/*
 * Checks what lib::assemble() hands to the shell, what the embedded page table holds and how a
 * second start is traced. The services are compared by name and order, then by whether they bring
 * a page script. The table is followed from the page to the script it loads and from that script
 * to its hash. The trace cases pair an argument list with the exact line expected.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "lib/embedded_interface.hpp"
#include "lib/run.hpp"
#include "lib/setup.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/services/net/test_hooks.hpp"

using namespace zt;

namespace {

TEST(assembly, services_register_in_the_fixed_order) {
    auto a = lib::assemble();
    std::vector<std::string> names;
    for (const auto& p : a.services) names.push_back(p->name());
    // Comparing whole vectors makes a service that is added, dropped or moved fail here, so a
    // deliberate change of order has to change this list too.
    EXPECT_EQ(names, (std::vector<std::string>{"clipboard-manager", "log", "upload", "zentrove", "edge-to-edge",
                                               "updater", "single-instance", "deep-link", "os", "dialog", "fs",
                                               "opener", "http"}));
    EXPECT_TRUE(a.commands);
    EXPECT_TRUE(a.setup_hook);
}

TEST(assembly, dialog_and_opener_bring_their_page_scripts) {
    auto a = lib::assemble();
    for (const auto& p : a.services) {
        // The HTTP service marks a test build's page as one (nothing in a release).
        const bool scripted = p->name() == "dialog" || p->name() == "opener" ||
                              (p->name() == "http" && shell::net::test_hooks_enabled());
        // The comparison works both ways: a service outside the list that gains a script fails
        // just as a listed one that loses it.
        EXPECT_EQ(!p->page_script().empty(), scripted) << p->name();
    }
    for (const auto& p : a.services) {
        if (p->name() == "dialog") {
            EXPECT_NE(p->page_script().find("plugin:dialog|confirm"), std::string::npos);
            EXPECT_NE(p->page_script().find("plugin:dialog|message"), std::string::npos);
        }
        if (p->name() == "opener") {
            EXPECT_NE(p->page_script().find("plugin:opener|open_url"), std::string::npos);
        }
    }
}

TEST(embedded_interface, table_matches_its_count) {
    auto assets = lib::embedded_interface();
    EXPECT_EQ(assets.files.size(), lib::embedded_interface_file_count());
    // A build without an embedded page passes with zero files and a zero count; the checks below
    // need the page.
    if (!assets.files.empty()) {
        ASSERT_TRUE(assets.files.contains("/index.html"));
        auto html = shell::asset_bytes(assets, "/index.html");
        ASSERT_TRUE(html);
        EXPECT_NE(html->find("<html"), std::string::npos);
        // The policy of the page names the script it loads by its hash.
        const auto src_at = html->find("src=\"/assets/");
        ASSERT_NE(src_at, std::string::npos);
        // src_at stands on the attribute name and src=" is five characters long, so the key starts
        // at the slash of /assets/, the form the table uses for its keys.
        const auto key = html->substr(src_at + 5, html->find('"', src_at + 5) - src_at - 5);
        auto script = shell::asset_bytes(assets, key);
        ASSERT_TRUE(script) << key;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_Digest(script->data(), script->size(), digest, &len, EVP_sha256(), nullptr);
        // Base64 turns the 32 digest bytes into 4 * 11 = 44 characters, and EVP_EncodeBlock adds a
        // NUL, hence 45 bytes. The resize to the returned 44 drops that NUL.
        std::string b64(4 * ((len + 2) / 3) + 1, '\0');
        b64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len))));
        // Equality with a one-element list also fails when a second global hash turns up.
        EXPECT_EQ(assets.global_hashes, std::vector<std::string>{"'sha256-" + b64 + "'"});
    }
}

struct trace_case {
    std::vector<std::string> args;
    std::string line;
};

class second_instance_trace : public ::testing::TestWithParam<trace_case> {};

TEST_P(second_instance_trace, never_prints_query_strings) {
    EXPECT_EQ(lib::second_instance_trace(GetParam().args), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    table, second_instance_trace,
    ::testing::Values(
        trace_case{{"/usr/bin/zentrove"},
                   "a new app instance was opened with [\"/usr/bin/zentrove\"] and the deep link event was already triggered"},
        trace_case{{"/usr/bin/zentrove", "zentrove://login?token=secret"},
                   "a new app instance was opened with [\"/usr/bin/zentrove\", \"zentrove://login?…\"] and the deep link "
                   "event was already triggered"},
        trace_case{{"/z", "zentrove://x#access_token=s", "a\"b"},
                   "a new app instance was opened with [\"/z\", \"zentrove://x#…\", \"a\\\"b\"] and the deep link event "
                   "was already triggered"}));

}  // namespace
