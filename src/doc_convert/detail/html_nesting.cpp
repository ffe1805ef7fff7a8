/*
 * Caps how deeply elements nest in an HTML string by cutting out start tags beyond a limit, with
 * their end tags, while keeping the content between them. One forward pass tracks a stack of open
 * element names and a per-name count of removed start tags. Output is built lazily from the spans
 * between cuts, so input that needs no cut yields no string.
 */
#include "doc_convert/detail/html_nesting.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "common/ascii.hpp"

namespace zt::doc_convert::detail {

namespace {

auto is_space(char c) -> bool { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

auto one_of(std::string_view name, std::initializer_list<std::string_view> names) -> bool {
    // The match is exact, so names must already be lower case.
    return std::find(names.begin(), names.end(), name) != names.end();
}

auto is_void(std::string_view n) -> bool {
    return one_of(n, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img", "input",
                      "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Elements whose content is text up to their own end tag.
auto is_raw_text(std::string_view n) -> bool {
    return one_of(n, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript"});
}

// Elements that an open element of the same name closes implicitly.
auto closes_itself(std::string_view n) -> bool {
    return one_of(n, {"p", "li", "dt", "dd", "option", "optgroup", "tr", "td", "th", "rb", "rt", "rp", "rtc", "a",
                      "button", "form", "h1", "h2", "h3", "h4", "h5", "h6", "nobr"});
}

// Case-insensitive search for "</name" from `from`.
auto find_end_tag(std::string_view html, std::string_view name, std::size_t from) -> std::size_t {
    for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
        // Later matches would have even less room left, so the search can stop here.
        if (at + 2 + name.size() > html.size()) return std::string_view::npos;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) same = ascii::to_lower(html[at + 2 + k]) == name[k];
        if (same) return at;
    }
    return std::string_view::npos;
}

// End of the tag starting at `at` (the index after '>'), honouring quoted attribute values.
auto tag_end(std::string_view html, std::size_t at) -> std::size_t {
    char quote = 0;
    for (std::size_t i = at + 1; i < html.size(); ++i) {
        const char c = html[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            // Quotes only open a value right after '=' (possibly after blanks).
            std::size_t j = i;
            while (j > at && is_space(html[j - 1])) --j;
            // In <a title="x>y"> the first '>' is skipped as part of the value; in <a b"c> the
            // quote opens nothing and the tag ends at '>'.
            if (j > at && html[j - 1] == '=') quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    // An unterminated tag runs to the end of the input, which also ends the caller's scan.
    return html.size();
}

}  // namespace

auto limit_nesting(std::string_view html, std::size_t max_depth) -> std::optional<std::string> {
    std::vector<std::string> open;
    // Start tags removed per name whose end tags have not been met yet.
    std::unordered_map<std::string, std::size_t> dropped;
    std::string out;
    // Input before this index is already either in the output or dropped; cuts must therefore come
    // in ascending order.
    std::size_t copied = 0;
    bool changed = false;
    auto drop = [&](std::size_t from, std::size_t to) {
        out.append(html.substr(copied, from - copied));
        copied = to;
        changed = true;
    };

    std::size_t i = 0;
    while ((i = html.find('<', i)) != std::string_view::npos) {
        if (html.substr(i, 4) == "<!--") {
            const auto close = html.find("-->", i + 4);
            if (close == std::string_view::npos) break;
            i = close + 3;
            continue;
        }
        if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
            const auto close = html.find('>', i + 1);
            if (close == std::string_view::npos) break;
            i = close + 1;
            continue;
        }
        const bool end_tag = i + 1 < html.size() && html[i + 1] == '/';
        const std::size_t name_at = i + (end_tag ? 2 : 1);
        // A '<' without a letter after it, as in "a < b", is text, so step over that one
        // character.
        if (name_at >= html.size() || !ascii::is_alpha(html[name_at])) {
            ++i;
            continue;
        }
        std::string name;
        std::size_t k = name_at;
        while (k < html.size() && !is_space(html[k]) && html[k] != '/' && html[k] != '>') name += ascii::to_lower(html[k++]);
        const std::size_t end = tag_end(html, i);

        if (end_tag) {
            // Removed elements are matched before open ones. With a limit of 2,
            // <b><i><b>x</b></i></b> loses the third start tag and the first </b>, leaving
            // <b><i>x</i></b>.
            if (auto it = dropped.find(name); it != dropped.end() && it->second > 0) {
                --it->second;
                drop(i, end);
            } else if (auto pos = std::find(open.rbegin(), open.rend(), name); pos != open.rend()) {
                // The base of the advanced reverse iterator points at the match itself, so it goes
                // together with everything opened inside it. An end tag matching nothing leaves
                // the stack alone.
                open.erase(std::next(pos).base(), open.end());
            }
            i = end;
            continue;
        }
        if (name == "plaintext") break;  // the rest of the page is text
        if (is_raw_text(name)) {
            const auto close = find_end_tag(html, name, end);
            if (close == std::string_view::npos) break;
            // Resume at the end tag itself, so markup-like text inside is never counted.
            i = close;
            continue;
        }
        if (is_void(name)) {
            i = end;
            continue;
        }
        // With ul, li open, a new li replaces the old one and depth stays 2. Looking at no more
        // than 16 entries bounds the work per tag.
        if (closes_itself(name)) {
            // Only through elements of the same closing kind: a list, a table or any other
            // element in between keeps a parser from closing (so "<ul><li>" repeated nests).
            // Stopping early over-estimates the depth, which is the safe side.
            for (std::size_t d = 0; d < open.size() && d < 16 && closes_itself(open[open.size() - 1 - d]); ++d) {
                if (open[open.size() - 1 - d] == name) {
                    open.resize(open.size() - 1 - d);
                    break;
                }
            }
        }
        if (open.size() >= max_depth) {
            // Count before cutting, so the matching end tag is removed too.
            ++dropped[name];
            drop(i, end);
        } else {
            open.push_back(std::move(name));
        }
        i = end;
    }
    if (!changed) return std::nullopt;
    // Adds the tail after the last cut, including anything left unscanned by an early break.
    out.append(html.substr(copied));
    return out;
}

}  // namespace zt::doc_convert::detail
