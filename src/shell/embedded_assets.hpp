#pragma once
//! Reading the compiled-in interface table: each file is decompressed when it is asked for.

#include <optional>
#include <string>
#include <string_view>

#include "config/embedded_assets.hpp"

namespace zt::shell {

/// The decompressed bytes of `key`, decompressed anew on every call (nothing is cached).
/// Absent when there is no such file or its stream is damaged.
[[nodiscard]] auto asset_bytes(const config::embedded_assets& assets, std::string_view key) -> std::optional<std::string>;

/// Brotli-compresses `bytes` (quality 11); what the build step stores per file. Used by tests and tools.
[[nodiscard]] auto brotli_compress(std::string_view bytes) -> std::string;

}  // namespace zt::shell
