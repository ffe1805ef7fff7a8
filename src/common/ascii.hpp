#pragma once
//! ASCII rules of protocol and markup text (schemes, host names, header names, media types, tags):
//! never the locale's, which the window sets to the user's and whose case mapping may touch bytes
//! above 0x7F. Bytes that are not ASCII pass through every function unchanged.

#include <string>
#include <string_view>

namespace zt::ascii {

/// Space and horizontal tab: HTTP's optional white space.
inline constexpr std::string_view blanks = " \t";
/// The six white-space characters of the "C" locale.
inline constexpr std::string_view white_space = " \t\n\v\f\r";

/// Whether `c` is an ASCII letter.
[[nodiscard]] constexpr auto is_alpha(char c) -> bool { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// Whether `c` is an ASCII decimal digit.
[[nodiscard]] constexpr auto is_digit(char c) -> bool { return c >= '0' && c <= '9'; }

/// `c` in lower case when it is an ASCII capital letter, else `c`.
[[nodiscard]] constexpr auto to_lower(char c) -> char { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// `text` with its ASCII capital letters in lower case.
[[nodiscard]] auto to_lower(std::string_view text) -> std::string;

/// `text` without the leading and trailing characters that are in `set` (say which: `blanks`,
/// `white_space`, or a set of the caller's such as a line's end).
[[nodiscard]] auto trim(std::string_view text, std::string_view set) -> std::string_view;

/// The value of a hexadecimal digit of either case; -1 for any other character.
[[nodiscard]] constexpr auto hex_value(char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// `text` with each "%" that two hexadecimal digits follow replaced by the byte they give; every
/// other byte, a lone "%" included, stays as it is. "+" is no space here (form decoding replaces it
/// first).
[[nodiscard]] auto percent_decode(std::string_view text) -> std::string;

}  // namespace zt::ascii
