/*
 * Gives conversions a shared result type, so a caller can handle failure alike whichever format it
 * picked. Three read from a mutable package; the other four take a view of raw bytes, which the
 * caller must keep alive during the call.
 */
#pragma once
//! The converters, one per format: bytes in, Markdown out.

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "doc_convert/detail/package.hpp"

namespace zt::doc_convert::detail {

[[nodiscard]] auto docx_to_markdown(package& pkg) -> zt::result<std::string>;
[[nodiscard]] auto pptx_to_markdown(package& pkg) -> zt::result<std::string>;
[[nodiscard]] auto xlsx_to_markdown(package& pkg) -> zt::result<std::string>;
[[nodiscard]] auto notebook_to_markdown(std::string_view bytes) -> zt::result<std::string>;
[[nodiscard]] auto text_to_markdown(std::string_view bytes) -> zt::result<std::string>;
[[nodiscard]] auto csv_to_markdown(std::string_view bytes) -> zt::result<std::string>;
[[nodiscard]] auto json_to_markdown(std::string_view bytes) -> zt::result<std::string>;

}  // namespace zt::doc_convert::detail
