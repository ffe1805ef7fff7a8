#pragma once
//! The context start-up hands to the shell: the compiled-in configuration with the rules and files
//! built from it. Built once by `build_app_config`; read-only afterwards, readable from any thread
//! without a lock.

#include "config/app_config.hpp"
#include "config/embedded_assets.hpp"
#include "shell/access/access.hpp"

namespace zt::shell {

/// What start-up hands to the shell. Owns everything it holds.
struct app_context {
    config::app_config config;
    config::package_details package;
    const config::window_icon* icon = nullptr;  // compiled-in pixels
    access_rules access;
    config::embedded_assets assets;
};

/// Builds the context around the interface files. Reads nothing from outside the program; no failure.
[[nodiscard]] auto build_app_config(config::embedded_assets assets) -> app_context;

}  // namespace zt::shell
