#pragma once
//! Text helpers of the storage module.

#include <filesystem>
#include <string>

#include "common/utf8.hpp"

namespace zt::storage::detail {

/// A path in plain text form for messages (bytes that are not UTF-8 replaced).
[[nodiscard]] inline auto display(const std::filesystem::path& p) -> std::string {
    return utf8::replace_invalid(p.native());
}

}  // namespace zt::storage::detail
