#pragma once
//! Formatted runs of text, as Word and PowerPoint keep them, rendered to Markdown inline text.

#include <string>
#include <vector>

namespace zt::doc_convert::detail {

/// A stretch of text with one set of character formats.
struct run_piece {
    std::string text;   // plain text, or Markdown when `markdown` is set
    bool bold = false;
    bool italic = false;
    bool strike = false;
    std::string href;   // link target, empty for none
    bool markdown = false;
};

/// Merges neighbouring pieces of equal format and renders them: links, then strike, italic, bold.
[[nodiscard]] auto render_runs(const std::vector<run_piece>& pieces) -> std::string;

}  // namespace zt::doc_convert::detail
