#include <gtest/gtest.h>

#include <set>

#include "shell/access/access.hpp"

using namespace zt::config;
using namespace zt::shell;

namespace {

const granted_capability& cap() {
    static const access_rules rules = build_access_rules();
    return rules.capability();
}

auto keys_of(std::string_view plugin) -> std::vector<std::string> {
    std::vector<std::string> out;
    std::string prefix = "plugin:" + std::string(plugin) + "|";
    for (const auto& [k, _] : cap().allowed)
        if (k.starts_with(prefix)) out.push_back(k.substr(prefix.size()));
    return out;
}

auto json_of(const std::vector<scope_value>& v) { return nlohmann::json(v); }

}  // namespace

TEST(Capability, KeyAndEntryCounts) {
    size_t entries = 0;
    std::set<std::string> doubled;
    for (const auto& [k, list] : cap().allowed) {
        entries += list.size();
        if (list.size() == 2) {
            doubled.insert(k);
            EXPECT_EQ(list[0].origin, list[1].origin);
            EXPECT_EQ(list[0].windows, list[1].windows);
        }
        EXPECT_LE(list.size(), 2u) << k;
        for (const auto& gc : list) {
            EXPECT_EQ(gc.origin.type, call_origin::kind::local);
            EXPECT_EQ(gc.windows, std::vector<std::string>{"main"});
            EXPECT_TRUE(gc.webviews.empty());
        }
    }
    EXPECT_EQ(cap().allowed.size(), 150u);
    EXPECT_EQ(entries, 159u);
    EXPECT_EQ(doubled, (std::set<std::string>{"plugin:deep-link|get_current", "plugin:log|log", "plugin:fs|exists",
                                              "plugin:fs|mkdir", "plugin:fs|read_dir", "plugin:fs|read_file",
                                              "plugin:fs|read_text_file", "plugin:fs|read_text_file_lines",
                                              "plugin:fs|read_text_file_lines_next"}));
    EXPECT_TRUE(cap().denied.empty());
    EXPECT_FALSE(cap().checks_core_commands);
}

TEST(Capability, GrantedCommandsPerPlugin) {
    using v = std::vector<std::string>;
    const std::pair<const char*, v> table[] = {
        {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version", "version"}},
        {"clipboard-manager", {"read_text", "write_text"}},
        {"deep-link", {"get_current", "register"}},
        {"dialog", {"message", "open", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"fs", {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir",
                "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename",
                "scope-app-index", "scope-app-recursive", "seek", "stat", "truncate", "unwatch", "watch", "write",
                "write_file", "write_text_file"}},
        {"http", {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"log", {"log"}},
        {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
        {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
        {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"resources", {"close"}},
        {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                  "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"upload", {"download", "upload"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window", {"available_monitors", "current_monitor", "cursor_position", "destroy", "get_all_windows",
                    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                    "outer_position", "outer_size", "primary_monitor", "scale_factor", "set_focus", "set_fullscreen",
                    "show", "theme", "title", "unminimize"}},
        {"zentrove", {"hide_splash", "open", "request_review"}},
        {"edge-to-edge", {}},
        {"core", {}},
    };
    size_t total = 0, core_total = 0;
    for (const auto& [plugin, commands] : table) {
        EXPECT_EQ(keys_of(plugin), commands) << plugin;
        total += commands.size();
        std::string p = plugin;
        if (p == "app" || p == "event" || p == "image" || p == "menu" || p == "path" || p == "resources" ||
            p == "tray" || p == "webview" || p == "window")
            core_total += commands.size();
    }
    EXPECT_EQ(keys_of("menu").size(), 22u);
    core_total += 22;
    EXPECT_EQ(core_total, 93u);
    EXPECT_EQ(total + 22, 150u);
}

TEST(Capability, ScopeIdsAndScopes) {
    auto id_of = [](const char* key) { return cap().allowed.at(key).at(0).scope_id; };
    EXPECT_EQ(id_of("plugin:http|fetch"), 1u);
    EXPECT_EQ(id_of("plugin:http|fetch_cancel"), 2u);
    EXPECT_EQ(id_of("plugin:http|fetch_read_body"), 3u);
    EXPECT_EQ(id_of("plugin:http|fetch_send"), 4u);
    EXPECT_EQ(id_of("plugin:opener|open_path"), 5u);
    size_t with_id = 0;
    for (const auto& [k, list] : cap().allowed)
        for (const auto& gc : list) with_id += gc.scope_id ? 1 : 0;
    EXPECT_EQ(with_id, 5u);

    ASSERT_EQ(cap().command_scopes.size(), 5u);
    const auto urls = nlohmann::json::parse(R"([{"url":"https://*"},{"url":"http://127.0.0.1:*"},{"url":"http://localhost:*"}])");
    for (uint64_t id = 1; id <= 4; ++id) {
        EXPECT_EQ(json_of(cap().command_scopes.at(id).allow), urls) << id;
        EXPECT_TRUE(cap().command_scopes.at(id).deny.empty());
    }
    EXPECT_EQ(json_of(cap().command_scopes.at(5).allow),
              nlohmann::json::parse(R"([{"path":"$APPDATA"},{"path":"$APPDATA/**"},{"path":"$APPLOG"},{"path":"$APPLOG/*"}])"));

    ASSERT_EQ(cap().global_scopes.size(), 2u);
    EXPECT_EQ(json_of(cap().global_scopes.at("fs").allow),
              nlohmann::json::parse(R"([{"path":"$APPDATA"},{"path":"$APPDATA/**"},{"path":"$DOCUMENT"},{"path":"$DOCUMENT/**"}])"));
    EXPECT_EQ(json_of(cap().global_scopes.at("opener").allow),
              nlohmann::json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
    for (const auto& [k, s] : cap().global_scopes) EXPECT_TRUE(s.deny.empty());
}

TEST(Capability, CoreDefaultSetExpandsToEightyEightCommands) {
    auto m = build_manifests();
    capability_definition def{{"main"}, {}, true, {}, {{"core:default"}}};
    auto c = resolve_capability(m, def);
    ASSERT_TRUE(c) << c.error().message;
    EXPECT_EQ(c->allowed.size(), 88u);
    EXPECT_TRUE(c->global_scopes.empty());
    EXPECT_TRUE(c->command_scopes.empty());

    // The fs default set alone: seven commands plus the two non-command entries, no path.
    def.permissions = {{"fs:default"}};
    c = resolve_capability(m, def);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->allowed.size(), 9u);
    EXPECT_TRUE(c->global_scopes.empty());
    EXPECT_TRUE(c->command_scopes.empty());

    // The clipboard default set allows nothing; a scope permission alone lets no call through.
    def.permissions = {{"clipboard-manager:default"}, {"fs:scope-document-recursive"}};
    c = resolve_capability(m, def);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->allowed.empty());
    EXPECT_EQ(c->global_scopes.at("fs").allow.size(), 2u);

    // A set's scope permission names no command, so its paths widen the plugin's global scope.
    def.permissions = {{"fs:allow-document-read-recursive"}};
    c = resolve_capability(m, def);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->allowed.size(), 14u);
    EXPECT_TRUE(c->command_scopes.empty());
    EXPECT_EQ(nlohmann::json(c->global_scopes.at("fs").allow),
              nlohmann::json::parse(R"([{"path":"$DOCUMENT"},{"path":"$DOCUMENT/**"}])"));
    EXPECT_FALSE(c->allowed.contains("plugin:fs|size"));

    // An entry's own scope values scope its commands, under the next id.
    def.permissions = {{"fs:read-all", {scope_value{{"path", "$HOME/x"}}}}, {"http:allow-fetch", {scope_value{{"url", "https://*"}}}}};
    c = resolve_capability(m, def);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->command_scopes.size(), 2u);
    EXPECT_EQ(c->allowed.at("plugin:fs|read_file").at(0).scope_id, 1u);
    EXPECT_EQ(c->allowed.at("plugin:http|fetch").at(0).scope_id, 2u);
    EXPECT_TRUE(c->global_scopes.empty());

    // Denied commands go to the denied side.
    def.permissions = {{"fs:deny-read-text-file-lines"}, {"fs:allow-read-text-file-lines"}};
    c = resolve_capability(m, def);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->denied.size(), 1u);
    EXPECT_TRUE(c->denied.contains("plugin:fs|read_text_file_lines"));
    EXPECT_EQ(c->allowed.size(), 2u);
}

TEST(Capability, UnknownIdentifiersFail) {
    auto m = build_manifests();
    for (const char* id : {"fs:allow-app-data-read-recursive", "nothing:default", "core:window:allow-nothing", "fs"}) {
        capability_definition def{{"main"}, {}, true, {}, {{id}}};
        EXPECT_FALSE(resolve_capability(m, def)) << id;
    }
}

TEST(Capability, PlatformListExcludesAPermission) {
    manifest_map m;
    m["x"].permissions["allow-a"] = permission{.identifier = "allow-a", .commands_allow = {"a"}, .platforms = std::vector<std::string>{"windows"}};
    m["x"].permissions["allow-b"] = permission{.identifier = "allow-b", .commands_allow = {"b"}, .platforms = std::vector<std::string>{"linux"}};
    m["x"].default_set = permission_set{"default", "", {"allow-a", "allow-b"}};
    capability_definition def{{"main"}, {}, true, {}, {{"x:default"}}};
    auto c = resolve_capability(m, def, "linux");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->allowed.size(), 1u);
    EXPECT_TRUE(c->allowed.contains("plugin:x|b"));
}

TEST(Capability, CommandKeySplitting) {
    struct c {
        const char* name;
        bool plugin;
        const char* p;
        const char* rest;
        const char* command;
    };
    for (auto t : {c{"plugin:fs|read_file", true, "fs", "read_file", "read_file"},
                   c{"plugin:fs|read_file|x", true, "fs", "read_file|x", "read_file"},
                   c{"plugin:|x", true, "", "x", "x"}, c{"get_storage_path", false, "", "", ""},
                   c{"plugin:fs", false, "", "", ""}, c{"Plugin:fs|read_file", false, "", "", ""}}) {
        auto parts = split_command_key(t.name);
        ASSERT_EQ(parts.has_value(), t.plugin) << t.name;
        if (!parts) continue;
        EXPECT_EQ(parts->plugin, t.p);
        EXPECT_EQ(parts->rest, t.rest);
        EXPECT_EQ(parts->command, t.command);
    }
    EXPECT_EQ(command_key("core:window", "show"), "plugin:window|show");
    EXPECT_EQ(command_key("fs", "read_file"), "plugin:fs|read_file");
}
