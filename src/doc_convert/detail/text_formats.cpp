// Text formats: plain text and Markdown pass through, CSV becomes a table, JSON a code block,
// and notebooks give their Markdown cells as written and their code cells fenced.

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "doc_convert/detail/budget.hpp"
#include "doc_convert/detail/formats.hpp"
#include "doc_convert/detail/markdown.hpp"

namespace zt::doc_convert::detail {

namespace {

auto checked_text(std::string_view bytes) -> zt::result<std::string> {
    bytes = utf8::strip_bom(bytes);
    if (!utf8::is_valid(bytes)) return zt::fail("invalid UTF-8 content", zt::error_kind::parse);
    spend_text(bytes.size());
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            out += '\n';
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            out += bytes[i];
        }
    }
    return out;
}

auto with_final_newline(std::string text) -> std::string {
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

// Notebook sources are a string or a list of lines.
auto source_text(const nlohmann::json& cell) -> std::string {
    const auto it = cell.find("source");
    if (it == cell.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    std::string out;
    if (it->is_array())
        for (const auto& line : *it)
            if (line.is_string()) out += line.get<std::string>();
    return out;
}

// Calls `field` with every field of `s` and `end_row` after the last of each record: commas
// part fields, line feeds records, double quotes enclose fields (a doubled one stands for
// itself, a line feed inside is a space).
template <typename Field, typename EndRow>
void for_each_csv_field(const std::string& s, Field&& field_read, EndRow&& end_row) {
    std::string field;
    bool quoted = false, any = false;
    auto end_field = [&] {
        field_read(field);
        field.clear();
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        any = true;
        if (quoted) {
            if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c == '\n' ? ' ' : c;
            }
        } else if (c == '"' && field.empty()) {
            quoted = true;
        } else if (c == ',') {
            end_field();
        } else if (c == '\n') {
            end_field();
            end_row();
            any = false;
        } else {
            field += c;
        }
    }
    if (any) {
        end_field();
        end_row();
    }
}

}  // namespace

auto text_to_markdown(std::string_view bytes) -> zt::result<std::string> {
    auto text = checked_text(bytes);
    if (!text) return text;
    return with_final_newline(std::move(*text));
}

auto csv_to_markdown(std::string_view bytes) -> zt::result<std::string> {
    auto text = checked_text(bytes);
    if (!text) return text;
    // Read twice, never held as rows: first the table's size, then the table itself. A line of
    // commas would otherwise cost a string for every empty field.
    std::size_t width = 0, rows = 0, fields = 0, field_bytes = 0;
    for_each_csv_field(
        *text,
        [&](const std::string& f) {
            ++fields;
            field_bytes += f.size();
        },
        [&] {
            width = std::max(width, fields);
            fields = 0;
            ++rows;
        });
    if (rows == 0) return std::string();
    spend_text(pipe_table_size(rows, width, field_bytes));
    pipe_table_writer table(width);
    for_each_csv_field(
        *text, [&](const std::string& f) { table.cell(escape_inline(f)); }, [&] { table.end_row(); });
    return with_final_newline(std::move(table).finish());
}

auto json_to_markdown(std::string_view bytes) -> zt::result<std::string> {
    auto text = checked_text(bytes);
    if (!text) return text;
    while (!text->empty() && text->back() == '\n') text->pop_back();
    return with_final_newline(fenced_code(*text, "json"));
}

auto notebook_to_markdown(std::string_view bytes) -> zt::result<std::string> {
    auto text = checked_text(bytes);
    if (!text) return text;
    // The parsed tree takes many times the bytes of short values ("[0,0,0"): each value is
    // counted as it is read, and the parse ends when the structure budget runs out.
    const auto count_value = [](int, nlohmann::json::parse_event_t, nlohmann::json& parsed) {
        std::size_t cost = 64;
        if (parsed.is_string()) cost += parsed.get_ref<const std::string&>().size();
        if (!take_structure(cost)) structure_exhausted();
        return true;
    };
    const auto doc = nlohmann::json::parse(*text, count_value, false);
    if (doc.is_discarded() || !doc.is_object())
        return zt::fail("malformed document: the notebook is not a JSON object", zt::error_kind::parse);
    const auto cells = doc.find("cells");
    if (cells == doc.end() || !cells->is_array())
        return zt::fail("malformed document: the notebook has no cells", zt::error_kind::parse);
    std::string language = "python";
    if (const auto meta = doc.find("metadata"); meta != doc.end() && meta->is_object()) {
        if (auto ks = meta->find("kernelspec"); ks != meta->end() && ks->is_object() && ks->contains("language") &&
                                                 (*ks)["language"].is_string()) {
            language = (*ks)["language"].get<std::string>();
        } else if (auto li = meta->find("language_info"); li != meta->end() && li->is_object() &&
                                                          li->contains("name") && (*li)["name"].is_string()) {
            language = (*li)["name"].get<std::string>();
        }
    }
    std::vector<std::string> blocks;
    for (const auto& cell : *cells) {
        if (!cell.is_object()) continue;
        const auto kind = cell.find("cell_type");
        if (kind == cell.end() || !kind->is_string()) continue;
        const auto& type = kind->get_ref<const std::string&>();
        std::string source = source_text(cell);
        while (!source.empty() && source.back() == '\n') source.pop_back();
        if (type == "markdown") {
            blocks.push_back(std::move(source));
        } else if (type == "code") {
            if (!trim(source).empty()) blocks.push_back(fenced_code(source, language));
        } else if (type == "raw") {
            if (!trim(source).empty()) blocks.push_back(fenced_code(source, ""));
        }
    }
    return with_final_newline(join_blocks(blocks));
}

}  // namespace zt::doc_convert::detail
