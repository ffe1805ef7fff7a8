// Path and URL patterns of the granted scopes, and the path normalisation they rely on.

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "common/ascii.hpp"
#include "shell/access/access.hpp"
#include "shell/access/detail/url_parts.hpp"

namespace zt::shell {
namespace {

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", and "/" gives nothing. The views point
// into `p`, whose text must outlive them.
auto split_components(std::string_view p) -> std::vector<std::string_view> {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < p.size()) {
        auto j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        if (j > i) out.push_back(p.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// "[…]" class at p[i] ('[' included); answers the index after ']' or npos when unterminated.
auto match_class(std::string_view p, size_t i, char c, bool& matched) -> size_t {
    size_t j = i + 1;
    bool negate = j < p.size() && (p[j] == '!' || p[j] == '^');
    if (negate) ++j;
    bool hit = false, first = true;
    // A ']' in first place is a member and not the end, so "[]a]" matches ']' or 'a'.
    for (; j < p.size() && (first || p[j] != ']'); ++j, first = false) {
        // A '-' just before the closing bracket is no range: "[a-]" matches 'a' or '-'.
        if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
            if (c >= p[j] && c <= p[j + 2]) hit = true;
            j += 2;
        } else if (p[j] == c) {
            hit = true;
        }
    }
    // `matched` is left untouched here; the caller then treats the '[' as an ordinary character.
    if (j >= p.size()) return std::string_view::npos;
    matched = hit != negate;
    return j + 1;
}

// Glob over one text: "*" any run, "?" one character, "[…]" a class. `stop` is a character "*" and
// "?" never match ('/' within a path component; 0 for none).
auto glob(std::string_view p, std::string_view t, char stop) -> bool {
    // Backtracks to the latest star only: `star_p` is the pattern position after it, `star_t` the
    // text position where the remainder is being tried. For "*ab" on "aab" the first try fails at
    // the second 'a', `star_t` moves to 1, and "ab" then matches.
    size_t pi = 0, ti = 0, star_p = std::string_view::npos, star_t = 0;
    while (ti < t.size()) {
        if (pi < p.size()) {
            char pc = p[pi];
            if (pc == '*') {
                while (pi < p.size() && p[pi] == '*') ++pi;
                star_p = pi;
                star_t = ti;
                continue;
            }
            if (pc == '?' && t[ti] != stop) {
                ++pi, ++ti;
                continue;
            }
            if (pc == '[') {
                bool m = false;
                auto next = match_class(p, pi, t[ti], m);
                if (next != std::string_view::npos) {
                    if (m && t[ti] != stop) {
                        pi = next, ++ti;
                        continue;
                    }
                } else if (t[ti] == '[') {
                    ++pi, ++ti;
                    continue;
                }
            } else if (pc != '?' && pc == t[ti]) {
                ++pi, ++ti;
                continue;
            }
        }
        // On a mismatch the star swallows one more character and the remainder is tried again,
        // unless that character is `stop`.
        if (star_p != std::string_view::npos && t[star_t] != stop) {
            pi = star_p;
            ti = ++star_t;
            continue;
        }
        return false;
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // The text is used up, so whatever is left of the pattern had to be stars.
    return pi == p.size();
}

// With the flag set, a leading dot must be written out: "*" and "[.]ssh" refuse ".ssh", while ".*"
// accepts it.
auto component_matches(std::string_view pat, std::string_view comp, bool literal_leading_dot) -> bool {
    if (literal_leading_dot && !comp.empty() && comp.front() == '.' && (pat.empty() || pat.front() != '.'))
        return false;
    return glob(pat, comp, '/');
}

auto match_components(const std::vector<std::string_view>& pat, size_t pi, const std::vector<std::string_view>& path,
                      size_t ti, bool dot) -> bool {
    // Both sides must end together, so the pattern "/a" does not cover "/a/b".
    if (pi == pat.size()) return ti == path.size();
    if (pat[pi] == "**") {
        for (size_t k = ti; k <= path.size(); ++k) {
            if (k > ti && dot && path[k - 1].starts_with('.')) break;
            if (match_components(pat, pi + 1, path, k, dot)) return true;
        }
        return false;
    }
    if (ti == path.size() || !component_matches(pat[pi], path[ti], dot)) return false;
    return match_components(pat, pi + 1, path, ti + 1, dot);
}

// "*" only: URL texts and labels hold "?" and "[" as ordinary characters.
auto star_glob(std::string_view p, std::string_view t) -> bool {
    size_t pi = 0, ti = 0, star_p = std::string_view::npos, star_t = 0;
    while (ti < t.size()) {
        // The star is tested before plain equality, so a '*' in the pattern is always a wildcard,
        // even against a '*' in the text. It crosses '/' and '.' too: "*.example.com" matches
        // "a.b.example.com".
        if (pi < p.size() && p[pi] == '*') {
            star_p = ++pi;
            star_t = ti;
        } else if (pi < p.size() && p[pi] == t[ti]) {
            ++pi, ++ti;
        } else if (star_p != std::string_view::npos) {
            pi = star_p;
            ti = ++star_t;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

auto text_glob_matches(std::string_view pattern, std::string_view text) -> bool { return star_glob(pattern, text); }

auto normalize_absolute(std::string_view path) -> std::optional<std::string> {
    // A NUL is refused because system calls would end the path there and see another one than was
    // checked.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> out;
    for (auto c : split_components(path)) {
        if (c == ".") continue;
        if (c == "..") {
            // ".." at the root stays at the root: "/../a/./b/.." becomes "/a". The work is on the
            // text alone, so symbolic links are not followed.
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(c);
    }
    std::string s;
    for (auto c : out) {
        s += '/';
        s += c;
    }
    return s.empty() ? std::string("/") : s;
}

auto compile_path_pattern(std::string_view text) -> zt::result<path_pattern> {
    path_pattern p;
    p.text = std::string(text);
    std::string_view rest = text;
    if (text.starts_with('$')) {
        auto slash = text.find('/');
        p.variable = std::string(text.substr(0, slash));
        const auto& vars = config::base_directory_variables();
        // Only the name is checked here; the folder itself comes in as `base` when a path is
        // matched.
        if (std::find(vars.begin(), vars.end(), p.variable) == vars.end())
            return zt::fail(fmt::format("unknown base directory in path scope {}", text), error_kind::invalid_argument);
        rest = slash == std::string_view::npos ? std::string_view{} : text.substr(slash);
    } else if (!text.starts_with('/')) {
        return zt::fail(fmt::format("path scope {} is not absolute", text), error_kind::invalid_argument);
    }
    for (auto c : split_components(rest)) {
        // Paths from `normalize_absolute` hold no such component, so a pattern with one could
        // never match them.
        if (c == "." || c == "..")
            return zt::fail(fmt::format("path scope {} has a relative component", text), error_kind::invalid_argument);
        p.components.emplace_back(c);
    }
    return p;
}

// `base` is read only for patterns with a variable. Neither it nor `path` is normalised here, so
// both must come in normalised; a ".." would count as an ordinary component.
auto path_matches(const path_pattern& pattern, const std::string& base, const std::string& path,
                  bool literal_leading_dot) -> bool {
    auto parts = split_components(path);
    std::vector<std::string_view> below(pattern.components.begin(), pattern.components.end());
    if (pattern.variable.empty()) return match_components(below, 0, parts, 0, literal_leading_dot);
    // The variable's folder is compared literally, never read as a glob.
    auto base_parts = split_components(base);
    // The size check must come first, as `std::equal` would otherwise read past `parts`. Comparing
    // whole components keeps the base "/home/u" from covering "/home/user".
    if (parts.size() < base_parts.size() || !std::equal(base_parts.begin(), base_parts.end(), parts.begin()))
        return false;
    std::vector<std::string_view> tail(parts.begin() + long(base_parts.size()), parts.end());
    return match_components(below, 0, tail, 0, literal_leading_dot);
}

auto compile_url_pattern(std::string_view text) -> zt::result<url_pattern> {
    url_pattern p;
    p.text = std::string(text);
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return zt::fail(fmt::format("URL pattern {} has no protocol", text), error_kind::invalid_argument);
    p.protocol = ascii::to_lower(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // The host and port end at the first of these characters, so a '?' here starts the query
        // and is no wildcard.
        size_t end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        std::string_view host = authority;
        if (authority.starts_with('[')) {
            auto close = authority.find(']');
            if (close == std::string_view::npos)
                return zt::fail(fmt::format("URL pattern {} has an unclosed host", text), error_kind::invalid_argument);
            host = authority.substr(0, close + 1);
            authority.remove_prefix(close + 1);
            // `port_given` tells "host:" from "host", which both leave `port` empty.
            if (authority.starts_with(':')) p.port = std::string(authority.substr(1)), p.port_given = true;
        } else if (auto pc = authority.rfind(':'); pc != std::string_view::npos) {
            host = authority.substr(0, pc);
            p.port = std::string(authority.substr(pc + 1));
            p.port_given = true;
        }
        p.hostname = ascii::to_lower(host);
        if (p.hostname.empty())
            return zt::fail(fmt::format("URL pattern {} has no host", text), error_kind::invalid_argument);
    }
    if (p.port_given && p.port == detail::default_port(p.protocol)) p.port.clear();  // URLs drop a default port too
    auto hash = rest.find('#');
    // The fragment is cut off before the query because a '?' after the '#' belongs to the
    // fragment.
    if (hash != std::string_view::npos) p.hash = std::string(rest.substr(hash + 1)), rest = rest.substr(0, hash);
    auto q = rest.find('?');
    if (q != std::string_view::npos) p.search = std::string(rest.substr(q + 1)), rest = rest.substr(0, q);
    p.pathname = std::string(rest);
    return p;
}

auto url_pattern_matches(const url_pattern& p, std::string_view text) -> bool {
    auto u = detail::parse_url_parts(text);
    if (!u) return false;
    if (!star_glob(p.protocol, u->scheme)) return false;
    // A pattern without a host matches only URLs without one, as the empty pattern never equals
    // the non-empty host of a parsed URL.
    if (!p.hostname.empty() || u->has_authority) {
        if (!u->has_authority || !star_glob(p.hostname, u->host)) return false;
        if (p.port_given ? !star_glob(p.port, u->port) : !u->port.empty()) return false;
    }
    if (!(p.pathname.empty() || p.pathname == "/") && !star_glob(p.pathname, u->path)) return false;
    if (!p.search.empty() && !star_glob(p.search, u->query)) return false;
    if (!p.hash.empty() && !star_glob(p.hash, u->fragment)) return false;
    return true;
}

}  // namespace zt::shell
