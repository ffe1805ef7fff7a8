/*
 * Decodes and encodes UTF-8 by hand, with one strict decoder, decode, behind both validation and
 * reading. is_valid_utf8 stops at the first sequence that decode refuses, while next_code_point
 * turns the same refusal into U+FFFD and moves on. The helpers keep no state: the position belongs
 * to the caller, who must pass one inside the text, since decode reads that byte unchecked.
 */
#include "doc_convert/detail/utf8.hpp"

namespace zt::doc_convert::detail {

namespace {

// Length of the sequence led by `b`, 0 when `b` cannot lead one.
auto sequence_length(unsigned char b) -> std::size_t {
    if (b < 0x80) return 1;
    // C0 and C1 are left out because they could only lead overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Decodes one well-formed sequence at `pos`; returns its length or 0 when malformed.
auto decode(std::string_view s, std::size_t pos, char32_t& out) -> std::size_t {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    const std::size_t len = sequence_length(b0);
    if (len == 0 || pos + len > s.size()) return 0;
    if (len == 1) {
        out = b0;
        return 1;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // E2 82 AC runs 0x2, 0x82, 0x20AC.
    char32_t c = b0 & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // The lead byte alone does not exclude these: E0 80 80 would decode to 0 and F4 90 80 80 to
    // 0x110000.
    if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))) return 0;
    if (c >= 0xD800 && c <= 0xDFFF) return 0;
    out = c;
    return len;
}

}  // namespace

auto is_valid_utf8(std::string_view text) -> bool {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Fast path over ASCII, which is most of any page.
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

auto strip_bom(std::string_view text) -> std::string_view {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

auto next_code_point(std::string_view text, std::size_t& pos) -> char32_t {
    char32_t c = 0;
    const std::size_t len = decode(text, pos, c);
    if (len == 0) {
        // Only one byte is skipped, so a good character after a broken sequence survives: E2 82 41
        // gives U+FFFD twice, then 'A'.
        ++pos;
        return 0xFFFD;
    }
    pos += len;
    return c;
}

auto is_unicode_space(char32_t c) -> bool {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace zt::doc_convert::detail
