#pragma once
//! The built interface as compiled into the program (generated at build time from ZT_UI_DIST).

#include <cstddef>

#include "config/embedded_assets.hpp"

namespace zt::lib {

/// A fresh copy of the embedded interface table (one Brotli stream per file, with CSP hash sources).
[[nodiscard]] auto embedded_interface() -> config::embedded_assets;
/// How many files the table holds (0 when the build found no built interface).
[[nodiscard]] auto embedded_interface_file_count() -> std::size_t;

}  // namespace zt::lib
