#pragma once
//! The capability the application asks for, as compiled in (resolved against the manifests by the shell).

#include <string>
#include <vector>

#include "config/manifests.hpp"

namespace zt::config {

/// One entry of a capability definition: a permission or set as "key:identifier", with scope values of its own.
struct capability_entry {
    std::string identifier;
    std::vector<scope_value> allow = {};
    std::vector<scope_value> deny = {};
};

/// What the application asks for, before resolution against the manifests.
struct capability_definition {
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool local = true;
    std::vector<std::string> remote_urls;
    std::vector<capability_entry> permissions;
};

/// The application's capability definition (window "main", local pages only).
[[nodiscard]] auto app_capability_definition() -> capability_definition;

}  // namespace zt::config
