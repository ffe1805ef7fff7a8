#pragma once
//! HTML to Markdown over gumbo: headings, paragraphs, emphasis, links, images, lists, tables,
//! code and quotes; scripts, styles and the document head are dropped.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zt::doc_convert::detail {

/// Converts HTML bytes, which must be UTF-8 (a leading byte-order mark is dropped).
[[nodiscard]] auto html_to_markdown(std::string_view html) -> zt::result<std::string>;

/// Same with an explicit bound on the memory of the parse tree (the conversion's structure
/// budget bounds it too); a page whose tree would need more is refused as too large.
[[nodiscard]] auto html_to_markdown(std::string_view html, std::size_t tree_budget) -> zt::result<std::string>;

}  // namespace zt::doc_convert::detail
