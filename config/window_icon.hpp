#pragma once
//! The compiled-in 32 x 32 window icon.

#include "config/app_config.hpp"

namespace zt::config {

/// RGBA pixels, row by row: a teal disc with three light branches, on transparency.
[[nodiscard]] auto compiled_window_icon() -> const window_icon&;

}  // namespace zt::config
