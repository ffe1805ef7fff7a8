#pragma once
//! The edge-to-edge companion plugin: six touch-device commands that on the desktop answer fixed
//! values. The window's capability grants none of them.

#include "shell/plugin.hpp"

namespace zt::plugins {

/// Builds the plugin registered as "edge-to-edge".
[[nodiscard]] auto edge_to_edge_plugin_init() -> shell::plugin_ptr;

}  // namespace zt::plugins
