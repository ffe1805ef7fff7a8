#include <gtest/gtest.h>

#include <fmt/format.h>

#include "shell/access/access.hpp"
#include "shell/access/app_rules.hpp"

using namespace zt::config;
using namespace zt::shell;

namespace {

const access_rules& rules() {
    static const access_rules r = build_access_rules();
    return r;
}

auto local_call(std::string plugin, std::string command) -> call_request {
    return {std::move(plugin), std::move(command), "main", "main", std::string(interface_origin), true};
}

auto from_page(std::string name, std::string window, std::string origin, bool app) -> call_request {
    auto parts = split_command_key(name).value();
    return {parts.plugin, parts.rest, std::move(window), std::move(window), std::move(origin), app};
}

}  // namespace

TEST(Decide, AdmissionTable) {
    struct row {
        const char* name;
        const char* window;
        const char* origin;
        bool admitted;
    };
    const std::string app(interface_origin);
    const row table[] = {
        {"plugin:window|show", "main", app.c_str(), true},
        {"plugin:window|show", "main", "https://evil.example/", false},
        {"plugin:window|hide", "main", app.c_str(), false},
        {"plugin:window|close", "main", app.c_str(), false},
        {"plugin:window|maximize", "main", app.c_str(), false},
        {"plugin:window|set_focus", "main", app.c_str(), true},
        {"plugin:image|size", "main", app.c_str(), true},
        {"plugin:fs|size", "main", app.c_str(), false},
        {"plugin:fs|read_file", "main", app.c_str(), true},
        {"plugin:fs|read_file", "other", app.c_str(), false},
        {"plugin:fs|read_file", "Main", app.c_str(), false},
        {"plugin:FS|read_file", "main", app.c_str(), false},
        {"plugin:fs|READ_FILE", "main", app.c_str(), false},
        {"plugin:fs|scope-app-recursive", "main", app.c_str(), true},
        {"plugin:fs|scope-app-index", "main", app.c_str(), true},
        {"plugin:fs|read_file|more", "main", app.c_str(), false},
        {"plugin:edge-to-edge|enable", "main", app.c_str(), false},
        {"plugin:edge-to-edge|get_safe_area_insets", "main", app.c_str(), false},
        {"plugin:edge-to-edge|ping", "main", app.c_str(), false},
        {"plugin:zentrove|open", "main", app.c_str(), true},
        {"plugin:zentrove|open", "main", "http://localhost:5174", false},
        {"plugin:clipboard-manager|read_text", "main", app.c_str(), true},
        {"plugin:clipboard-manager|read_image", "main", app.c_str(), false},
        {"plugin:os|hostname", "main", app.c_str(), false},
        {"plugin:webview|create_webview", "main", app.c_str(), false},
        {"plugin:webview|print", "main", app.c_str(), false},
        {"plugin:resources|close", "main", app.c_str(), true},
        {"plugin:core|default", "main", app.c_str(), false},
        {"plugin:deep-link|register", "main", app.c_str(), true},
        {"plugin:deep-link|unregister", "main", app.c_str(), false},
        {"plugin:app|shell_version", "main", app.c_str(), true},
        {"plugin:app|app_hide", "main", app.c_str(), false},
    };
    for (const auto& r : table) {
        auto req = from_page(r.name, r.window, r.origin, r.origin == app);
        auto g = decide(rules(), req);
        EXPECT_EQ(g.has_value(), r.admitted) << r.name << " from " << r.window << " at " << r.origin;
        if (!g) {
            EXPECT_EQ(g.error().message, fmt::format("Command {} not allowed by ACL", r.name));
        }
    }
}

TEST(Decide, RefusalNamesTheKeyAsSent) {
    auto g = decide(rules(), local_call("edge-to-edge", "hide_keyboard"));
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().message, "Command plugin:edge-to-edge|hide_keyboard not allowed by ACL");
    EXPECT_EQ(g.error().kind, zt::error_kind::denied);
}

TEST(Decide, AdmittedCallCarriesItsEntriesAndScopes) {
    auto read = decide(rules(), local_call("fs", "read_file"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->key, "plugin:fs|read_file");
    EXPECT_EQ(read->plugin, "fs");
    EXPECT_EQ(read->command, "read_file");
    EXPECT_EQ(read->entries.size(), 2u);
    EXPECT_TRUE(read->command_scopes.empty());
    EXPECT_TRUE(read->command_scope_values().allow.empty());
    EXPECT_EQ(read->global_scope_values().allow.size(), 4u);

    auto fetch = decide(rules(), local_call("http", "fetch"));
    ASSERT_TRUE(fetch);
    EXPECT_EQ(fetch->command_scope_values().allow.size(), 3u);
    EXPECT_TRUE(fetch->global_scope_values().allow.empty());
    EXPECT_FALSE(fetch->global_scope);

    auto open_path = decide(rules(), local_call("opener", "open_path"));
    ASSERT_TRUE(open_path);
    EXPECT_EQ(open_path->command_scope_values().allow.size(), 4u);
    EXPECT_EQ(open_path->global_scope_values().allow.size(), 4u);

    auto open_url = decide(rules(), local_call("opener", "open_url"));
    ASSERT_TRUE(open_url);
    EXPECT_TRUE(open_url->command_scope_values().allow.empty());
    EXPECT_EQ(open_url->global_scope_values().allow.at(0), (scope_value{{"url", "mailto:*"}}));

    auto show = decide(rules(), local_call("window", "show"));
    ASSERT_TRUE(show);
    EXPECT_FALSE(show->global_scope);

    // Converted scopes are shared between calls.
    auto again = decide(rules(), local_call("http", "fetch"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->command_scopes.at(0).get(), fetch->command_scopes.at(0).get());
}

TEST(Decide, DeniedAndRemoteEntries) {
    granted_capability c;
    granted_command local{{call_origin::kind::local, {}}, {"main"}, {}, {}};
    granted_command remote{{call_origin::kind::remote, "https://*.example.org"}, {"main"}, {}, {}};
    granted_command by_webview{{call_origin::kind::local, {}}, {}, {"pane-*"}, {}};
    c.allowed["plugin:x|a"] = {local};
    c.allowed["plugin:x|b"] = {remote};
    c.allowed["plugin:x|c"] = {by_webview};
    c.allowed["plugin:x|d"] = {local};
    c.denied["plugin:x|d"] = {local};
    access_rules r({}, c);
    auto call = [&](const char* cmd, const char* window, const char* webview, const char* origin, bool app) {
        return r.decide(call_request{"x", cmd, window, webview, origin, app}).has_value();
    };
    EXPECT_TRUE(call("a", "main", "main", "zentrove-app://localhost", true));
    EXPECT_FALSE(call("a", "main", "main", "https://a.example.org/p", false));
    EXPECT_TRUE(call("b", "main", "main", "https://a.example.org/p", false));
    EXPECT_FALSE(call("b", "main", "main", "https://example.com/p", false));
    EXPECT_FALSE(call("b", "main", "main", "zentrove-app://localhost", true));
    EXPECT_TRUE(call("c", "other", "pane-1", "zentrove-app://localhost", true));
    EXPECT_FALSE(call("c", "main", "main", "zentrove-app://localhost", true));
    EXPECT_FALSE(call("d", "main", "main", "zentrove-app://localhost", true));
}

TEST(Decide, ScopeThatCannotBeConvertedFailsTheCall) {
    granted_capability c;
    c.allowed["plugin:fs|read_file"] = {{{call_origin::kind::local, {}}, {"main"}, {}, 1}};
    c.command_scopes[1] = granted_scope{{scope_value{{"path", "$NOWHERE/**"}}}, {}};
    access_rules r({}, c);
    auto g = r.decide(call_request{"fs", "read_file", "main", "main", "zentrove-app://localhost", true});
    ASSERT_FALSE(g);
    EXPECT_NE(g.error().message.find("$NOWHERE"), std::string::npos);
}

TEST(AppOrigin, OnlyTheInterfaceAndTheDevServerInDevBuilds) {
    struct row {
        const char* origin;
        bool release, dev;
    };
    const row table[] = {
        {"zentrove-app://localhost", true, true},
        {"zentrove-app://localhost/index.html", true, true},
        {"ZENTROVE-APP://LOCALHOST", true, true},
        {"zentrove-app://localhost:1", false, false},
        {"zentrove-app://localhost.evil", false, false},
        {"zentrove-app://evil", false, false},
        {"http://localhost:5174", false, true},
        {"http://localhost:5174/", false, true},
        {"http://localhost:5175", false, false},
        {"http://localhost", false, false},
        {"https://localhost:5174", false, false},
        {"http://localhost:5174@evil.com", false, false},
        {"zentrove://localhost", false, false},
        {"asset://localhost", false, false},
        {"", false, false},
        {"null", false, false},
    };
    for (const auto& r : table) {
        EXPECT_EQ(is_app_origin(r.origin, false), r.release) << r.origin;
        EXPECT_EQ(is_app_origin(r.origin, true), r.dev) << r.origin;
    }
}
