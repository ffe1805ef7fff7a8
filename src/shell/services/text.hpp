#pragma once
//! Small text checks the services share.

#include <string_view>

namespace zt::shell::services {

/// Whether `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
[[nodiscard]] auto is_valid_utf8(std::string_view s) -> bool;

}  // namespace zt::shell::services
