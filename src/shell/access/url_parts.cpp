/*
 * Splits a URL into parts that can be compared as text, or refuses it with an empty result.
 * Characters are checked over the whole text first, then the scheme, the host and port if "//"
 * follows, and last the fragment, query and path. The scheme must be lowered before the port is
 * read, because `default_port` compares lower-case names and decides whether the port is dropped.
 */
#include "shell/access/detail/url_parts.hpp"

#include <algorithm>

#include "common/ascii.hpp"

namespace zt::shell::detail {

auto default_port(std::string_view scheme) -> std::string_view {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "ftp") return "21";
    return {};
}

auto parse_url_parts(std::string_view text) -> std::optional<url_parts> {
    // The bytes must be unsigned: as negative chars, those above 0x7f would fall under the first
    // test and be refused.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f || c == '\\') return std::nullopt;
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !ascii::is_alpha(text[0]))
        return std::nullopt;
    url_parts u;
    for (char c : text.substr(0, colon)) {
        if (!ascii::is_alpha(c) && !ascii::is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        u.scheme += ascii::to_lower(c);
    }
    std::string_view rest = text.substr(colon + 1);
    if (rest.starts_with("//")) {
        u.has_authority = true;
        rest.remove_prefix(2);
        size_t end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        // User information is dropped: the host starts after the last '@'.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view host = authority, port;
        if (authority.starts_with('[')) {
            auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                port = after.substr(1);
            }
        } else if (auto pc = authority.find(':'); pc != std::string_view::npos) {
            // Splitting at the first colon leaves "80:90" as the port of "h:80:90", which the
            // digit check below refuses.
            host = authority.substr(0, pc);
            port = authority.substr(pc + 1);
        }
        if (host.empty() || host.find('%') != std::string_view::npos) return std::nullopt;
        u.host = ascii::to_lower(host);
        // Five digits at most keep `std::stoul` in range. Leading zeros count towards that limit,
        // as they are stripped only afterwards.
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) || port.size() > 5)
            return std::nullopt;
        while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
        if (!port.empty() && std::stoul(std::string(port)) > 65535) return std::nullopt;
        if (port != default_port(u.scheme)) u.port = std::string(port);
        if (rest.empty() || rest.front() != '/') u.path.assign(1, '/');
    }
    auto hash = rest.find('#');
    if (hash != std::string_view::npos) u.fragment = std::string(rest.substr(hash + 1)), rest = rest.substr(0, hash);
    auto q = rest.find('?');
    if (q != std::string_view::npos) u.query = std::string(rest.substr(q + 1)), rest = rest.substr(0, q);
    u.path += std::string(rest);
    return u;
}

}  // namespace zt::shell::detail
