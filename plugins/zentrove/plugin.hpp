#pragma once
//! The Zentrove companion plugin: counts launches at setup and answers `open`, `hide_splash` and
//! `request_review` with their desktop values.

#include "shell/plugin.hpp"

namespace zt::plugins {

/// Builds the plugin registered as "zentrove".
[[nodiscard]] auto zentrove_plugin_init() -> shell::plugin_ptr;

}  // namespace zt::plugins
