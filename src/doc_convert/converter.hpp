#pragma once
//! The document-to-Markdown converter both commands use: a file by path, or bytes with a
//! format hint. Errors carry the texts the user sees.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "doc_convert/detail/package.hpp"

namespace zt::doc_convert {

/// Settings of one conversion.
struct convert_settings {
    /// Inputs larger than this are refused before they are read.
    std::size_t input_limit = 524'288'000;
    /// Bounds on the uncompressed parts of Office packages.
    detail::package_limits package{};
};

/// Reads the file at `path` (size first, then whole) and converts it by its content's
/// signature or, failing that, its lower-cased extension.
[[nodiscard]] auto convert_file(const std::string& path, const convert_settings& settings) -> zt::result<std::string>;

/// Converts `bytes` as `format` ("html", "docx", "txt", ... as a file extension would say),
/// after the same signature tests as a file.
[[nodiscard]] auto convert_bytes(std::string_view bytes, std::string_view format, const convert_settings& settings)
    -> zt::result<std::string>;

}  // namespace zt::doc_convert
