#include "common/utf8.hpp"

namespace zt::utf8 {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the sequence a byte `b` leads, 0 when it can lead none (a continuation byte, C0, C1
// and F5 to FF, which only ever start overlong or out-of-range forms).
auto sequence_length(unsigned char b) -> std::size_t {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Decodes the well-formed sequence at `pos` into `out`: its length, or 0 when there is none.
auto decode(std::string_view s, std::size_t pos, char32_t& out) -> std::size_t {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    const std::size_t len = sequence_length(b0);
    if (len == 0 || pos + len > s.size()) return 0;
    if (len == 1) {
        out = b0;
        return 1;
    }
    char32_t c = b0 & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))) return 0;
    if (c >= 0xD800 && c <= 0xDFFF) return 0;
    out = c;
    return len;
}

// Bytes of the character at `pos` as `length` counts it: a sequence, or one stray byte.
auto step(std::string_view s, std::size_t pos) -> std::size_t {
    char32_t ignored = 0;
    const std::size_t len = decode(s, pos, ignored);
    return len == 0 ? 1 : len;
}

}  // namespace

auto is_valid(std::string_view text) -> bool {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Fast path over ASCII, which is most of any text.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        char32_t c = 0;
        const std::size_t len = decode(text, pos, c);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

auto replace_invalid(std::string_view text) -> std::string {
    std::string out;
    out.reserve(text.size());
    char32_t c = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t len = decode(text, pos, c);
        if (len == 0) {
            out += replacement;
            ++pos;
        } else {
            out.append(text.substr(pos, len));
            pos += len;
        }
    }
    return out;
}

auto next_code_point(std::string_view text, std::size_t& pos) -> char32_t {
    char32_t c = 0;
    const std::size_t len = decode(text, pos, c);
    if (len == 0) {
        ++pos;
        return 0xFFFD;
    }
    pos += len;
    return c;
}

auto is_white_space(char32_t c) -> bool {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

auto trim_white_space(std::string_view text) -> std::string_view {
    char32_t c = 0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t len = decode(text, begin, c);
        if (len == 0 || !is_white_space(c)) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Back to the start of the last sequence (at most four bytes).
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const std::size_t len = decode(text, start, c);
        if (len != end - start || !is_white_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

auto strip_bom(std::string_view text) -> std::string_view {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

auto length(std::string_view text) -> std::size_t {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += step(text, pos)) ++count;
    return count;
}

auto head(std::string_view text, std::size_t count) -> std::string_view {
    std::size_t pos = 0;
    for (std::size_t k = 0; k < count && pos < text.size(); ++k) pos += step(text, pos);
    return text.substr(0, pos);
}

auto tail(std::string_view text, std::size_t count) -> std::string_view {
    const std::size_t total = length(text);
    if (count >= total) return text;
    return text.substr(head(text, total - count).size());
}

}  // namespace zt::utf8
