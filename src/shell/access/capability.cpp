// The capability definition resolved against the manifests, and the command keys it grants.

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "shell/access/access.hpp"

namespace zt::shell {
namespace {

// `perm` points into the manifest map, which must outlive this and stay unchanged. The key is kept
// beside it because a set can pull in permissions of other plugins.
struct resolved_permission {
    std::string manifest_key;
    const permission* perm;
};

auto find_manifest(const manifest_map& manifests, const std::string& key) -> zt::result<const permission_manifest*> {
    auto it = manifests.find(key);
    if (it == manifests.end()) return zt::fail(fmt::format("unknown plugin key {}", key), error_kind::not_found);
    return &it->second;
}

// Expands "key:identifier" (or a bare member inside `key`) into permissions, in member order.
auto expand(const manifest_map& manifests, const std::string& key, const std::string& id,
            std::vector<resolved_permission>& out, int depth) -> zt::result<void> {
    // Bounds the recursion, so sets that name each other end in an error instead of endless calls.
    // The entry itself is depth 0; depth 16 is still expanded and 17 fails.
    if (depth > 16) return zt::fail(fmt::format("permission set {}:{} nests too deeply", key, id), error_kind::invalid_argument);
    auto m = find_manifest(manifests, key);
    if (!m) return zt::fail(m.error());
    const permission_set* set = nullptr;
    // Lookup order matters: the default set comes first for "default", then a single permission,
    // then a named set. A permission therefore hides a set of the same name.
    if (id == "default" && (*m)->default_set) {
        set = &*(*m)->default_set;
    } else if (auto p = (*m)->permissions.find(id); p != (*m)->permissions.end()) {
        out.push_back({key, &p->second});
        return {};
    } else if (auto s = (*m)->sets.find(id); s != (*m)->sets.end()) {
        set = &s->second;
    } else {
        return zt::fail(fmt::format("unknown permission {}:{}", key, id), error_kind::not_found);
    }
    for (const auto& member : set->members) {
        // Splits at the last colon because keys can hold colons themselves: "core:window:default"
        // gives the key "core:window" and the identifier "default".
        auto colon = member.rfind(':');
        auto r = colon == std::string::npos
                     ? expand(manifests, key, member, out, depth + 1)
                     : expand(manifests, member.substr(0, colon), member.substr(colon + 1), out, depth + 1);
        if (!r) return r;
    }
    return {};
}

void append(std::vector<scope_value>& to, const std::optional<std::vector<scope_value>>& from) {
    if (from) to.insert(to.end(), from->begin(), from->end());
}

}  // namespace

// Drops the "core:" prefix: "core:window" with "close" gives "plugin:window|close".
// `manifest_key_for_plugin` is the way back, and it prefers the core manifest when both keys
// exist.
auto command_key(std::string_view manifest_key, std::string_view command) -> std::string {
    std::string_view plugin = manifest_key;
    if (plugin.starts_with("core:")) plugin.remove_prefix(5);
    return fmt::format("plugin:{}|{}", plugin, command);
}

auto manifest_key_for_plugin(const manifest_map& manifests, std::string_view plugin) -> std::string {
    std::string core = fmt::format("core:{}", plugin);
    if (manifests.contains(core)) return core;
    return std::string(plugin);
}

auto split_command_key(std::string_view name) -> std::optional<command_key_parts> {
    if (!name.starts_with("plugin:")) return std::nullopt;
    name.remove_prefix(7);
    auto bar = name.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    // Only the first bar separates the plugin: "plugin:fs|read|x" keeps "read|x" as `rest` and
    // "read" as `command`. Without a second bar both are the same text.
    command_key_parts parts{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1)), {}};
    parts.command = parts.rest.substr(0, parts.rest.find('|'));
    return parts;
}

auto resolve_capability(const manifest_map& manifests, const capability_definition& def, std::string_view platform)
    -> zt::result<granted_capability> {
    granted_capability cap;
    uint64_t next_scope = 1;

    // Each grant is stored once per origin. With neither `local` nor a remote URL the list is
    // empty, and the definition then allows and denies no command.
    std::vector<call_origin> origins;
    if (def.local) origins.push_back({call_origin::kind::local, {}});
    for (const auto& u : def.remote_urls) origins.push_back({call_origin::kind::remote, u});

    for (const auto& entry : def.permissions) {
        auto colon = entry.identifier.rfind(':');
        if (colon == std::string::npos)
            return zt::fail(fmt::format("permission {} names no plugin key", entry.identifier), error_kind::invalid_argument);
        std::string entry_key = entry.identifier.substr(0, colon);
        std::vector<resolved_permission> perms;
        if (auto r = expand(manifests, entry_key, entry.identifier.substr(colon + 1), perms, 0); !r) return zt::fail(r.error());

        // Commands per manifest key, de-duplicated within the entry, in gathering order.
        std::vector<std::pair<std::string, std::string>> allow, deny;
        // The sets only detect repeats; the vectors keep the gathering order. Both start afresh
        // for each entry, so two entries naming one command add separate grants, each with its own
        // scope.
        std::set<std::pair<std::string, std::string>> seen_allow, seen_deny;
        // Starts from the entry's own values; those of its command-bearing permissions are
        // appended below and so share one scope.
        granted_scope scope{entry.allow, entry.deny};
        for (const auto& rp : perms) {
            const auto& p = *rp.perm;
            // No platform list means every platform, while a list that is present but empty
            // matches none.
            if (p.platforms && std::find(p.platforms->begin(), p.platforms->end(), platform) == p.platforms->end())
                continue;
            if (p.commands_allow.empty() && p.commands_deny.empty()) {
                // A permission that names no command widens its plugin's global scope.
                if (p.scope_allow || p.scope_deny) {
                    // Filed under the permission's own manifest key, which differs from
                    // `entry_key` when a set reached into another plugin.
                    auto& g = cap.global_scopes[rp.manifest_key];
                    append(g.allow, p.scope_allow);
                    append(g.deny, p.scope_deny);
                }
                continue;
            }
            for (const auto& c : p.commands_allow)
                if (seen_allow.insert({rp.manifest_key, c}).second) allow.emplace_back(rp.manifest_key, c);
            for (const auto& c : p.commands_deny)
                if (seen_deny.insert({rp.manifest_key, c}).second) deny.emplace_back(rp.manifest_key, c);
            append(scope.allow, p.scope_allow);
            append(scope.deny, p.scope_deny);
        }

        // Without any command, `scope` still holds just the entry's own values, since a permission
        // that adds to it also adds a command. They widen the global scope of the plugin the entry
        // names.
        if (allow.empty() && deny.empty()) {
            if (!scope.allow.empty() || !scope.deny.empty()) {
                auto& g = cap.global_scopes[entry_key];
                g.allow.insert(g.allow.end(), scope.allow.begin(), scope.allow.end());
                g.deny.insert(g.deny.end(), scope.deny.begin(), scope.deny.end());
            }
            continue;
        }
        // Stays empty when the entry has no scope values, so its grants refer to no scope.
        // Numbering starts at 1.
        std::optional<uint64_t> scope_id;
        if (!scope.allow.empty() || !scope.deny.empty()) {
            scope_id = next_scope++;
            cap.command_scopes.emplace(*scope_id, std::move(scope));
        }
        // All grants of the entry share one scope id: three allowed commands with the local origin
        // and two remote URLs make nine records pointing at the same scope.
        for (const auto& origin : origins) {
            granted_command gc{origin, def.windows, def.webviews, scope_id};
            for (const auto& [key, c] : allow) cap.allowed[command_key(key, c)].push_back(gc);
            for (const auto& [key, c] : deny) cap.denied[command_key(key, c)].push_back(gc);
        }
    }
    return cap;
}

}  // namespace zt::shell
