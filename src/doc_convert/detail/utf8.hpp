#pragma once
//! Small UTF-8 helpers shared by the converters and the sparse test.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zt::doc_convert::detail {

/// Strict validation: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
[[nodiscard]] auto is_valid_utf8(std::string_view text) -> bool;

/// Drops a leading UTF-8 byte-order mark.
[[nodiscard]] auto strip_bom(std::string_view text) -> std::string_view;

/// Decodes the code point at `pos` and advances `pos`; an invalid byte yields U+FFFD and
/// advances by one, so callers never loop forever on bad input.
[[nodiscard]] auto next_code_point(std::string_view text, std::size_t& pos) -> char32_t;

/// Unicode White_Space property.
[[nodiscard]] auto is_unicode_space(char32_t c) -> bool;

/// Appends `c` encoded as UTF-8.
void append_utf8(std::string& out, char32_t c);

}  // namespace zt::doc_convert::detail
