/*
 * Builds Markdown fragments from plain strings: escaped text, emphasis, code, tables, indented
 * lines and joined blocks. The functions hold no state of their own; the larger builders charge
 * the conversion's budget through spend_text, and only the table writer carries state, from cell
 * to cell and row to row. Tables pass through collapse_spaces and trim so that a cell stays on one
 * line, while code sizes its delimiters from the longest backtick run inside it.
 */
#include "doc_convert/detail/markdown.hpp"

#include <algorithm>
#include <cctype>

#include "common/ascii.hpp"
#include "doc_convert/detail/budget.hpp"

namespace zt::doc_convert::detail {

namespace {
auto is_space(char c) -> bool { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Any other character resets the count, so "a``b`" gives 2 for a backtick.
auto longest_run(std::string_view text, char c) -> std::size_t {
    std::size_t best = 0, run = 0;
    for (char ch : text) {
        run = (ch == c) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}
}  // namespace

auto escape_inline(std::string_view text) -> std::string {
    spend_text(text.size());
    std::string out;
    // The extra sixteenth is headroom for backslashes; text that needs more still fits, at the
    // cost of a reallocation.
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\': case '`': case '*': case '_': case '[': case ']': out += '\\'; break;
            case '<': {
                // Text that reads like a tag stays text wherever the Markdown is rendered.
                const char next = i + 1 < text.size() ? text[i + 1] : ' ';
                // "<b>" and "</b>" get a backslash, while "a < b" and a "<" at the very end stay
                // as they are. The cast matters because isalpha is undefined for negative char
                // values.
                if (std::isalpha(static_cast<unsigned char>(next)) || next == '/' || next == '!' || next == '?') out += '\\';
                break;
            }
            default: break;
        }
        out += c;
    }
    return out;
}

// Looks only at the start of the text. '*', '_' and '`' are not handled here; escape_inline is
// what escapes those.
auto escape_block_start(std::string text) -> std::string {
    if (text.empty()) return text;
    const char c = text[0];
    if (c == '#' || c == '>' || c == '+' || c == '=' || c == '|' ||
        (c == '-' && (text.size() == 1 || text[1] == ' ' || text[1] == '-'))) {
        return '\\' + text;
    }
    // An ordered list marker has at most nine digits, then '.' or ')', then a space or the end.
    // "12. Item" stops at i = 2 and becomes "12\. Item"; "3.5" is left alone because a digit
    // follows the dot.
    std::size_t i = 0;
    while (i < text.size() && i < 9 && text[i] >= '0' && text[i] <= '9') ++i;
    if (i > 0 && i < text.size() && (text[i] == '.' || text[i] == ')') &&
        (i + 1 == text.size() || text[i + 1] == ' ')) {
        text.insert(i, 1, '\\');
    }
    return text;
}

auto wrap_emphasis(std::string_view inner, std::string_view marker) -> std::string {
    std::size_t b = 0, e = inner.size();
    while (b < e && is_space(inner[b])) ++b;
    while (e > b && is_space(inner[e - 1])) --e;
    // Blank text has nothing to mark and is returned unchanged, without a charge.
    if (b == e) return std::string(inner);
    spend_text(inner.size() + 2 * marker.size());
    // The three slices put the blanks back in place: " a " with "**" becomes " **a** ".
    std::string out(inner.substr(0, b));
    out += marker;
    out += inner.substr(b, e - b);
    out += marker;
    out += inner.substr(e);
    return out;
}

auto fenced_code(std::string_view code, std::string_view language) -> std::string {
    // A fence must be longer than any backtick run in the code, or that run could close the block:
    // a run of 3 gives a fence of 4.
    const std::string fence(std::max<std::size_t>(3, longest_run(code, '`') + 1), '`');
    spend_text(code.size() + language.size() + 2 * fence.size() + 2);
    std::string out = fence;
    out += language;
    out += '\n';
    out += code;
    // The closing fence needs a line of its own, so a line feed is added only where the code does
    // not already end in one.
    if (!code.empty() && code.back() != '\n') out += '\n';
    out += fence;
    return out;
}

auto code_span(std::string_view code) -> std::string {
    const std::string ticks(longest_run(code, '`') + 1, '`');
    spend_text(code.size() + 2 * ticks.size() + 2);
    // A backtick at either edge would merge with the delimiter. One space on both sides keeps them
    // apart, and Markdown renderers strip it again: "`a" becomes "`` `a ``".
    const bool pad = !code.empty() && (code.front() == '`' || code.back() == '`');
    std::string out = ticks;
    if (pad) out += ' ';
    out += code;
    if (pad) out += ' ';
    return out + ticks;
}

namespace {
auto table_cell_text(std::string_view cell) -> std::string {
    std::string out;
    // Collapsing first turns line feeds into spaces, since a line feed would end the table row; a
    // '|' is escaped because it would end the cell.
    for (char c : collapse_spaces(cell)) {
        if (c == '|') out += '\\';
        out += c;
    }
    return std::string(trim(out));
}
}  // namespace

auto pipe_table_size(std::size_t rows, std::size_t width, std::size_t cell_bytes) -> std::size_t {
    // Each cell takes " " and " |" around its text, each row "|" and a line feed, the rule
    // under the header " --- |" a cell; the rare escaped "|" is not counted.
    return cell_bytes + rows * (width * 3 + 2) + width * 6 + 2;
}

void pipe_table_writer::row(const std::vector<std::string>& cells) {
    for (const auto& c : cells) cell(c);
    end_row();
}

void pipe_table_writer::cell(std::string_view text) {
    // Cells past the width are dropped, so a row cannot grow beyond the columns of the rule line.
    if (cells_ >= width_) return;
    out_ += cells_ == 0 ? "| " : " ";
    out_ += table_cell_text(text);
    out_ += " |";
    ++cells_;
}

void pipe_table_writer::end_row() {
    if (width_ == 0) return;
    // A row without cells still needs its opening '|', which cell() otherwise writes with the
    // first cell.
    if (cells_ == 0) out_ += '|';
    for (; cells_ < width_; ++cells_) out_ += "  |";
    out_ += '\n';
    cells_ = 0;
    // The rule line follows the first row only, which makes that row the header.
    if (++rows_ == 1) {
        out_ += '|';
        for (std::size_t i = 0; i < width_; ++i) out_ += " --- |";
        out_ += '\n';
    }
}

auto pipe_table_writer::finish() && -> std::string {
    // Removes the line feed of the last row. That row must have been closed with end_row(), or
    // this would take its closing '|' instead.
    if (!out_.empty()) out_.pop_back();
    return std::move(out_);
}

auto pipe_table(const std::vector<std::vector<std::string>>& rows) -> std::string {
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    if (rows.empty() || width == 0) return {};
    // Counted before it is built: short rows are padded to the widest, so a table can be far
    // larger than its cells.
    std::size_t cells_text = 0;
    for (const auto& r : rows)
        for (const auto& c : r) cells_text += c.size();
    // For 2 rows of 3 columns holding 10 bytes this charges 10 + 2 * 11 + 20 = 52.
    spend_text(pipe_table_size(rows.size(), width, cells_text));
    pipe_table_writer table(width);
    for (const auto& r : rows) table.row(r);
    return std::move(table).finish();
}

// White space at the ends shrinks to one space but is not removed; table_cell_text trims it
// afterwards.
auto collapse_spaces(std::string_view text) -> std::string {
    std::string out;
    out.reserve(text.size());
    bool in_space = false;
    for (char c : text) {
        if (is_space(c)) {
            if (!in_space) out += ' ';
            in_space = true;
        } else {
            out += c;
            in_space = false;
        }
    }
    return out;
}

// The result is a view into `text`, so the characters behind it must outlive it.
auto trim(std::string_view text) -> std::string_view { return ascii::trim(text, ascii::white_space); }

auto indent_following_lines(std::string_view text, std::string_view indent) -> std::string {
    // Nested lists indent the same text once for every level: counted each time, before it is built.
    spend_text(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) * indent.size());
    std::string out;
    out.reserve(text.size());
    bool first = true;
    std::size_t start = 0;
    // The `<=` gives a final line feed its empty last line, so it is kept: "a\nb\n" with two
    // spaces becomes "a\n  b\n".
    while (start <= text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        const auto line = text.substr(start, nl - start);
        if (!first) out += '\n';
        if (!first && !line.empty()) out += indent;
        out += line;
        first = false;
        start = nl + 1;
    }
    return out;
}

auto join_blocks(const std::vector<std::string>& blocks) -> std::string {
    std::size_t size = 0;
    // Two bytes per non-empty block pay for the separators; the last block has none after it, so
    // the charge is 2 above the real size.
    for (const auto& b : blocks) size += b.empty() ? 0 : b.size() + 2;
    spend_text(size);
    std::string out;
    out.reserve(size);
    for (const auto& b : blocks) {
        if (b.empty()) continue;
        if (!out.empty()) out += "\n\n";
        out += b;
    }
    return out;
}

}  // namespace zt::doc_convert::detail
