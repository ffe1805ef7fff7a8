/*
 * Turns formatted text runs into Markdown inline text in two passes. The first drops empty runs
 * and folds neighbours together, so fewer markers are written; the second escapes and wraps what
 * is left and gathers consecutive runs with one target into a single link. No state is kept
 * between calls.
 */
#include "doc_convert/detail/inline_runs.hpp"

#include "doc_convert/detail/budget.hpp"
#include "doc_convert/detail/markdown.hpp"

namespace zt::doc_convert::detail {

namespace {
auto link_target(std::string_view href) -> std::string {
    std::string out;
    for (char c : href) {
        // A bare space or parenthesis could end the target early inside "](...)", so "a (1)"
        // becomes "a%20%281%29".
        if (c == ' ') out += "%20";
        else if (c == '(') out += "%28";
        else if (c == ')') out += "%29";
        else out += c;
    }
    return out;
}

auto blank(std::string_view s) -> bool { return trim(s).empty(); }
}  // namespace

auto render_runs(const std::vector<run_piece>& pieces) -> std::string {
    // Blank runs take the format of their neighbours, so "**a** **b**" reads "**a b**".
    std::vector<run_piece> merged;
    for (const auto& p : pieces) {
        if (p.text.empty()) continue;
        if (!merged.empty()) {
            auto& last = merged.back();
            const bool same_link = last.href == p.href;
            const bool same_format = last.bold == p.bold && last.italic == p.italic && last.strike == p.strike;
            // A blank run joins the run before it whatever its own format, but not across a change
            // of link; ready-made Markdown stays apart because it must not be escaped again.
            if (same_link && !p.markdown && !last.markdown && (same_format || blank(p.text))) {
                last.text += p.text;
                continue;
            }
        }
        merged.push_back(p);
    }
    std::string out;
    std::size_t i = 0;
    while (i < merged.size()) {
        // Consecutive pieces of one link form one link text.
        std::string segment;
        const std::string href = merged[i].href;
        do {
            const auto& p = merged[i];
            std::string text = p.markdown ? p.text : escape_inline(p.text);
            if (!p.markdown) {
                // Strike goes innermost and bold outermost: a run with all three reads
                // "***~~x~~***".
                if (p.strike) text = wrap_emphasis(text, "~~");
                if (p.italic) text = wrap_emphasis(text, "*");
                if (p.bold) text = wrap_emphasis(text, "**");
            }
            segment += text;
            ++i;
        } while (i < merged.size() && !href.empty() && merged[i].href == href);
        if (href.empty() || blank(segment)) {
            out += segment;
        } else {
            const std::string_view inner = trim(segment);
            spend_text(inner.size() + href.size() + 4);
            // Only white space precedes `inner`, so the first match of its first character is its
            // start.
            const std::size_t lead = segment.find(inner.front());
            out += segment.substr(0, lead);
            out += "[" + std::string(inner) + "](" + link_target(href) + ")";
            out += segment.substr(lead + inner.size());
        }
    }
    return out;
}

}  // namespace zt::doc_convert::detail
