// Excel workbooks: every sheet, in workbook order, as a heading and a pipe table built from
// the shared strings and the cell values; dates are written as ISO dates.

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "doc_convert/detail/budget.hpp"
#include "doc_convert/detail/formats.hpp"
#include "doc_convert/detail/markdown.hpp"

namespace zt::doc_convert::detail {

namespace {

// The last column, XFD, is 24*676 + 6*26 + 4 = 16384.
constexpr long max_columns = 16'384;
constexpr long max_rows = 1'048'576;
// Largest table written; a sheet with cells far apart must not turn into gigabytes.
constexpr std::size_t max_cells = 16u << 20;

auto spreadsheet_failure() { return zt::fail("failed to read spreadsheet", zt::error_kind::parse); }

// Built-in formats are known by id alone, so a style can use one without any format code in the
// workbook.
auto is_builtin_date(int id) -> bool { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

// Looks for a date or time letter outside quoted text, escapes and brackets. "yyyy-mm-dd" matches
// at once, while the 'd' in "[Red]0.00" and the letters in 0 "days" do not count.
auto is_date_code(std::string_view code) -> bool {
    bool quoted = false, bracket = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\\') {
            // Steps over the escaped character too, so an escaped quote does not open a quoted
            // run.
            ++i;
            continue;
        }
        if (c == '[') bracket = true;
        if (c == ']') bracket = false;
        if (bracket) continue;
        switch (c) {
            case 'y': case 'Y': case 'd': case 'D': case 'h': case 'H': case 's': case 'S': case 'm': case 'M': return true;
            default: break;
        }
    }
    return false;
}

// Serial day number to a civil date (days from 1970-01-01, Howard Hinnant's algorithm).
auto civil(long long days) -> std::string {
    // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, and month
    // lengths follow one formula. Day 0 becomes 719468: era 4, yoe 369, doy 306, mp 10, hence
    // 1970-01-01.
    days += 719468;
    // Division truncates toward zero, so negative days are shifted first to round down to the
    // right 400-year era.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

auto format_date(double serial, bool date1904, bool has_date_part) -> std::string {
    // Serials that are no usable date are written as plain numbers; 2958465 is 9999-12-31 in the
    // 1900 system.
    if (!std::isfinite(serial) || serial < 0 || serial > 2'958'465.0) return fmt::format("{}", serial);
    auto whole = static_cast<long long>(std::floor(serial));
    long long seconds = std::llround((serial - static_cast<double>(whole)) * 86400.0);
    // Rounding can reach a full day: 1.999999 leaves 86399.91 seconds, which rounds to 86400 and
    // must carry into the next day instead of printing 24:00:00.
    if (seconds >= 86400) {
        ++whole;
        seconds -= 86400;
    }
    std::string out;
    if (has_date_part) {
        long long unix_days = 0;
        if (date1904) {
            unix_days = whole - 24107;  // 1904-01-01 is day 0
        } else {
            // Day 60 is the phantom 1900-02-29; days before it are one off.
            unix_days = (whole < 60 ? whole + 1 : whole) - 25569;
        }
        out = civil(unix_days);
    }
    // A date at midnight is written without a time, but a time-only value always shows one.
    // 45292.75 gives "2024-01-01 18:00:00", and a time-only 0.5 gives "12:00:00".
    if (seconds != 0 || !has_date_part) {
        if (!out.empty()) out += ' ';
        out += fmt::format("{:02}:{:02}:{:02}", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    }
    return out;
}

// Serves shared strings (<si>) and inline strings (<is>) alike, joining the pieces in document
// order.
auto node_text(pugi::xml_node n) -> std::string {
    // Rich text keeps its runs in <r><t>; phonetic guides (<rPh>) are not part of the value.
    std::string out;
    for (pugi::xml_node c : n.children()) {
        const auto name = local_name(c.name());
        if (name == "t") out += c.text().get();
        if (name == "r") out += child_named(c, "t").text().get();
    }
    return out;
}

// Converts one workbook per instance. The loaders append to the members, so run is meant to be
// called once, and the package must outlive the writer.
class xlsx_writer {
public:
    explicit xlsx_writer(package& pkg) : pkg_(pkg) {}

    auto run() -> zt::result<std::string> {
        const std::string main_part = pkg_.main_part("xl/workbook.xml");
        auto book = pkg_.xml(main_part);
        if (!book) return fail_as_sheet(book.error());
        auto rels = pkg_.relationships(main_part);
        if (!rels) return fail_as_sheet(rels.error());
        const pugi::xml_node root = (*book)->doc.document_element();
        // Must be known before any sheet is read, because cell_value passes it to format_date.
        date1904_ = attr_named(child_named(root, "workbookPr"), "date1904").as_bool(false);

        for (const auto& [id, rel] : *rels) {
            if (rel.external) continue;
            // Only the end of the relationship type is compared, so the namespace in front of it
            // does not matter.
            if (rel.type.ends_with("/sharedStrings")) strings_part_ = rel.target;
            if (rel.type.ends_with("/styles")) styles_part_ = rel.target;
        }
        // Strings and styles come before the sheets, whose cells refer to both by index.
        if (auto r = load_strings(); !r) return fail_as_sheet(r.error());
        if (auto r = load_styles(); !r) return fail_as_sheet(r.error());

        std::vector<std::string> sections;
        for (pugi::xml_node s : child_named(root, "sheets").children()) {
            if (local_name(s.name()) != "sheet") continue;
            const auto it = rels->find(rel_attr(s));
            // A sheet whose part cannot be located is left out, heading included, but one that is
            // present and fails to read ends the whole conversion.
            if (it == rels->end() || it->second.external || !pkg_.has(it->second.target)) continue;
            auto table = sheet(it->second.target);
            if (!table) return fail_as_sheet(table.error());
            std::string section = "## " + escape_inline(collapse_spaces(attr_named(s, "name").value()));
            // A sheet without values keeps its heading.
            if (!table->empty()) section += "\n\n" + *table;
            sections.push_back(std::move(section));
        }
        std::string out = join_blocks(sections);
        if (!out.empty()) out += '\n';
        return out;
    }

private:
    package& pkg_;
    bool date1904_ = false;
    std::string strings_part_, styles_part_;
    // A string's position here is the index that cells store.
    std::vector<std::string> strings_;
    std::vector<int> xf_kind_;  // per cell style: 0 plain, 1 date, 2 time only

    // Zip trouble keeps its own text; everything else inside a workbook is a broken spreadsheet.
    static auto fail_as_sheet(const zt::error& e) -> tl::unexpected<zt::error> {
        // Errors are told apart by their message text, so rewording those messages where they are
        // raised changes which ones get through here.
        if (e.message == "failed to read ZIP archive" || e.message.starts_with("input too large") ||
            e.message.starts_with("document too large"))
            return zt::fail(e);
        return spreadsheet_failure();
    }

    auto load_strings() -> zt::result<void> {
        // A workbook without this part is valid: the table stays empty and no error is raised.
        if (strings_part_.empty() || !pkg_.has(strings_part_)) return {};
        auto part = pkg_.xml(strings_part_);
        if (!part) return zt::fail(part.error());
        for (pugi::xml_node si : (*part)->doc.document_element().children())
            if (local_name(si.name()) == "si") {
                // Empty strings are stored as well; skipping one would shift every later index.
                strings_.push_back(node_text(si));
                spend_text(strings_.back().size() + sizeof(std::string));
            }
        return {};
    }

    auto load_styles() -> zt::result<void> {
        if (styles_part_.empty() || !pkg_.has(styles_part_)) return {};
        auto part = pkg_.xml(styles_part_);
        if (!part) return zt::fail(part.error());
        const pugi::xml_node root = (*part)->doc.document_element();
        // Holds date and time formats only; other ids fall through to the built-in check below.
        std::map<int, int> custom;  // numFmtId -> kind
        for (pugi::xml_node f : child_named(root, "numFmts").children()) {
            const std::string_view code = attr_named(f, "formatCode").value();
            if (!is_date_code(code)) continue;
            bool has_date = false;
            // 'm' may mean month or minute, so only 'y' and 'd' prove a date part: "d/m/yyyy"
            // becomes kind 1, "h:mm" kind 2.
            for (char c : code) has_date = has_date || c == 'y' || c == 'Y' || c == 'd' || c == 'D';
            custom[attr_named(f, "numFmtId").as_int(-1)] = has_date ? 1 : 2;
        }
        for (pugi::xml_node xf : child_named(root, "cellXfs").children()) {
            if (local_name(xf.name()) != "xf") continue;
            const int id = attr_named(xf, "numFmtId").as_int(0);
            int kind = 0;
            if (auto it = custom.find(id); it != custom.end()) {
                kind = it->second;
            } else if (is_builtin_date(id)) {
                // Ids 18 to 21 and 45 to 47 show a time only; 14 to 17 and 22 include a date.
                kind = (id >= 18 && id <= 21) || (id >= 45 && id <= 47) ? 2 : 1;
            }
            // Plain styles are pushed too, because a cell's "s" attribute is a position in this
            // list.
            xf_kind_.push_back(kind);
        }
        return {};
    }

    // The type attribute decides how <v> is read. Only a cell of none of the types tested here
    // gets as far as its style, where a number may turn into a date.
    auto cell_value(pugi::xml_node c) -> std::string {
        const std::string_view type = attr_named(c, "t").value();
        const std::string v = child_named(c, "v").text().get();
        if (type == "s") {
            const long index = std::strtol(v.c_str(), nullptr, 10);
            // An index outside the table yields an empty value, which sheet then drops like a
            // blank cell.
            return (index >= 0 && static_cast<std::size_t>(index) < strings_.size()) ? strings_[static_cast<std::size_t>(index)] : "";
        }
        if (type == "inlineStr") return node_text(child_named(c, "is"));
        if (type == "b") return v == "1" ? "TRUE" : "FALSE";
        if (type == "str" || type == "e" || v.empty()) return v;
        const long style = attr_named(c, "s").as_int(0);
        // Without a styles part the list is empty, so numbers stay as stored.
        if (style >= 0 && static_cast<std::size_t>(style) < xf_kind_.size() && xf_kind_[static_cast<std::size_t>(style)] != 0) {
            char* end = nullptr;
            const double serial = std::strtod(v.c_str(), &end);
            // Text that does not start with a number is returned unchanged below.
            if (end != v.c_str()) return format_date(serial, date1904_, xf_kind_[static_cast<std::size_t>(style)] == 1);
        }
        return v;
    }

    // "B12" -> column 1, row 11 (zero based); false when malformed or out of range.
    static auto parse_ref(std::string_view ref, long& col, long& row) -> bool {
        std::size_t i = 0;
        long c = 0, r = 0;
        while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
            // Letters count from 1, with no zero digit: "AB" is 1*26 + 2 = 28, hence column 27.
            // Checking the limit after each letter also keeps a long run from overflowing.
            c = c * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
            if (c > max_columns) return false;
            ++i;
        }
        if (c == 0 || i == ref.size()) return false;
        while (i < ref.size() && std::isdigit(static_cast<unsigned char>(ref[i]))) {
            r = r * 10 + (ref[i] - '0');
            if (r > max_rows) return false;
            ++i;
        }
        // Rejects "B0" and trailing characters as in "B12x". The outputs are written only after
        // this, so a failure leaves them untouched.
        if (r == 0 || i != ref.size()) return false;
        col = c - 1;
        row = r - 1;
        return true;
    }

    // Gathers the non-blank cells in a sparse map first, then lays them out as a table from the
    // leftmost to the rightmost used column. Rows without a value do not appear.
    auto sheet(const std::string& path) -> zt::result<std::string> {
        auto part = pkg_.xml(path);
        if (!part) return zt::fail(part.error());
        std::map<long, std::map<long, std::string>> cells;
        long next_row = 0;
        long min_col = max_columns, max_col = -1;
        std::size_t count = 0;
        for (pugi::xml_node row : child_named((*part)->doc.document_element(), "sheetData").children()) {
            if (local_name(row.name()) != "row") continue;
            long r = attr_named(row, "r").as_int(0) - 1;
            // A missing or unusable row number means the row follows the previous one.
            if (r < 0 || r >= max_rows) r = next_row;
            next_row = r + 1;
            long next_col = 0;
            for (pugi::xml_node c : row.children()) {
                if (local_name(c.name()) != "c") continue;
                long col = next_col, rr = r;
                // A cell without a reference sits right of the previous one. When a reference is
                // given, its row overrides the number of the enclosing <row>.
                if (auto ref = attr_named(c, "r"); ref && !parse_ref(ref.value(), col, rr)) return spreadsheet_failure();
                // Reached by a cell without a reference that follows column XFD, where next_col is
                // already 16384.
                if (col >= max_columns) return spreadsheet_failure();
                next_col = col + 1;
                std::string value = cell_value(c);
                // Blank cells are dropped before they can widen the table, but after next_col has
                // moved, so later cells keep their place.
                if (trim(value).empty()) continue;
                if (++count > max_cells) return spreadsheet_failure();
                // A shared string is copied into every cell that names it; a cell costs its map entry too.
                spend_text(value.size() + 64);
                min_col = std::min(min_col, col);
                max_col = std::max(max_col, col);
                // If two cells name the same position, the later one wins.
                cells[rr][col] = std::move(value);
            }
        }
        if (cells.empty()) return std::string();
        const auto width = static_cast<std::size_t>(max_col - min_col + 1);
        // Size is used rows times width, not cell count: A1 and XFD2 alone need 2*16384 = 32768
        // places. At full width the limit allows 1024 rows.
        if (cells.size() * width > max_cells) return spreadsheet_failure();
        // The table holds every position between the cells, empty or not.
        spend_text(cells.size() * width * sizeof(std::string));
        std::vector<std::vector<std::string>> rows;
        for (const auto& [r, line] : cells) {
            std::vector<std::string> row(width);
            for (const auto& [col, value] : line) {
                std::string text;
                // A table row must stay on one line. Line breaks are replaced after escaping, so
                // that <br> is not escaped itself; "a\r\nb" becomes "a<br>b".
                for (char ch : escape_inline(value)) {
                    if (ch == '\n') text += "<br>";
                    else if (ch != '\r') text += ch;
                }
                row[static_cast<std::size_t>(col - min_col)] = std::move(text);
            }
            rows.push_back(std::move(row));
        }
        return pipe_table(rows);
    }
};

}  // namespace

auto xlsx_to_markdown(package& pkg) -> zt::result<std::string> { return xlsx_writer(pkg).run(); }

}  // namespace zt::doc_convert::detail
