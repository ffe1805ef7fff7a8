#pragma once
//! UTF-8 text: the one decoder of the program and what is built on it. Only well-formed sequences
//! count as characters (no overlong forms, no surrogates, nothing above U+10FFFF, nothing cut
//! short); what a caller does with other bytes is in the name of the function it calls: refuse
//! them (`is_valid`), replace them (`replace_invalid`, `next_code_point`) or leave them as they
//! are (`trim_white_space`, `length`, `head`, `tail`).

#include <cstddef>
#include <string>
#include <string_view>

namespace zt::utf8 {

/// Whether all of `text` is well-formed UTF-8.
[[nodiscard]] auto is_valid(std::string_view text) -> bool;

/// `text` with every byte that starts no well-formed sequence replaced by U+FFFD.
[[nodiscard]] auto replace_invalid(std::string_view text) -> std::string;

/// Decodes the character at `pos` and advances `pos` past it; a byte that starts no well-formed
/// sequence yields U+FFFD and advances by one, so callers never loop forever on bad input.
[[nodiscard]] auto next_code_point(std::string_view text, std::size_t& pos) -> char32_t;

/// The Unicode White_Space property.
[[nodiscard]] auto is_white_space(char32_t c) -> bool;

/// `text` without leading and trailing White_Space characters. Bytes that are not well-formed
/// UTF-8 are no white space: trimming stops at them and leaves them as they are.
[[nodiscard]] auto trim_white_space(std::string_view text) -> std::string_view;

/// Drops a leading byte-order mark.
[[nodiscard]] auto strip_bom(std::string_view text) -> std::string_view;

/// Number of characters of `text`; each byte that starts no well-formed sequence counts as one.
[[nodiscard]] auto length(std::string_view text) -> std::size_t;

/// The first `count` characters of `text` (counted as `length` does), never a part of one.
[[nodiscard]] auto head(std::string_view text, std::size_t count) -> std::string_view;

/// The last `count` characters of `text` (counted as `length` does), never a part of one.
[[nodiscard]] auto tail(std::string_view text, std::size_t count) -> std::string_view;

}  // namespace zt::utf8
