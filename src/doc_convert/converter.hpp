#pragma once
//! The document-to-Markdown converter both commands use: a file by path, or bytes with a
//! format hint. Errors carry the texts the user sees. Every conversion runs within bounds on
//! what it builds (see `detail::budget_limits`), so no input drives it past a few hundred MB.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "doc_convert/detail/budget.hpp"
#include "doc_convert/detail/package.hpp"

namespace zt::doc_convert {

/// Settings of one conversion.
struct convert_settings {
    /// Inputs larger than this are refused before they are read.
    std::size_t input_limit = 524'288'000;
    /// HTML and the text formats are held and parsed whole: larger ones are refused before they are read.
    std::size_t markup_input_limit = 32u << 20;
    /// Bounds on the uncompressed parts of Office packages.
    detail::package_limits package{};
    /// Bounds on what the conversion builds.
    detail::budget_limits budget{};
};

/// Converts the file at `path` by its content's signature or, failing that, its lower-cased
/// extension. Its size is tested first; a package is then read part by part, any other format whole.
[[nodiscard]] auto convert_file(const std::string& path, const convert_settings& settings) -> zt::result<std::string>;

/// Converts `bytes` as `format` ("html", "docx", "txt", ... as a file extension would say),
/// after the same signature tests as a file.
[[nodiscard]] auto convert_bytes(std::string_view bytes, std::string_view format, const convert_settings& settings)
    -> zt::result<std::string>;

/// Converts `bytes` as HTML whatever their first bytes are (a fetched page).
[[nodiscard]] auto convert_html(std::string_view bytes, const convert_settings& settings) -> zt::result<std::string>;

}  // namespace zt::doc_convert
