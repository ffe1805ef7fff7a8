// PowerPoint presentations: slides in presentation order, each under a heading with its
// title, then the text of its shapes (bullets as list items) and its tables.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "doc_convert/detail/budget.hpp"
#include "doc_convert/detail/formats.hpp"
#include "doc_convert/detail/inline_runs.hpp"
#include "doc_convert/detail/markdown.hpp"

namespace zt::doc_convert::detail {

namespace {

// Converts one presentation per instance. run() settles the slide order and, for each slide part
// not met before, resets rels_, title_ and blocks_, then lets shapes() walk the tree. shape() and
// table() leave their results in title_ and blocks_, which run() joins into the slide's section.
// The members therefore hold the state of one slide at a time.
class pptx_writer {
public:
    // Keeps a reference only, so the package must outlive the writer.
    explicit pptx_writer(package& pkg) : pkg_(pkg) {}

    // The first part that cannot be read ends the whole conversion with its error; no partial text
    // is returned.
    auto run() -> zt::result<std::string> {
        const std::string main_part = pkg_.main_part("ppt/presentation.xml");
        auto pres = pkg_.xml(main_part);
        if (!pres) return zt::fail(pres.error());
        auto rels = pkg_.relationships(main_part);
        if (!rels) return zt::fail(rels.error());

        std::vector<std::string> slides;
        // The list's own order is the presentation order. Without an sldIdLst the node is null and
        // the loop runs zero times.
        const pugi::xml_node list = child_named((*pres)->doc.document_element(), "sldIdLst");
        for (pugi::xml_node s : list.children()) {
            if (local_name(s.name()) != "sldId") continue;
            const auto it = rels->find(rel_attr(s));
            // An entry whose relationship is unknown or external is dropped here, before
            // numbering, so it leaves no gap in the slide numbers.
            if (it == rels->end() || it->second.external) continue;
            slides.push_back(it->second.target);
        }
        std::vector<std::string> sections;
        // A slide the list names again is shown again, but read once.
        std::map<std::string, written_slide> written;
        int number = 0;
        for (const auto& path : slides) {
            // Counts places in the list, not distinct parts: a list of A, B, A gives slides 1, 2
            // and 3, the third with the stored text of A under its own number.
            ++number;
            auto at = written.find(path);
            if (at == written.end()) {
                if (!pkg_.has(path)) return zt::fail(fmt::format("malformed document: missing slide {}", path), zt::error_kind::parse);
                auto slide = pkg_.xml(path);
                if (!slide) return zt::fail(slide.error());
                auto slide_rels = pkg_.relationships(path);
                if (!slide_rels) return zt::fail(slide_rels.error());
                // Has to be in place before shapes() runs, because paragraph_text() looks up link
                // ids here and the same id can mean another target in another slide.
                rels_ = std::move(*slide_rels);
                // shape() fills the title only while it is empty, so a title left from the
                // previous slide would be kept and this slide's own title would end up in the
                // body.
                title_.clear();
                blocks_.clear();
                const pugi::xml_node tree = child_named(child_named((*slide)->doc.document_element(), "cSld"), "spTree");
                shapes(tree);
                at = written.emplace(path, written_slide{title_, join_blocks(blocks_)}).first;
            }
            std::string heading = fmt::format("## Slide {}", number);
            if (!at->second.title.empty()) heading += ": " + at->second.title;
            sections.push_back(join_blocks({heading, at->second.body}));
        }
        std::string out = join_blocks(sections);
        if (!out.empty()) out += '\n';
        return out;
    }

private:
    struct written_slide {
        std::string title;
        std::string body;
    };

    package& pkg_;
    // Relationships of the slide being read, keyed by id; used to resolve hyperlinks.
    std::map<std::string, relationship> rels_;
    std::string title_;
    // Finished Markdown blocks of the current slide, in shape order.
    std::vector<std::string> blocks_;

    // The shapes of a slide in order, through group shapes and alternate content however deeply
    // they nest: they only wrap shapes, so they are entered in place and no nesting of them loses text.
    void shapes(pugi::xml_node tree) {
        // The callback returns the node whose children should be entered next, or an empty node
        // when there is nothing to enter.
        visit_entering_wrappers(tree, [&](pugi::xml_node n) -> pugi::xml_node {
            const auto name = local_name(n.name());
            if (name == "sp") {
                shape(n);
            } else if (name == "grpSp") {
                return n;
            } else if (name == "graphicFrame") {
                // A frame is used only for a table; one that holds something else adds no text.
                const pugi::xml_node data = child_named(child_named(n, "graphic"), "graphicData");
                if (auto tbl = child_named(data, "tbl")) table(tbl);
            } else if (name == "AlternateContent") {
                // Either branch holds the same shapes; the fallback is the portable one.
                return child_named(n, "Fallback");
            }
            return {};
        });
    }

    // Sorts a text shape into one of three uses: the slide title, nothing at all, or body blocks
    // made of lists and paragraphs.
    void shape(pugi::xml_node sp) {
        const pugi::xml_node ph = child_named(child_named(child_named(sp, "nvSpPr"), "nvPr"), "ph");
        // Empty both for a placeholder without a type and for a shape that is no placeholder,
        // which is why the tests below look at ph as well.
        const std::string_view type = attr_named(ph, "type").value();
        const pugi::xml_node body = child_named(sp, "txBody");
        if (!body) return;
        if (ph && (type == "title" || type == "ctrTitle")) {
            std::string text;
            for (pugi::xml_node p : body.children())
                if (local_name(p.name()) == "p") {
                    const std::string t(trim(paragraph_text(p)));
                    if (!t.empty()) text += (text.empty() ? "" : " ") + t;
                }
            // The first title with text wins. A later one is kept as an ordinary block, and only
            // there is its start escaped, since the title itself follows "## Slide N: " and never
            // begins a line.
            if (title_.empty()) {
                title_ = one_line(text);
            } else if (!text.empty()) {
                blocks_.push_back(escape_block_start(one_line(text)));
            }
            return;
        }
        if (ph && (type == "sldNum" || type == "dt" || type == "ftr" || type == "hdr")) return;
        // Body placeholders are bulleted unless a paragraph says otherwise; free text is not.
        const bool bulleted_by_default = ph && (type.empty() || type == "body" || type == "obj");
        // Collects consecutive bullets so that they form one block; a paragraph without a bullet
        // ends the list.
        std::string list_text;
        auto flush_list = [&] {
            if (!list_text.empty()) blocks_.push_back(std::move(list_text));
            // A moved-from string has an unspecified value, so it is cleared before the next list
            // starts.
            list_text.clear();
        };
        for (pugi::xml_node p : body.children()) {
            if (local_name(p.name()) != "p") continue;
            const std::string text(trim(paragraph_text(p)));
            // Blank paragraphs are passed over without ending the list around them.
            if (text.empty()) continue;
            const pugi::xml_node ppr = child_named(p, "pPr");
            // The clamp keeps a negative level from turning into a huge size when it is cast for
            // the padding below.
            const int level = std::clamp(attr_named(ppr, "lvl").as_int(0), 0, 8);
            bool bullet = bulleted_by_default;
            // The order matters: an explicit bullet is tested last, so it wins over both buNone
            // and the default.
            if (child_named(ppr, "buNone")) bullet = false;
            if (child_named(ppr, "buChar") || child_named(ppr, "buAutoNum") || child_named(ppr, "buBlip")) bullet = true;
            if (bullet) {
                const std::string pad(static_cast<std::size_t>(level) * 2, ' ');
                if (!list_text.empty()) list_text += '\n';
                // Later lines of the text are indented to the column after "- " so they stay in
                // the item: at level 1 the dash follows two spaces and further lines get four.
                list_text += pad + "- " + indent_following_lines(escape_block_start(text), pad + "  ");
            } else {
                flush_list();
                blocks_.push_back(escape_block_start(text));
            }
        }
        flush_list();
    }

    // Flattens text for places that allow one line only, headings and table cells. The backslash
    // and line feed of a hard break become one space together; otherwise the backslash would stay
    // behind as text.
    static auto one_line(const std::string& text) -> std::string {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
                out += ' ';
                ++i;
                continue;
            }
            out += text[i] == '\n' ? ' ' : text[i];
        }
        return collapse_spaces(trim(out));
    }

    // Turns the runs, fields and line breaks of a paragraph into pieces and renders them together.
    // Other children are ignored.
    auto paragraph_text(pugi::xml_node p) -> std::string {
        std::vector<run_piece> pieces;
        for (pugi::xml_node r : p.children()) {
            const auto name = local_name(r.name());
            if (name == "br") {
                run_piece br;
                br.text = "\\\n";
                // The backslash here is Markdown syntax for a hard break, not slide text.
                br.markdown = true;
                pieces.push_back(br);
                continue;
            }
            if (name != "r" && name != "fld") continue;
            const pugi::xml_node rpr = child_named(r, "rPr");
            run_piece piece;
            piece.text = child_named(r, "t").text().get();
            piece.bold = attr_named(rpr, "b").as_bool(false);
            piece.italic = attr_named(rpr, "i").as_bool(false);
            const std::string_view strike = attr_named(rpr, "strike").value();
            piece.strike = strike == "sngStrike" || strike == "dblStrike";
            if (auto link = child_named(rpr, "hlinkClick")) {
                // Only external targets become links; a link to another part of the package keeps
                // its text alone.
                if (auto it = rels_.find(rel_attr(link)); it != rels_.end() && it->second.external) piece.href = it->second.target;
            }
            // A link's target is copied into each of its runs.
            spend_text(piece.text.size() + piece.href.size() + sizeof(run_piece));
            pieces.push_back(std::move(piece));
        }
        return render_runs(pieces);
    }

    void table(pugi::xml_node tbl) {
        std::vector<std::vector<std::string>> rows;
        for (pugi::xml_node tr : tbl.children()) {
            if (local_name(tr.name()) != "tr") continue;
            std::vector<std::string> row;
            for (pugi::xml_node tc : tr.children()) {
                if (local_name(tc.name()) != "tc") continue;
                std::string text;
                // A cell covered by a merge still adds an empty string, so the cells after it stay
                // in their columns.
                if (!attr_named(tc, "hMerge").as_bool(false) && !attr_named(tc, "vMerge").as_bool(false)) {
                    for (pugi::xml_node p : child_named(tc, "txBody").children())
                        if (local_name(p.name()) == "p") {
                            // A pipe table row must fit on one line, so breaks inside a paragraph
                            // become spaces and paragraphs are parted by <br>.
                            const std::string t = one_line(paragraph_text(p));
                            if (!t.empty()) text += (text.empty() ? "" : "<br>") + t;
                        }
                }
                row.push_back(std::move(text));
            }
            rows.push_back(std::move(row));
        }
        if (!rows.empty()) blocks_.push_back(pipe_table(rows));
    }
};

}  // namespace

auto pptx_to_markdown(package& pkg) -> zt::result<std::string> { return pptx_writer(pkg).run(); }

}  // namespace zt::doc_convert::detail
