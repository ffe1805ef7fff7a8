// Word documents: body paragraphs and tables in order, headings from paragraph styles,
// lists from the numbering definitions, runs with bold/italic/strike, links, footnotes.

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/ascii.hpp"
#include "doc_convert/detail/budget.hpp"
#include "doc_convert/detail/formats.hpp"
#include "doc_convert/detail/inline_runs.hpp"
#include "doc_convert/detail/markdown.hpp"

namespace zt::doc_convert::detail {

namespace {

// Structure (tables in cells, text boxes in text boxes) nested deeper than this is read as plain
// text, never recursed into. Elements that only wrap content (content controls, custom markup,
// tracked insertions, links) count no depth: they are walked with a stack of their own.
constexpr int max_depth = 100;
// List levels run from 0 to 8. Every array indexed by level has this size, so a level read from
// the document must be checked or clamped before use.
constexpr int max_levels = 9;

// A missing element is off, but an element without a value is on: `<w:b/>` is bold, `<w:b
// w:val="0"/>` is not.
auto is_on(pugi::xml_node toggle) -> bool {
    if (!toggle) return false;
    const std::string_view v = attr_named(toggle, "val").value();
    return !(v == "0" || v == "false" || v == "off" || v == "none");
}

// What one style says itself. Values it inherits are not copied in; style_lookup follows based_on
// when they are asked for.
struct style_info {
    std::string name;
    std::string based_on;
    int outline = -1;  // 0-based outline level, -1 for none
    // Empty when the style sets no numbering of its own, which lets the look-up go on to the style
    // it is based on.
    std::string num_id;
    int ilvl = -1;
    bool bold = false;
    bool italic = false;
};

// The defaults describe a bullet level and hold for levels that the numbering part leaves out.
struct level_info {
    bool ordered = false;
    long start = 1;
};

// Turns one document into Markdown. Reading fills blocks_ and note_order_, and the list counters,
// open fields and cited notes carry over from paragraph to paragraph, so a writer serves for a
// single run.
class docx_writer {
public:
    // Keeps a reference, so the package must outlive the writer.
    explicit docx_writer(package& pkg) : pkg_(pkg) {}

    // The order matters: notes are rendered with the styles already loaded, and the body comes
    // last because its runs look up the finished notes.
    auto run() -> zt::result<std::string> {
        const std::string main_part = pkg_.main_part("word/document.xml");
        auto rels = pkg_.relationships(main_part);
        if (!rels) return zt::fail(rels.error());
        rels_ = std::move(*rels);
        for (const auto& [id, rel] : rels_) {
            // An external target lies outside the package and cannot be read as a part.
            if (rel.external) continue;
            // Only the end of the type is compared, so the prefix in front of it, which differs
            // between the variants of the format, plays no part.
            if (rel.type.ends_with("/styles")) styles_part_ = rel.target;
            if (rel.type.ends_with("/numbering")) numbering_part_ = rel.target;
            if (rel.type.ends_with("/footnotes")) footnotes_part_ = rel.target;
            if (rel.type.ends_with("/endnotes")) endnotes_part_ = rel.target;
        }
        if (auto r = load_styles(); !r) return zt::fail(r.error());
        if (auto r = load_numbering(); !r) return zt::fail(r.error());
        if (auto r = load_notes(footnotes_part_, "footnote", footnotes_); !r) return zt::fail(r.error());
        if (auto r = load_notes(endnotes_part_, "endnote", endnotes_); !r) return zt::fail(r.error());

        auto doc = pkg_.xml(main_part);
        if (!doc) return zt::fail(doc.error());
        const pugi::xml_node body = child_named((*doc)->doc.document_element(), "body");
        if (!body) return zt::fail("malformed document: the document has no body", zt::error_kind::parse);
        // Fills blocks_ and, through the runs, note_order_; both are written out below.
        block_children(body, 0);

        std::string out = assemble();
        std::vector<std::string> notes;
        // Notes follow in the order of their first citation. The 5 counts the characters of "[^",
        // "]" and ": " around the label.
        for (const auto& [label, text] : note_order_) {
            spend_text(label.size() + text.size() + 5);
            notes.push_back(fmt::format("[^{}]: {}", label, text));
        }
        if (!notes.empty()) {
            if (!out.empty()) out += "\n\n";
            for (std::size_t i = 0; i < notes.size(); ++i) out += (i ? "\n" : "") + notes[i];
        }
        // A document without content stays an empty string instead of a lone newline.
        if (!out.empty()) out += '\n';
        return out;
    }

private:
    // One finished piece of Markdown. The flag tells assemble how to separate neighbours and tells
    // paragraph_block whether a list is still open.
    struct block {
        std::string text;
        bool list_item = false;
    };

    package& pkg_;
    // Relationships of the part being read at the moment: load_notes swaps in those of the note
    // part and restores these afterwards.
    std::map<std::string, relationship> rels_;
    // A name stays empty when the document has no such part, and its loader then does nothing.
    std::string styles_part_, numbering_part_, footnotes_part_, endnotes_part_;
    std::map<std::string, style_info> styles_;
    // A paragraph names a numId; this leads to the abstract definition that holds the levels,
    // which several numIds can share.
    std::map<std::string, std::string> num_to_abstract_;
    std::map<std::string, std::array<level_info, max_levels>> abstract_levels_;
    // Notes by id, already rendered to Markdown.
    std::map<std::string, std::string> footnotes_, endnotes_;
    // Label and text of each cited note, in the order of first citation.
    std::vector<std::pair<std::string, std::string>> note_order_;
    std::set<std::string> cited_;  // labels in note_order_
    std::vector<block> blocks_;
    // List state: counters per list and level, marker widths of the open levels.
    std::map<std::string, std::array<long, max_levels>> counters_;
    // Length of the marker last written at each level; the sum over the outer levels is the indent
    // of an item.
    std::array<std::size_t, max_levels> marker_width_{};
    // Depth at which the last item was written, -1 when no list is open.
    int last_level_ = -1;
    // Set while notes are read, when references to other notes are dropped instead of being
    // written.
    bool in_note_ = false;
    // Complex fields open in the current paragraph; a HYPERLINK field links its result runs.
    struct field {
        // Collected piece by piece, as one instruction may be spread over several runs.
        std::string instruction;
        bool in_result = false;
        std::string href;
    };
    // Innermost field last.
    std::vector<field> fields_;
    // Text boxes met inside the runs of the paragraph being read; written after it.
    std::vector<pugi::xml_node> boxes_;
    // Holds -1 for a level without an override, because 0 is a possible start value.
    std::map<std::string, std::array<long, max_levels>> start_overrides_;

    // A document without styles is no error; look-ups then find nothing and paragraphs become
    // plain text or lists by their own properties.
    auto load_styles() -> zt::result<void> {
        if (styles_part_.empty() || !pkg_.has(styles_part_)) return {};
        auto part = pkg_.xml(styles_part_);
        if (!part) return zt::fail(part.error());
        for (pugi::xml_node s : (*part)->doc.document_element().children()) {
            if (local_name(s.name()) != "style") continue;
            style_info info;
            info.name = attr_named(child_named(s, "name"), "val").value();
            info.based_on = attr_named(child_named(s, "basedOn"), "val").value();
            const pugi::xml_node ppr = child_named(s, "pPr");
            if (auto o = child_named(ppr, "outlineLvl")) info.outline = o.attribute("w:val").as_int(-1);
            // Second try by local name, for a document that binds another prefix than `w`.
            if (auto o = child_named(ppr, "outlineLvl"); o && info.outline < 0) info.outline = attr_named(o, "val").as_int(-1);
            if (auto num = child_named(ppr, "numPr")) {
                info.num_id = attr_named(child_named(num, "numId"), "val").value();
                // A style with numbering but no level means the first one, 0.
                info.ilvl = attr_named(child_named(num, "ilvl"), "val").as_int(0);
            }
            const pugi::xml_node rpr = child_named(s, "rPr");
            info.bold = is_on(child_named(rpr, "b"));
            info.italic = is_on(child_named(rpr, "i"));
            // The tables outlive the parts they are read from.
            spend_text(sizeof(style_info) + info.name.size() + info.based_on.size() + info.num_id.size() + 96);
            // emplace keeps the first style when an id occurs twice.
            styles_.emplace(attr_named(s, "styleId").value(), std::move(info));
        }
        return {};
    }

    // Fills three tables: levels by abstract id, abstract id by numId, and start overrides by
    // numId. They are joined only when a paragraph is written, so the order of the elements in the
    // part does not matter.
    auto load_numbering() -> zt::result<void> {
        if (numbering_part_.empty() || !pkg_.has(numbering_part_)) return {};
        auto part = pkg_.xml(numbering_part_);
        if (!part) return zt::fail(part.error());
        for (pugi::xml_node n : (*part)->doc.document_element().children()) {
            const auto name = local_name(n.name());
            // Paid before the table entry is made, so a part with a huge number of definitions
            // ends at the budget.
            if (name == "abstractNum" || name == "num") spend_text(sizeof(std::array<level_info, max_levels>) + 160);
            if (name == "abstractNum") {
                auto& levels = abstract_levels_[attr_named(n, "abstractNumId").value()];
                for (pugi::xml_node lvl : n.children()) {
                    if (local_name(lvl.name()) != "lvl") continue;
                    const int i = attr_named(lvl, "ilvl").as_int(-1);
                    // Levels outside 0 to 8 have no slot in the arrays; a missing ilvl reads as -1
                    // and is skipped as well.
                    if (i < 0 || i >= max_levels) continue;
                    const std::string_view fmt_name = attr_named(child_named(lvl, "numFmt"), "val").value();
                    // Any other format counts as ordered and is later written with decimal
                    // numbers, so a level in lowerRoman also shows "1. ", "2. ".
                    levels[i].ordered = !(fmt_name.empty() || fmt_name == "bullet" || fmt_name == "none");
                    levels[i].start = attr_named(child_named(lvl, "start"), "val").as_int(1);
                }
            } else if (name == "num") {
                const std::string id = attr_named(n, "numId").value();
                num_to_abstract_[id] = attr_named(child_named(n, "abstractNumId"), "val").value();
                for (pugi::xml_node o : n.children()) {
                    if (local_name(o.name()) != "lvlOverride") continue;
                    const int i = attr_named(o, "ilvl").as_int(-1);
                    if (auto start = child_named(o, "startOverride"); start && i >= 0 && i < max_levels) {
                        auto [it, fresh] = start_overrides_.try_emplace(id);
                        // With only level 1 overridden to 5, the array reads -1, 5, -1 and so on.
                        if (fresh) it->second.fill(-1);
                        it->second[static_cast<std::size_t>(i)] = attr_named(start, "val").as_int(1);
                    }
                }
            }
        }
        return {};
    }

    // Renders every note of one part ahead of the body, so that a citation only needs a look-up by
    // id. Footnotes and endnotes go through here with their own element name and table.
    auto load_notes(const std::string& part_name, std::string_view element, std::map<std::string, std::string>& into)
        -> zt::result<void> {
        if (part_name.empty() || !pkg_.has(part_name)) return {};
        auto part = pkg_.xml(part_name);
        if (!part) return zt::fail(part.error());
        auto note_rels = pkg_.relationships(part_name);
        if (!note_rels) return zt::fail(note_rels.error());
        // Link ids in a note refer to the note part's own relationships. From here to the restore
        // there is no early return, so the document's relationships are back in place before the
        // body is read.
        const auto saved = std::move(rels_);
        rels_ = std::move(*note_rels);
        in_note_ = true;
        for (pugi::xml_node n : (*part)->doc.document_element().children()) {
            if (local_name(n.name()) != element) continue;
            const std::string_view type = attr_named(n, "type").value();
            if (!type.empty() && type != "normal") continue;  // separators
            std::vector<std::string> paragraphs;
            for (pugi::xml_node p : n.children())
                if (local_name(p.name()) == "p") {
                    // Depth is passed for form only; paragraph_text does not use it.
                    std::string text(trim(paragraph_text(p, 1)));
                    if (!text.empty()) paragraphs.push_back(std::move(text));
                }
            std::string joined;
            // Several paragraphs become one note text, joined by blanks; empty ones were left out
            // above.
            for (const auto& p : paragraphs) joined += (joined.empty() ? "" : " ") + p;
            spend_text(joined.size() + 96);
            into[attr_named(n, "id").value()] = std::move(joined);
        }
        in_note_ = false;
        rels_ = saved;
        return {};
    }

    // Follows basedOn links (bounded: a cycle must not hang) for the first value `get` finds.
    template <typename Get>
    auto style_lookup(std::string id, Get get) const -> decltype(get(std::declval<const style_info&>())) {
        for (int hops = 0; hops < 16 && !id.empty(); ++hops) {
            const auto it = styles_.find(id);
            if (it == styles_.end()) break;
            // `get` answers an optional, so the nearest style with a value wins and its bases are
            // not consulted. An unknown id ends the search with no value.
            if (auto v = get(it->second)) return v;
            id = it->second.based_on;
        }
        return {};
    }

    // Gives 1 to 6, or 0 for a paragraph that is no heading. An outline level from 0 to 5 on the
    // paragraph itself wins over its style: level 2 gives "###".
    auto heading_level(const std::string& style_id, pugi::xml_node ppr) const -> int {
        if (auto o = child_named(ppr, "outlineLvl")) {
            const int v = attr_named(o, "val").as_int(9);
            if (v >= 0 && v < 6) return v + 1;
        }
        // "Title" gives 1, "heading 2" gives 2 and "heading 7" is cut to 6, in any letter case.
        // Exactly one digit is expected, so "heading 10" is not matched by name. A style based on
        // a heading takes that heading's level unless it gives one itself.
        const auto level = style_lookup(style_id, [](const style_info& s) -> std::optional<int> {
            const std::string lower = ascii::to_lower(s.name);
            if (lower == "title") return 1;
            if (lower.starts_with("heading ") && lower.size() == 9 && lower[8] >= '1' && lower[8] <= '9')
                return std::min(6, lower[8] - '0');
            if (s.outline >= 0 && s.outline < 6) return s.outline + 1;
            return std::nullopt;
        });
        return level.value_or(0);
    }

    // The node whose children stand in place of a block-level wrapper; null for anything else.
    static auto wrapped_blocks(pugi::xml_node n, std::string_view name) -> pugi::xml_node {
        // A control without content yields null and is passed over.
        if (name == "sdt") return child_named(n, "sdtContent");
        if (name == "customXml" || name == "ins" || name == "smartTag") return n;
        return {};
    }

    // Writes paragraphs and tables in document order. The callback returns a wrapper's node to
    // have its children visited in place, or null when there is nothing to enter. Depth grows only
    // when paragraph comes back here for a text box.
    void block_children(pugi::xml_node parent, int depth) {
        if (depth > max_depth) {
            plain_text_block(parent);
            return;
        }
        visit_entering_wrappers(parent, [&](pugi::xml_node n) -> pugi::xml_node {
            const auto name = local_name(n.name());
            if (name == "p") paragraph(n, depth);
            else if (name == "tbl") table(n, depth);
            else return wrapped_blocks(n, name);
            return {};
        });
    }

    // Every text run below `root`, in document order, without its structure.
    static auto plain_text(pugi::xml_node root) -> std::string {
        std::string out;
        // A stack of its own instead of recursion, since this is the way out for content that is
        // already nested too deeply.
        std::vector<pugi::xml_node> stack{root};
        while (!stack.empty()) {
            const pugi::xml_node n = stack.back();
            stack.pop_back();
            const auto name = local_name(n.name());
            if (name == "t") {
                // Paid before the append, so the budget ends the work before the string grows.
                spend_text(std::string_view(n.text().get()).size());
                out += n.text().get();
                continue;
            }
            // Deleted text and field instructions are not part of what the document shows.
            if (name == "delText" || name == "instrText") continue;
            // A paragraph's end is a blank between words.
            if (name == "p" && !out.empty() && out.back() != ' ') out += ' ';
            const std::size_t at = stack.size();
            for (pugi::xml_node k : n.children())
                if (k.type() == pugi::node_element) stack.push_back(k);
            // Only the children just pushed are turned round: a, b, c becomes c, b, a, and a is
            // taken first, which keeps document order.
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
        }
        return std::string(trim(out));
    }

    // Writes the text as a single ordinary block that closes any open list, like every block that
    // is no list item.
    void plain_text_block(pugi::xml_node root) {
        std::string text = plain_text(root);
        if (text.empty()) return;
        blocks_.push_back({escape_block_start(plain_markdown(std::move(text))), false});
    }

    static auto plain_markdown(std::string text) -> std::string {
        // Goes in as an ordinary piece, not marked as finished Markdown, so it takes the same path
        // as the text of a run.
        run_piece piece;
        piece.text = std::move(text);
        return render_runs({std::move(piece)});
    }

    // Writes the paragraph first and the text boxes anchored in it afterwards, one level deeper.
    void paragraph(pugi::xml_node p, int depth) {
        // Reading notes and table cells can leave boxes here; they must not be written after this
        // paragraph.
        boxes_.clear();
        std::string text(trim(paragraph_text(p, depth)));
        std::vector<pugi::xml_node> boxes;
        // Taken out before the recursion, because the paragraphs inside a box clear and refill
        // boxes_.
        boxes.swap(boxes_);
        paragraph_block(p, std::move(text));
        for (pugi::xml_node box : boxes) block_children(box, depth + 1);
    }

    // Tries heading, then list item, then plain paragraph.
    void paragraph_block(pugi::xml_node p, std::string text) {
        const pugi::xml_node ppr = child_named(p, "pPr");
        const std::string style_id = attr_named(child_named(ppr, "pStyle"), "val").value();
        // An empty paragraph adds no block, so it does not interrupt an open list either.
        if (text.empty()) return;

        // Tested before the numbering, so a numbered heading becomes a heading and never a list
        // item.
        if (const int level = heading_level(style_id, ppr); level > 0) {
            std::string flat;
            for (std::size_t i = 0; i < text.size(); ++i) {
                // A heading must stay on one line. The backslash of a hard break is dropped and
                // its newline becomes a blank: "A", break, "B" gives "A B".
                if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') continue;
                flat += text[i] == '\n' ? ' ' : text[i];
            }
            blocks_.push_back({std::string(static_cast<std::size_t>(level), '#') + " " + flat, false});
            return;
        }

        std::string num_id;
        int ilvl = 0;
        // Numbering on the paragraph replaces that of the style altogether, so numId 0 here
        // switches off a list the style would give.
        if (auto num = child_named(ppr, "numPr")) {
            num_id = attr_named(child_named(num, "numId"), "val").value();
            ilvl = attr_named(child_named(num, "ilvl"), "val").as_int(0);
        } else {
            auto from_style = style_lookup(style_id, [](const style_info& s) -> std::optional<std::pair<std::string, int>> {
                if (s.num_id.empty()) return std::nullopt;
                return std::make_pair(s.num_id, std::max(0, s.ilvl));
            });
            if (from_style) std::tie(num_id, ilvl) = *from_style;
        }
        // Keeps every index below inside the arrays, whatever level the document states.
        ilvl = std::clamp(ilvl, 0, max_levels - 1);
        const auto abstract = num_to_abstract_.find(num_id);
        // "0" means no numbering, and a numId without a definition is treated alike: the text
        // stays as a plain paragraph.
        if (num_id.empty() || num_id == "0" || abstract == num_to_abstract_.end()) {
            blocks_.push_back({escape_block_start(std::move(text)), false});
            return;
        }
        // operator[] makes an entry when the abstract definition is absent, and the paragraph then
        // becomes a bullet.
        const level_info& lvl = abstract_levels_[abstract->second][static_cast<std::size_t>(ilvl)];
        // One list (numId) keeps counting across the paragraphs that interrupt it.
        auto& counters = counters_[num_id];
        // Another block in between closes the nesting, so indentation starts anew, while the
        // counters above carry on.
        if (blocks_.empty() || !blocks_.back().list_item) {
            marker_width_.fill(0);
            last_level_ = -1;
        }
        // An item restarts all levels below it: items on levels 0, 1, 1, 0, 1 are numbered 1, 1,
        // 2, 2, 1.
        for (int deeper = ilvl + 1; deeper < max_levels; ++deeper) counters[static_cast<std::size_t>(deeper)] = 0;
        auto& counter = counters[static_cast<std::size_t>(ilvl)];
        long start = lvl.start;
        // An override belongs to this numId alone, while the start in `lvl` is shared by all lists
        // on the same definition.
        if (auto o = start_overrides_.find(num_id); o != start_overrides_.end() && o->second[static_cast<std::size_t>(ilvl)] >= 0)
            start = o->second[static_cast<std::size_t>(ilvl)];
        // A counter at 0 has not begun and takes the start value: a start of 5 gives 5, then 6.
        counter = counter == 0 ? start : counter + 1;
        const std::string marker = lvl.ordered ? fmt::format("{}. ", counter) : "- ";
        // A level that skips ahead nests one step below the deepest open one, as Markdown can.
        const int shown = std::min(ilvl, last_level_ + 1);
        // Indentation goes by `shown`, counting by `ilvl`; the two differ when the document skips
        // a level.
        last_level_ = shown;
        std::size_t indent = 0;
        // With "10. " at the outer level (4) and "- " below it (2), an item on the third level is
        // indented by 6, which puts it under the text of its parent.
        for (int i = 0; i < shown; ++i) indent += marker_width_[static_cast<std::size_t>(i)];
        marker_width_[static_cast<std::size_t>(shown)] = marker.size();
        const std::string pad(indent, ' ');
        // Further lines of the item are indented to where its text begins, since they would
        // otherwise fall out of the item.
        blocks_.push_back({pad + marker + indent_following_lines(escape_block_start(std::move(text)), pad + std::string(marker.size(), ' ')), true});
    }

    auto paragraph_text(pugi::xml_node p, int depth) -> std::string {
        std::vector<run_piece> pieces;
        // Cleared before and after, so a field left open in one paragraph cannot hide the text of
        // the next.
        fields_.clear();
        (void)depth;  // runs nest only through wrappers, which count no depth
        inline_children(p, pieces, {});
        fields_.clear();
        return render_runs(pieces);
    }

    // Target of a HYPERLINK field instruction: its quoted URL, plus "#" and the \l anchor.
    static auto hyperlink_target(std::string_view instr) -> std::string {
        // `HYPERLINK "page.html" \l "top"` gives page.html#top, and `HYPERLINK \l "top"` gives
        // #top. Any other kind of field gives an empty target, hence no link.
        auto words = std::string(trim(instr));
        if (!words.starts_with("HYPERLINK")) return {};
        std::string url, anchor;
        bool next_is_anchor = false;
        // Starts behind the nine letters of HYPERLINK.
        std::size_t i = 9;
        while (i < words.size()) {
            while (i < words.size() && words[i] == ' ') ++i;
            if (i >= words.size()) break;
            std::string token;
            if (words[i] == '"') {
                const auto close = words.find('"', i + 1);
                // A quote that is never closed takes the rest of the instruction.
                token = words.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
                i = close == std::string::npos ? words.size() : close + 1;
            } else {
                const auto space = words.find(' ', i);
                token = words.substr(i, space == std::string::npos ? std::string::npos : space - i);
                i = space == std::string::npos ? words.size() : space;
                if (token == "\\l") {
                    next_is_anchor = true;
                    continue;
                }
                // Other switches are dropped; only \l changes how the next word is read.
                if (token.starts_with('\\')) continue;
            }
            if (next_is_anchor) {
                anchor = token;
                next_is_anchor = false;
            } else if (url.empty()) {
                url = token;
            }
        }
        if (!anchor.empty()) url += "#" + anchor;
        return url;
    }

    // Inside a field's instruction nothing is shown; inside its result the innermost link holds.
    [[nodiscard]] auto field_hidden() const -> bool {
        // One open field still in its instruction is enough, even an outer one, so a field nested
        // in an instruction stays hidden with its result.
        return std::any_of(fields_.begin(), fields_.end(), [](const field& f) { return !f.in_result; });
    }
    [[nodiscard]] auto field_href(const std::string& outer) const -> std::string {
        // Searched from the innermost field outwards; a field without a link lets the one around
        // it hold, and finally the link element around the run.
        for (auto it = fields_.rbegin(); it != fields_.rend(); ++it)
            if (!it->href.empty()) return it->href;
        return outer;
    }

    // A paragraph's runs, through every wrapper around them (links, content controls, tracked
    // insertions) however deeply they nest: entered in place, with a stack of where each was left.
    void inline_children(pugi::xml_node parent, std::vector<run_piece>& out, const std::string& href) {
        // Where to go on after a wrapper, and the link that held outside it.
        struct left {
            pugi::xml_node next;
            const std::string* href;
        };
        std::vector<left> outer;
        std::deque<std::string> targets;  // stable: the stack points into it
        const std::string* current = &href;
        pugi::xml_node n = parent.first_child();
        while (n || !outer.empty()) {
            // The children of a wrapper are used up: go back to its next sibling with the link
            // that held there.
            if (!n) {
                n = outer.back().next;
                current = outer.back().href;
                outer.pop_back();
                continue;
            }
            const auto name = local_name(n.name());
            if (name == "r") {
                run(n, out, *current);
                n = n.next_sibling();
                continue;
            }
            std::string target;
            pugi::xml_node inner;
            if (name == "hyperlink") {
                const std::string id = rel_attr(n);
                // A known relationship wins; the anchor, a place in the same document, is used
                // only when there is none.
                if (auto it = rels_.find(id); !id.empty() && it != rels_.end()) {
                    target = it->second.target;
                } else if (auto anchor = attr_named(n, "anchor")) {
                    target = std::string("#") + anchor.value();
                }
                inner = n;
            } else if (name == "fldSimple") {
                target = hyperlink_target(attr_named(n, "instr").value());
                inner = n;
            } else if (name == "ins" || name == "smartTag" || name == "customXml" || name == "bdo" || name == "dir" ||
                       name == "moveTo") {
                inner = n;
            } else if (name == "sdt") {
                inner = child_named(n, "sdtContent");
            }
            // Elements not named above are passed over with all they contain, tracked deletions
            // among them.
            if (!inner) {
                n = n.next_sibling();
                continue;
            }
            // Saved before `current` changes, so the siblings after this wrapper get the outer
            // link back.
            outer.push_back({n.next_sibling(), current});
            // Wrappers without a target leave the link around them in force.
            if (!target.empty()) {
                spend_text(target.size() + sizeof(std::string));
                current = &targets.emplace_back(std::move(target));
            }
            n = inner.first_child();
        }
    }

    // Appends one piece for each visible child of the run. All share the run's formatting; the
    // link is taken anew each time, because a field can begin or end in the middle of a run.
    void run(pugi::xml_node r, std::vector<run_piece>& out, const std::string& href) {
        const pugi::xml_node rpr = child_named(r, "rPr");
        const std::string char_style = attr_named(child_named(rpr, "rStyle"), "val").value();
        // Looks through the character style and its bases, and answers true as soon as one of them
        // sets the flag.
        auto style_flag = [&](bool style_info::*flag) {
            return style_lookup(char_style, [flag](const style_info& s) -> std::optional<bool> {
                       return s.*flag ? std::optional<bool>(true) : std::nullopt;
                   }).value_or(false);
        };
        run_piece base;
        base.href = href;
        // An element on the run decides alone, even when it says off: `<w:b w:val="0"/>` in a bold
        // style gives plain text. Only its absence brings in the style.
        base.bold = child_named(rpr, "b") ? is_on(child_named(rpr, "b")) : style_flag(&style_info::bold);
        base.italic = child_named(rpr, "i") ? is_on(child_named(rpr, "i")) : style_flag(&style_info::italic);
        base.strike = is_on(child_named(rpr, "strike")) || is_on(child_named(rpr, "dstrike"));
        for (pugi::xml_node c : r.children()) {
            const auto name = local_name(c.name());
            // A field runs from begin through separate to end: instruction first, then result. A
            // separate or end with no field open is ignored.
            if (name == "fldChar") {
                const std::string_view type = attr_named(c, "fldCharType").value();
                if (type == "begin" && fields_.size() < 64) {
                    fields_.emplace_back();
                } else if (type == "separate" && !fields_.empty()) {
                    fields_.back().in_result = true;
                    // The instruction is complete only now, so its target is worked out once,
                    // here.
                    fields_.back().href = hyperlink_target(fields_.back().instruction);
                } else if (type == "end" && !fields_.empty()) {
                    fields_.pop_back();
                }
                continue;
            }
            if (name == "instrText") {
                // Added to the innermost field only, and only until its result begins.
                if (!fields_.empty() && !fields_.back().in_result) fields_.back().instruction += c.text().get();
                continue;
            }
            // Handled before the test for hidden fields, so boxes are collected even inside an
            // instruction. Their content is written after the paragraph, not within it.
            if (name == "drawing" || name == "pict" || name == "AlternateContent") {
                collect_boxes(c);
                continue;
            }
            if (field_hidden()) continue;
            run_piece piece = base;
            piece.href = field_href(href);
            if (name == "t") {
                piece.text = c.text().get();
            } else if (name == "tab") {
                piece.text = " ";
            } else if (name == "br" || name == "cr") {
                const std::string_view type = attr_named(c, "type").value();
                // Page and column breaks have no counterpart in the text.
                if (type == "page" || type == "column") continue;
                // Backslash and newline are Markdown's hard line break. paragraph_block and
                // cell_text look for exactly this pair, so all three must change together.
                piece.text = "\\\n";
                piece.markdown = true;
            } else if (name == "noBreakHyphen") {
                piece.text = "-";
            } else if ((name == "footnoteReference" || name == "endnoteReference") && !in_note_) {
                const bool foot = name == "footnoteReference";
                const std::string id = attr_named(c, "id").value();
                const auto& notes = foot ? footnotes_ : endnotes_;
                // Footnotes and endnotes count their ids separately; the "e" keeps footnote 3
                // ("3") apart from endnote 3 ("e3").
                const std::string label = (foot ? "" : "e") + id;
                // A note is written once, where it is first cited, however often it is cited.
                if (auto it = notes.find(id); it != notes.end() && cited_.insert(label).second) {
                    spend_text(label.size() + it->second.size());
                    note_order_.emplace_back(label, it->second);
                }
                // Starts afresh so that the reference carries neither the formatting nor the link
                // of its run.
                piece = run_piece{};
                piece.text = "[^" + label + "]";
                piece.markdown = true;
            } else {
                continue;
            }
            // A link's target is copied into each of its runs.
            spend_text(piece.text.size() + piece.href.size() + sizeof(run_piece));
            out.push_back(std::move(piece));
        }
    }

    // Text boxes under a drawing; of alternate content only the first choice counts, since the
    // fallback repeats the same box in older markup.
    void collect_boxes(pugi::xml_node root) {
        std::vector<pugi::xml_node> stack{root};
        // The bound holds for the boxes waiting at one time; the search ends once it is reached.
        while (!stack.empty() && boxes_.size() < 256) {
            const pugi::xml_node n = stack.back();
            stack.pop_back();
            const auto name = local_name(n.name());
            if (name == "txbxContent") {
                // Not searched further: boxes inside this one are found when block_children reads
                // its paragraphs.
                boxes_.push_back(n);
                continue;
            }
            if (name == "AlternateContent") {
                if (auto choice = child_named(n, "Choice")) stack.push_back(choice);
                continue;
            }
            std::vector<pugi::xml_node> kids;
            for (pugi::xml_node k : n.children())
                if (k.type() == pugi::node_element) kids.push_back(k);
            // Pushed in reverse so that boxes come out in document order.
            for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
        }
    }

    void table(pugi::xml_node tbl, int depth) {
        if (depth > max_depth) {
            plain_text_block(tbl);
            return;
        }
        std::vector<std::vector<std::string>> rows;
        for (pugi::xml_node tr : tbl.children()) {
            if (local_name(tr.name()) != "tr") continue;
            std::vector<std::string> row;
            for (pugi::xml_node tc : tr.children()) {
                const auto name = local_name(tc.name());
                if (name != "tc") continue;
                const pugi::xml_node tcpr = child_named(tc, "tcPr");
                std::string text;
                const auto vmerge = child_named(tcpr, "vMerge");
                // A vertically merged area starts with "restart"; a vMerge with another value or
                // none continues the cell above.
                const bool continued = vmerge && std::string_view(attr_named(vmerge, "val").value()) != "restart";
                // A continued cell stays empty but keeps its place in the row, so the columns
                // after it do not shift.
                if (!continued) text = cell_text(tc, depth + 1);
                row.push_back(std::move(text));
                // A cell across three columns gives its text and two empty cells. The clamp keeps
                // an absurd span from filling the row without end.
                const int span = std::clamp(attr_named(child_named(tcpr, "gridSpan"), "val").as_int(1), 1, 64);
                for (int s = 1; s < span; ++s) row.emplace_back();
            }
            rows.push_back(std::move(row));
        }
        // A table without rows adds no block.
        if (!rows.empty()) blocks_.push_back({pipe_table(rows), false});
    }

    // Renders a cell as a single line, as a pipe table needs: paragraphs are joined with <br>, and
    // tables inside are reduced to their texts, joined by blanks. Too deep down, the structure is
    // given up for plain text.
    auto cell_text(pugi::xml_node tc, int depth) -> std::string {
        if (depth > max_depth) return plain_markdown(plain_text(tc));
        std::string out;
        // Content controls are entered in place.
        visit_entering_wrappers(tc, [&](pugi::xml_node n) -> pugi::xml_node {
            const auto name = local_name(n.name());
            if (name == "sdt") return child_named(n, "sdtContent");
            std::string text;
            if (name == "p") {
                text = trim(paragraph_text(n, depth));
            } else if (name == "tbl") {
                // A table inside a cell is flattened to its cell texts.
                for (pugi::xml_node tr : n.children())
                    for (pugi::xml_node inner : tr.children())
                        if (local_name(inner.name()) == "tc") {
                            // The recursion carries depth, so tables nested in cells reach the
                            // bound above.
                            const std::string t = cell_text(inner, depth + 1);
                            if (!t.empty()) text += (text.empty() ? "" : " ") + t;
                        }
            }
            if (!text.empty()) {
                if (!out.empty()) out += "<br>";
                out += text;
            }
            return {};
        });
        // A table inside a cell repeats its text in every cell around it.
        spend_text(out.size());
        std::string flat;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // A newline would end the table row, so a hard break becomes <br>: "a", backslash,
            // newline, "b" gives "a<br>b".
            if (out[i] == '\\' && i + 1 < out.size() && out[i + 1] == '\n') {
                flat += "<br>";
                ++i;
            } else {
                flat += out[i];
            }
        }
        return flat;
    }

    // Joins the blocks once all are known. The size allows two characters of separator for each
    // block, so it is never too small and the string grows without moving.
    auto assemble() const -> std::string {
        std::size_t size = 0;
        for (const auto& b : blocks_) size += b.text.size() + 2;
        spend_text(size);
        std::string out;
        out.reserve(size);
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            // Neighbouring list items stand on consecutive lines; a blank line goes between all
            // other blocks.
            if (i > 0) out += (blocks_[i].list_item && blocks_[i - 1].list_item) ? "\n" : "\n\n";
            out += blocks_[i].text;
        }
        return out;
    }
};

}  // namespace

// A fresh writer for each document, as counters, cited notes and blocks must not carry over.
auto docx_to_markdown(package& pkg) -> zt::result<std::string> { return docx_writer(pkg).run(); }

}  // namespace zt::doc_convert::detail
