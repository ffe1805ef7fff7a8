#include "s3_sync/keys.hpp"

#include <cstdint>

namespace zt::s3_sync {
namespace {

// Decodes one UTF-8 character at `i`; answers its code point and length (1 for a stray byte).
auto decode_at(std::string_view s, std::size_t i, char32_t& cp) -> std::size_t {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (n == 1 || i + n > s.size()) {
        cp = b;
        return 1;
    }
    cp = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            cp = b;
            return 1;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    return n;
}

auto is_white_space(char32_t c) -> bool {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

auto is_continuation(char c) -> bool { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

auto normalize_prefix(std::string_view prefix) -> std::string {
    while (!prefix.empty() && prefix.front() == '/') prefix.remove_prefix(1);
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    if (prefix.empty()) return {};
    return std::string(prefix) + "/";
}

auto key_to_relative_path(std::string_view key, std::string_view configured_prefix) -> std::optional<std::string> {
    auto p = normalize_prefix(configured_prefix);
    if (p.empty()) return std::string(key);
    if (key.substr(0, p.size()) != p) return std::nullopt;
    return std::string(key.substr(p.size()));
}

auto object_key(std::string_view normalized_prefix, std::string_view relative_path) -> std::string {
    std::string k(normalized_prefix);
    k += relative_path;
    return k;
}

auto trim_unicode(std::string_view text) -> std::string {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp;
        auto n = decode_at(text, begin, cp);
        if (!is_white_space(cp)) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && is_continuation(text[start])) --start;
        char32_t cp;
        auto n = decode_at(text, start, cp);
        if (start + n != end || !is_white_space(cp)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

auto utf8_length(std::string_view text) -> std::size_t {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        i += decode_at(text, i, cp);
        ++count;
    }
    return count;
}

auto utf8_head(std::string_view text, std::size_t count) -> std::string {
    std::size_t i = 0;
    for (std::size_t k = 0; k < count && i < text.size(); ++k) {
        char32_t cp;
        i += decode_at(text, i, cp);
    }
    return std::string(text.substr(0, i));
}

auto utf8_tail(std::string_view text, std::size_t count) -> std::string {
    auto total = utf8_length(text);
    if (count >= total) return std::string(text);
    std::size_t i = 0;
    for (std::size_t k = 0; k < total - count; ++k) {
        char32_t cp;
        i += decode_at(text, i, cp);
    }
    return std::string(text.substr(i));
}

auto redact_endpoint(std::string_view endpoint) -> std::string {
    auto scheme = endpoint.find("://");
    std::size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
    auto end = endpoint.find_first_of("/?#", authority);
    if (end == std::string_view::npos) end = endpoint.size();
    auto at = endpoint.substr(authority, end - authority).rfind('@');
    if (at == std::string_view::npos) return std::string(endpoint);
    std::string out(endpoint.substr(0, authority));
    out += "***@";
    out += endpoint.substr(authority + at + 1);
    return out;
}

}  // namespace zt::s3_sync
