#pragma once
//! A linear pre-pass over HTML that bounds how deep elements nest before the real parser sees
//! them. The tree builder's scope checks walk the stack of open elements, so hostile nesting
//! costs it time in the square of the depth; start tags beyond the bound (and their end tags)
//! are dropped, which keeps every text and only flattens the excess structure.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zt::doc_convert::detail {

/// The HTML with start tags nested deeper than `max_depth` removed, or nullopt when nothing
/// had to change. The depth is over-estimated (end tags a parser would imply are only partly
/// known), so real pages keep their structure well within any sensible bound.
[[nodiscard]] auto limit_nesting(std::string_view html, std::size_t max_depth) -> std::optional<std::string>;

}  // namespace zt::doc_convert::detail
