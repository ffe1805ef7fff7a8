#pragma once
//! Access rules: the granted capability resolved from the compiled-in manifests, the decision the
//! shell makes at every plugin call, and the scope checks the scoped services apply.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "config/capability.hpp"
#include "config/manifests.hpp"

namespace zt::shell {

// The compiled-in data the rules are built from.
using config::capability_definition;
using config::capability_entry;
using config::manifest_map;
using config::permission;
using config::permission_manifest;
using config::permission_set;
using config::scope_value;

/// Which pages a grant applies to.
struct call_origin {
    enum class kind { local, remote };
    kind type = kind::local;
    std::string url_pattern;  // remote only
    friend auto operator==(const call_origin&, const call_origin&) -> bool = default;
};

/// One grant of one command key.
struct granted_command {
    call_origin origin;
    std::vector<std::string> windows;   // label globs
    std::vector<std::string> webviews;  // label globs
    std::optional<uint64_t> scope_id;
    friend auto operator==(const granted_command&, const granted_command&) -> bool = default;
};

/// Allowed and denied scope entries.
struct granted_scope {
    std::vector<scope_value> allow;
    std::vector<scope_value> deny;
    friend auto operator==(const granted_scope&, const granted_scope&) -> bool = default;
};

/// The resolved grant of the application.
struct granted_capability {
    std::map<std::string, std::vector<granted_command>> allowed;
    std::map<std::string, std::vector<granted_command>> denied;
    std::map<uint64_t, granted_scope> command_scopes;
    std::map<std::string, granted_scope> global_scopes;  // by manifest key
    bool checks_core_commands = false;
};

/// Resolves a definition against the manifests for `platform` ("linux"): sets expand recursively,
/// command-less permissions feed the plugin's global scope, scoped entries get scope ids from 1.
[[nodiscard]] auto resolve_capability(const manifest_map& manifests, const capability_definition& def,
                                      std::string_view platform = "linux") -> zt::result<granted_capability>;

/// The manifest key whose commands are called as "plugin:<plugin>|…" ("window" -> "core:window").
[[nodiscard]] auto manifest_key_for_plugin(const manifest_map& manifests, std::string_view plugin) -> std::string;
/// The command key of a manifest's command ("core:window", "show" -> "plugin:window|show").
[[nodiscard]] auto command_key(std::string_view manifest_key, std::string_view command) -> std::string;

/// A command name as the page sent it, taken apart.
struct command_key_parts {
    std::string plugin;   // between "plugin:" and the first "|"
    std::string rest;     // everything after that "|", exactly as sent
    std::string command;  // `rest` up to the next "|" or its end: the command the plugin runs
};
/// Absent for a name that is no plugin command key (a core command).
[[nodiscard]] auto split_command_key(std::string_view name) -> std::optional<command_key_parts>;

// ---- compiled scopes -------------------------------------------------------------------------

/// A path pattern: a base-directory variable (resolved at every use) and a glob below it.
/// "*" and "?" never cross "/", "**" spans any number of components, dots are not special.
struct path_pattern {
    std::string variable;                 // "$APPDATA"; empty for an absolute pattern
    std::vector<std::string> components;  // below the variable's folder
    std::string text;
};
[[nodiscard]] auto compile_path_pattern(std::string_view text) -> zt::result<path_pattern>;

/// A URL pattern in constructor-string form: protocol, host, port, path, query and fragment globs.
/// An absent, empty or "/" path, and an absent or empty query or fragment, match anything;
/// an absent port matches the scheme's default port only.
struct url_pattern {
    std::string protocol, hostname, port, pathname, search, hash;
    bool port_given = false;
    std::string text;
};
[[nodiscard]] auto compile_url_pattern(std::string_view text) -> zt::result<url_pattern>;
/// Whether `url` matches (the URL is parsed; an unparseable one never matches).
[[nodiscard]] auto url_pattern_matches(const url_pattern& p, std::string_view url) -> bool;

/// Whole-text glob, "*" matching any run of characters ("/" included), letter case counting.
[[nodiscard]] auto text_glob_matches(std::string_view pattern, std::string_view text) -> bool;

/// One converted scope entry, the form depending on the plugin that reads it.
struct compiled_entry {
    scope_value raw;
    std::optional<url_pattern> url;    // "http": URL pattern
    std::optional<std::string> glob;   // "opener" urls: whole-text glob
    std::optional<path_pattern> path;  // "fs", "opener" paths
};

/// A scope converted once and shared read-only by the calls that use it.
struct compiled_scope {
    std::vector<compiled_entry> allow;
    std::vector<compiled_entry> deny;
};

/// What an admitted call carries to its plugin.
struct call_grant {
    std::string key;      // the command key as sent
    std::string plugin;   // "fs"
    std::string command;  // "read_file"
    std::vector<granted_command> entries;  // the matching grants, in stored order
    /// The command scopes of the matching entries (in entry order) and the plugin's global scope.
    std::vector<std::shared_ptr<const compiled_scope>> command_scopes;
    std::shared_ptr<const compiled_scope> global_scope;

    /// The raw `commandScope` / `globalScope` values, as plugins receive them.
    [[nodiscard]] auto command_scope_values() const -> granted_scope;
    [[nodiscard]] auto global_scope_values() const -> granted_scope;
};

/// A plugin call as the shell sees it.
struct call_request {
    std::string plugin;   // text between "plugin:" and the first "|"
    std::string command;  // everything after that "|", as sent
    std::string window;   // calling window's label
    std::string webview;  // calling web view's label
    std::string origin;   // the page's address (remote calls are matched on it)
    bool app_origin = false;  // is_app_origin(origin, dev_build)
};

/// The manifests, the granted capability and the caches of converted scopes.
class access_rules {
public:
    access_rules();  // empty: grants nothing
    access_rules(manifest_map manifests, granted_capability capability);
    access_rules(access_rules&&) noexcept;
    auto operator=(access_rules&&) noexcept -> access_rules&;
    ~access_rules();

    [[nodiscard]] auto manifests() const -> const manifest_map& { return manifests_; }
    [[nodiscard]] auto capability() const -> const granted_capability& { return capability_; }

    /// The decision at a plugin call: the matching grants with their converted scopes, or
    /// "Command {} not allowed by ACL" (the key as sent). Any thread.
    [[nodiscard]] auto decide(const call_request& req) const -> zt::result<call_grant>;

private:
    struct cache;
    manifest_map manifests_;
    granted_capability capability_;
    std::unique_ptr<cache> cache_;
};

/// Free form of `access_rules::decide`.
[[nodiscard]] auto decide(const access_rules& rules, const call_request& req) -> zt::result<call_grant>;

/// The rules of this application: the 22 manifests and the resolved capability.
[[nodiscard]] auto build_access_rules() -> access_rules;

// ---- base directories and paths -----------------------------------------------------------------

/// The folder a base-directory variable names now ("$APPDATA" -> $XDG_DATA_HOME/com.halvern.zentrove).
[[nodiscard]] auto resolve_base_directory(std::string_view variable) -> zt::result<std::filesystem::path>;

/// Lexical normalisation of an absolute path: repeated separators and "." dropped, ".." applied
/// (never above the root), no trailing separator. Absent for a relative or empty path or one with NUL.
[[nodiscard]] auto normalize_absolute(std::string_view path) -> std::optional<std::string>;

/// Whether the normalised absolute `path` matches `pattern` with `base` as the variable's folder.
/// With `literal_leading_dot` a wildcard never matches a component that begins with "." (off here).
[[nodiscard]] auto path_matches(const path_pattern& pattern, const std::string& base, const std::string& path,
                                bool literal_leading_dot = false) -> bool;

/// The file-system service's runtime scope: folders added while running. Thread-safe.
class fs_scope {
public:
    /// Admits `folder` itself and its direct entries, or, when `recursive`, everything below it.
    auto allow(const std::filesystem::path& folder, bool recursive) -> zt::result<void>;
    /// Whether the runtime scope admits the normalised absolute path.
    [[nodiscard]] auto allows(const std::string& normalised) const -> bool;
    [[nodiscard]] auto entries() const -> std::vector<std::pair<std::string, bool>>;

private:
    mutable std::shared_mutex mutex_;
    std::vector<std::pair<std::string, bool>> entries_;  // normalised folder, recursive
};

/// A file-system command's path check: denied entries win; then the runtime scope or the granted
/// scopes (command and global together) must admit it. Answers the normalised path, or
/// "forbidden path: {}" (the path as given). Symbolic links cannot lead out of the scope.
/// `literal_leading_dot` is the file-system service's "requireLiteralLeadingDot" setting (false here).
[[nodiscard]] auto check_fs_path(const call_grant& grant, const fs_scope& runtime, std::string_view path,
                                 bool literal_leading_dot = false) -> zt::result<std::string>;

/// "fetch" (and the other HTTP commands): "url not allowed on the configured scope: {}".
[[nodiscard]] auto check_fetch_url(const call_grant& grant, std::string_view url) -> zt::result<void>;
/// "open_url": "Not allowed to open url {}".
[[nodiscard]] auto check_open_url(const call_grant& grant, std::string_view url) -> zt::result<void>;
/// "open_path": "Not allowed to open path {}". Answers the normalised path.
[[nodiscard]] auto check_open_path(const call_grant& grant, std::string_view path) -> zt::result<std::string>;

}  // namespace zt::shell
