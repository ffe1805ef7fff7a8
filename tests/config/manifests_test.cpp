/*
 * Pins the permission manifests: which keys exist, which permissions and sets each holds, and
 * which commands and scopes those stand for. The tests share one map, built on first use. Totals
 * and naming rules are checked by walking the whole map, while exceptions to the rules are spelled
 * out as literals, so adding a command usually means changing the counts here as well. The fs
 * manifest has tests of its own because it adds command families, path scopes and many sets that
 * combine the two.
 */
#include <gtest/gtest.h>

#include <set>

#include "config/manifests.hpp"

using namespace zt::config;

namespace {

const manifest_map& manifests() {
    static const manifest_map m = build_manifests();
    return m;
}

// Turns a command name into the form used in permission ids, such as read_dir into read-dir. It
// works on its own copy, so the caller's name stays as it was.
auto hyphen(std::string s) {
    for (auto& c : s)
        if (c == '_') c = '-';
    return s;
}

// Every command named by some allow/deny permission's own pair.
auto commands_of(const permission_manifest& m) -> std::set<std::string> {
    // A set, because several permissions may name the same command: in dialog, deny-ask,
    // deny-confirm and deny-message all name "message", so five deny permissions yield three
    // commands.
    std::set<std::string> out;
    // Deny permissions without a command, such as deny-webview-data-linux in fs, are left out by
    // the size check, which also keeps the index 0 valid.
    for (const auto& [id, p] : m.permissions)
        if (id.starts_with("deny-") && p.commands_deny.size() == 1) out.insert(p.commands_deny[0]);
    return out;
}

}  // namespace

TEST(Manifests, TwentyTwoKeysInByteOrder) {
    std::vector<std::string> keys;
    for (const auto& [k, _] : manifests()) keys.push_back(k);
    // The order is that of the map, by bytes, so "core" comes before the longer names that begin
    // with it.
    EXPECT_EQ(keys, (std::vector<std::string>{"clipboard-manager", "core", "core:app", "core:event", "core:image",
                                              "core:menu", "core:path", "core:resources", "core:tray", "core:webview",
                                              "core:window", "deep-link", "dialog", "edge-to-edge", "fs", "http",
                                              "log", "opener", "os", "updater", "upload", "zentrove"}));
    for (const auto& [k, m] : manifests()) {
        // Has to stop the test, since the next lines dereference the default set.
        ASSERT_TRUE(m.default_set) << k;
        EXPECT_EQ(m.default_set->identifier, "default");
        EXPECT_EQ(m.default_set->description, "");
        EXPECT_FALSE(m.global_scope_schema);
        for (const auto& [id, p] : m.permissions) {
            // The identifier is stored twice, as map key and inside the permission, and the two
            // must agree.
            EXPECT_EQ(id, p.identifier);
            EXPECT_FALSE(p.scope_deny) << k << " " << id;
            EXPECT_FALSE(p.platforms) << k << " " << id;
            EXPECT_FALSE(p.description);
            EXPECT_FALSE(p.version);
        }
    }
}

// Expected sizes for one manifest: distinct commands as found by commands_of, entries in the
// permission map, and members of the default set.
struct count_case {
    const char* key;
    size_t commands, permissions, default_size;
};

TEST(Manifests, SizesPerKey) {
    // Where each command has just its allow and deny pair, the second number is twice the first,
    // as with 14 and 28 for core:app. The rows that differ are dialog, where three pairs share one
    // command, opener, which has one extra permission for default URLs, and fs with its families
    // and scopes.
    const count_case cases[] = {
        {"core", 0, 0, 9},          {"core:app", 14, 28, 7},      {"core:event", 4, 8, 4},
        {"core:image", 5, 10, 5},   {"core:menu", 22, 44, 22},    {"core:path", 8, 16, 8},
        {"core:resources", 1, 2, 1}, {"core:tray", 11, 22, 11},   {"core:webview", 18, 36, 4},
        {"core:window", 76, 152, 26}, {"clipboard-manager", 6, 12, 0}, {"deep-link", 4, 8, 1},
        {"dialog", 3, 10, 3},       {"edge-to-edge", 6, 12, 1},   {"http", 4, 8, 4},
        {"log", 1, 2, 1},           {"opener", 3, 7, 3},          {"os", 8, 16, 7},
        {"updater", 4, 8, 4},       {"upload", 2, 4, 2},          {"zentrove", 3, 6, 3},
        {"fs", 27, 140, 3},
    };
    size_t core_cmds = 0, core_perms = 0, plugin_perms = 0;
    for (const auto& c : cases) {
        const auto& m = manifests().at(c.key);
        EXPECT_EQ(commands_of(m).size(), c.commands) << c.key;
        EXPECT_EQ(m.permissions.size(), c.permissions) << c.key;
        EXPECT_EQ(m.default_set->members.size(), c.default_size) << c.key;
        std::string k = c.key;
        // The comma joins both additions into one statement, so both depend on the condition. The
        // plain "core" row matches too but adds zero.
        if (k.starts_with("core")) core_cmds += c.commands, core_perms += c.permissions;
        else if (k != "fs") plugin_perms += c.permissions;
    }
    EXPECT_EQ(core_cmds, 159u);
    EXPECT_EQ(core_perms, 318u);
    // The sum over the plugins without fs, whose 140 permissions are checked in its own row.
    EXPECT_EQ(plugin_perms, 93u);
    EXPECT_EQ(manifests().at("fs").sets.size(), 151u);
}

TEST(Manifests, CoreGroupsFollowTheNamingRuleWithoutExceptions) {
    for (const auto& [key, m] : manifests()) {
        // The colon leaves out "core" itself, which has no permissions and is checked further
        // down.
        if (!key.starts_with("core:")) continue;
        EXPECT_TRUE(m.sets.empty());
        // Each command must have both ids made from its name: set_dock_visibility needs
        // allow-set-dock-visibility and deny-set-dock-visibility. A missing one makes at() throw,
        // which fails the test.
        for (const auto& c : commands_of(m)) {
            const auto& a = m.permissions.at("allow-" + hyphen(c));
            const auto& d = m.permissions.at("deny-" + hyphen(c));
            EXPECT_EQ(a.commands_allow, std::vector<std::string>{c});
            EXPECT_TRUE(a.commands_deny.empty());
            EXPECT_EQ(d.commands_deny, std::vector<std::string>{c});
            EXPECT_TRUE(d.commands_allow.empty());
            EXPECT_FALSE(a.scope_allow);
        }
        // Members of these default sets carry no manifest prefix; they are looked up in the same
        // manifest.
        for (const auto& member : m.default_set->members) {
            EXPECT_TRUE(member.starts_with("allow-")) << key << " " << member;
            EXPECT_TRUE(m.permissions.contains(member)) << key << " " << member;
        }
    }
    const auto& core = manifests().at("core");
    EXPECT_TRUE(core.permissions.empty());
    // Here the members point to the default sets of the other core manifests, so they do carry the
    // key: "core:path:default" stands for the default set of "core:path". The comparison includes
    // the order, which is not alphabetical.
    EXPECT_EQ(core.default_set->members,
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(manifests().at("core:webview").default_set->members,
              (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                                        "allow-internal-toggle-devtools"}));
    // Spot checks on long names, where a different split into words would change the id.
    EXPECT_TRUE(manifests().at("core:tray").permissions.contains("allow-set-show-menu-on-left-click"));
    EXPECT_TRUE(manifests().at("core:app").permissions.contains("allow-set-dock-visibility"));
    EXPECT_TRUE(manifests().at("core:menu").permissions.contains("allow-set-as-windows-menu-for-nsapp"));
    EXPECT_EQ(manifests().at("core:resources").permissions.at("allow-close").commands_allow,
              std::vector<std::string>{"close"});
}

TEST(Manifests, PluginPermissionIdentifiersInMapOrder) {
    // Collects the ids as the map yields them, so the lists below check order as well as content:
    // all allow ids come before the deny ids, and "allow-fetch" before "allow-fetch-cancel".
    auto ids = [](const char* key) {
        std::vector<std::string> out;
        for (const auto& [id, _] : manifests().at(key).permissions) out.push_back(id);
        return out;
    };
    EXPECT_EQ(ids("dialog"), (std::vector<std::string>{"allow-ask", "allow-confirm", "allow-message", "allow-open",
                                                        "allow-save", "deny-ask", "deny-confirm", "deny-message",
                                                        "deny-open", "deny-save"}));
    EXPECT_EQ(ids("opener"), (std::vector<std::string>{"allow-default-urls", "allow-open-path", "allow-open-url",
                                                        "allow-reveal-item-in-dir", "deny-open-path", "deny-open-url",
                                                        "deny-reveal-item-in-dir"}));
    EXPECT_EQ(ids("http"), (std::vector<std::string>{"allow-fetch", "allow-fetch-cancel", "allow-fetch-read-body",
                                                      "allow-fetch-send", "deny-fetch", "deny-fetch-cancel",
                                                      "deny-fetch-read-body", "deny-fetch-send"}));
    EXPECT_EQ(ids("upload"), (std::vector<std::string>{"allow-download", "allow-upload", "deny-download", "deny-upload"}));
}

TEST(Manifests, PluginExceptionsAndDefaultSets) {
    const auto& dialog = manifests().at("dialog");
    // All three ids stand for the one command "message", so allowing or denying any of them acts
    // on the same command as the others.
    for (const char* id : {"allow-ask", "allow-confirm", "allow-message"})
        EXPECT_EQ(dialog.permissions.at(id).commands_allow, std::vector<std::string>{"message"}) << id;
    for (const char* id : {"deny-ask", "deny-confirm", "deny-message"})
        EXPECT_EQ(dialog.permissions.at(id).commands_deny, std::vector<std::string>{"message"}) << id;

    const auto& urls = manifests().at("opener").permissions.at("allow-default-urls");
    // This permission names no command at all; it only contributes the URL patterns of its scope.
    EXPECT_TRUE(urls.commands_allow.empty());
    EXPECT_TRUE(urls.commands_deny.empty());
    ASSERT_TRUE(urls.scope_allow);
    EXPECT_EQ(nlohmann::json(*urls.scope_allow),
              nlohmann::json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
    // Apart from fs, a single permission in all manifests carries a scope, and that is the
    // opener's one checked above.
    size_t scoped = 0;
    for (const auto& [k, m] : manifests())
        if (k != "fs")
            for (const auto& [id, p] : m.permissions) scoped += p.scope_allow ? 1 : 0;
    EXPECT_EQ(scoped, 1u);

    using v = std::vector<std::string>;
    // The member order is compared too. It is not sorted: deep-link to upload each follow their
    // own sequence, such as "allow-upload" before "allow-download".
    const std::pair<const char*, v> defaults[] = {
        {"clipboard-manager", {}},
        {"deep-link", {"allow-get-current"}},
        {"dialog", {"allow-message", "allow-save", "allow-open"}},
        {"http", {"allow-fetch", "allow-fetch-cancel", "allow-fetch-read-body", "allow-fetch-send"}},
        {"log", {"allow-log"}},
        {"opener", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
        {"os", {"allow-arch", "allow-exe-extension", "allow-family", "allow-locale", "allow-os-type", "allow-platform",
                "allow-version"}},
        {"updater", {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
        {"upload", {"allow-upload", "allow-download"}},
        {"zentrove", {"allow-open", "allow-hide-splash", "allow-request-review"}},
        {"edge-to-edge", {"allow-ping"}},
    };
    for (const auto& [key, members] : defaults) EXPECT_EQ(manifests().at(key).default_set->members, members) << key;
    // The default set above lists "allow-ping", yet the permission map has no such entry. A name
    // in a default set is therefore no proof that the permission exists, and a lookup has to allow
    // for a miss.
    EXPECT_FALSE(manifests().at("edge-to-edge").permissions.contains("allow-ping"));
    EXPECT_EQ(manifests().at("edge-to-edge").permissions.at("allow-get-safe-area-insets").commands_allow,
              v{"get_safe_area_insets"});
    EXPECT_EQ(manifests().at("updater").permissions.at("allow-download").commands_allow, v{"download"});
}

TEST(FsManifest, CommandPermissionsAndTheirTwoExceptions) {
    const auto& fs = manifests().at("fs");
    using v = std::vector<std::string>;
    // Reading by lines takes two commands, one to begin and one for the following lines, so the
    // allow side names both. The deny side names the first alone, which also lets commands_of
    // count it.
    EXPECT_EQ(fs.permissions.at("allow-read-text-file-lines").commands_allow,
              (v{"read_text_file_lines", "read_text_file_lines_next"}));
    EXPECT_EQ(fs.permissions.at("deny-read-text-file-lines").commands_deny, v{"read_text_file_lines"});
    // Writing a file may also go through open and write, so allowing it grants those as well,
    // while denying it names only write_file.
    EXPECT_EQ(fs.permissions.at("allow-write-file").commands_allow, (v{"write_file", "open", "write"}));
    EXPECT_EQ(fs.permissions.at("deny-write-file").commands_deny, v{"write_file"});
    EXPECT_EQ(fs.permissions.at("allow-read-dir").commands_allow, v{"read_dir"});
    EXPECT_EQ(fs.permissions.at("allow-start-accessing-security-scoped-resource").commands_allow,
              v{"start_accessing_security_scoped_resource"});

    // A permission without an allow- or deny- prefix that grants a whole group of commands, with
    // the number it grants.
    struct family {
        const char* id;
        size_t size;
    };
    for (auto f : {family{"read-all", 14}, family{"read-dirs", 5}, family{"read-files", 11}, family{"read-meta", 6},
                   family{"write-all", 10}, family{"write-files", 9}, family{"create-app-specific-dirs", 2},
                   family{"read-app-specific-dirs-recursive", 7}}) {
        const auto& p = fs.permissions.at(f.id);
        EXPECT_EQ(p.commands_allow.size(), f.size) << f.id;
        EXPECT_TRUE(p.commands_deny.empty());
        // Families say what may be done and leave the paths to separate scope permissions; the
        // sets bring the two together.
        EXPECT_FALSE(p.scope_allow);
    }
    EXPECT_EQ(fs.permissions.at("create-app-specific-dirs").commands_allow, (v{"mkdir", "scope-app-index"}));
    EXPECT_EQ(fs.permissions.at("write-files").commands_allow,
              (v{"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
                 "write_text_file"}));
    for (const char* id : {"scope", "deny-webview-data-linux", "deny-webview-data-windows"}) {
        const auto& p = fs.permissions.at(id);
        EXPECT_TRUE(p.commands_allow.empty() && p.commands_deny.empty() && !p.scope_allow) << id;
    }
    // The last member is itself a set, so whoever expands the default set has to look in the sets
    // as well as in the permissions.
    EXPECT_EQ(fs.default_set->members,
              (v{"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}));
    EXPECT_EQ(fs.sets.at("deny-default").members, (v{"deny-webview-data-linux", "deny-webview-data-windows"}));
}

TEST(FsManifest, ScopePermissionsAndSets) {
    const auto& fs = manifests().at("fs");
    // Returns the path patterns of a scope permission in their stored order. A permission without
    // a scope makes value() throw, so a wrong id fails the test instead of giving an empty list.
    auto paths = [&](const char* id) {
        std::vector<std::string> out;
        for (const auto& s : fs.permissions.at(id).scope_allow.value()) out.push_back(s.at("path"));
        return out;
    };
    using v = std::vector<std::string>;
    EXPECT_EQ(paths("scope-document"), (v{"$DOCUMENT", "$DOCUMENT/*"}));
    EXPECT_EQ(paths("scope-document-index"), v{"$DOCUMENT"});
    EXPECT_EQ(paths("scope-document-recursive"), (v{"$DOCUMENT", "$DOCUMENT/**"}));
    EXPECT_EQ(paths("scope-app-index"), (v{"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}));
    auto app = paths("scope-app");
    // Five application folders with two patterns each. They come in pairs, so folder n has indexes
    // 2n and 2n + 1: the pattern for $APPLOG, n = 4, is at 9.
    ASSERT_EQ(app.size(), 10u);
    EXPECT_EQ(app[0], "$APPCONFIG");
    EXPECT_EQ(app[1], "$APPCONFIG/*");
    EXPECT_EQ(app[9], "$APPLOG/*");
    // Index 3 is the pattern of the second folder: 2 * 1 + 1.
    EXPECT_EQ(paths("scope-app-recursive")[3], "$APPDATA/**");
    size_t scope_perms = 0;
    for (const auto& [id, p] : fs.permissions) {
        if (p.scope_allow) {
            ++scope_perms;
            // The reverse of the rule for families: a permission with a scope grants no command,
            // and each of its entries holds the path and nothing else.
            EXPECT_TRUE(p.commands_allow.empty() && p.commands_deny.empty());
            for (const auto& s : *p.scope_allow) EXPECT_EQ(s.size(), 1u);
        }
    }
    EXPECT_EQ(scope_perms, 75u);

    // Each of these sets pairs one command family with one scope; the ending of the name picks the
    // scope, so "meta" takes the index form and "recursive" the recursive one.
    EXPECT_EQ(fs.sets.at("allow-document-meta").members, (v{"read-meta", "scope-document-index"}));
    EXPECT_EQ(fs.sets.at("allow-app-write-recursive").members, (v{"write-all", "scope-app-recursive"}));
    EXPECT_EQ(fs.sets.at("allow-appdata-read-recursive").members, (v{"read-all", "scope-appdata-recursive"}));
    // Near misses of real names: the folder is written "appdata" in one word, and folder names
    // stay in the singular.
    for (const char* missing : {"allow-app-data-read-recursive", "allow-appdatas-read", "allow-documents-read"})
        EXPECT_FALSE(fs.sets.contains(missing) || fs.permissions.contains(missing)) << missing;
    for (const auto& [id, s] : fs.sets) {
        EXPECT_EQ(s.identifier, id);
        // Members of the sets in this map must be permissions, so expanding one takes a single
        // step. The default set is stored apart from them and is not covered by this loop.
        for (const auto& m : s.members) EXPECT_TRUE(fs.permissions.contains(m)) << id << " " << m;
    }
}
