#pragma once
//! The permission manifests compiled into the program: what each plugin key offers.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zt::config {

/// A scope entry as stored: any JSON value; the compiled-in ones are {"url": …} or {"path": …}.
using scope_value = nlohmann::json;

/// One grantable unit of a manifest.
struct permission {
    std::string identifier;
    std::vector<std::string> commands_allow = {};
    std::vector<std::string> commands_deny = {};
    std::optional<std::vector<scope_value>> scope_allow = {};
    std::optional<std::vector<scope_value>> scope_deny = {};
    std::optional<std::vector<std::string>> platforms = {};  // absent: every platform
    std::optional<std::string> description = {};
    std::optional<uint64_t> version = {};
};

/// A named group of permissions or sets of the same manifest (bare identifiers; the "core" default
/// set names other manifests' sets as "key:identifier").
struct permission_set {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;
};

/// The permissions one plugin key offers.
struct permission_manifest {
    std::optional<permission_set> default_set;
    std::map<std::string, permission> permissions;
    std::map<std::string, permission_set> sets;
    std::optional<nlohmann::json> global_scope_schema;
};

using manifest_map = std::map<std::string, permission_manifest>;

/// The 24 base-directory variables path scopes may start with, in order of their words.
[[nodiscard]] auto base_directory_variables() -> const std::vector<std::string>&;

/// The 22 compiled-in manifests.
[[nodiscard]] auto build_manifests() -> manifest_map;

}  // namespace zt::config
