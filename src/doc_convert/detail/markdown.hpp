#pragma once
//! Markdown building blocks shared by every converter. Each counts the text it builds against
//! the conversion's budget (`spend_text`), most before they build it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zt::doc_convert::detail {

/// Escapes the characters that would start emphasis, code or links inside running text.
[[nodiscard]] auto escape_inline(std::string_view text) -> std::string;

/// Escapes a block's first characters when they would read as a heading, quote or list marker.
[[nodiscard]] auto escape_block_start(std::string text) -> std::string;

/// Wraps `inner` in `marker` (for example "**"), keeping its outer blanks outside the markers
/// so the result still parses as emphasis; blank text stays unmarked.
[[nodiscard]] auto wrap_emphasis(std::string_view inner, std::string_view marker) -> std::string;

/// Fenced code block with a fence longer than any backtick run inside `code`.
[[nodiscard]] auto fenced_code(std::string_view code, std::string_view language) -> std::string;

/// Inline code span with enough backticks to hold `code`.
[[nodiscard]] auto code_span(std::string_view code) -> std::string;

/// A pipe table; the first row is the header. Rows are padded to the widest one.
[[nodiscard]] auto pipe_table(const std::vector<std::vector<std::string>>& rows) -> std::string;

/// Writes a pipe table row by row, for tables read twice rather than held: the first row is
/// the header, and every row is padded to `width` cells (cells past it are dropped).
class pipe_table_writer {
public:
    explicit pipe_table_writer(std::size_t width) : width_(width) {}
    void row(const std::vector<std::string>& cells);
    /// The next cell of the row being written.
    void cell(std::string_view text);
    /// Ends the row being written, padded to the width.
    void end_row();
    /// The table without a final line feed; empty when no row was written or `width` is 0.
    [[nodiscard]] auto finish() && -> std::string;

private:
    std::size_t width_;
    std::size_t rows_ = 0;
    std::size_t cells_ = 0;  // of the row being written
    std::string out_;
};

/// What `pipe_table` writes at most for `rows` rows of `width` cells holding `cell_bytes` in all.
[[nodiscard]] auto pipe_table_size(std::size_t rows, std::size_t width, std::size_t cell_bytes) -> std::size_t;

/// Collapses every run of ASCII white space into one space.
[[nodiscard]] auto collapse_spaces(std::string_view text) -> std::string;

/// Trims ASCII white space on both sides.
[[nodiscard]] auto trim(std::string_view text) -> std::string_view;

/// Prefixes every non-empty line after the first with `indent`.
[[nodiscard]] auto indent_following_lines(std::string_view text, std::string_view indent) -> std::string;

/// Joins blocks with one blank line, skipping empty ones.
[[nodiscard]] auto join_blocks(const std::vector<std::string>& blocks) -> std::string;

}  // namespace zt::doc_convert::detail
