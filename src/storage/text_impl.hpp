#pragma once
//! Text helpers of the storage module.

#include <filesystem>
#include <string>
#include <string_view>

namespace zt::storage::detail {

/// `bytes` as valid UTF-8, each invalid sequence replaced by U+FFFD.
[[nodiscard]] auto lossy_utf8(std::string_view bytes) -> std::string;
/// Whether `bytes` is valid UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
[[nodiscard]] auto valid_utf8(std::string_view bytes) -> bool;
/// A path in plain text form for messages.
[[nodiscard]] inline auto display(const std::filesystem::path& p) -> std::string { return lossy_utf8(p.native()); }

}  // namespace zt::storage::detail
