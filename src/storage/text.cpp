#include <cstdint>

#include "storage/storage.hpp"
#include "storage/text_impl.hpp"

namespace zt::storage {
namespace detail {
namespace {

// Length of the valid UTF-8 sequence at `s[i]` and its code point, or 0 when invalid.
auto decode_at(std::string_view s, std::size_t i, char32_t& cp) -> std::size_t {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t n = 0;
    char32_t min = 0;
    if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07, min = 0x10000;
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Unicode White_Space.
auto is_white_space(char32_t c) -> bool {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

auto valid_utf8(std::string_view bytes) -> bool {
    char32_t cp = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        auto n = decode_at(bytes, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

auto lossy_utf8(std::string_view bytes) -> std::string {
    std::string out;
    out.reserve(bytes.size());
    char32_t cp = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        auto n = decode_at(bytes, i, cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace detail

auto trim_white_space(std::string_view text) -> std::string_view {
    using detail::decode_at;
    char32_t cp = 0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto n = decode_at(text, begin, cp);
        if (n == 0 || !detail::is_white_space(cp)) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last sequence (at most four bytes).
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        auto n = decode_at(text, start, cp);
        if (n != end - start || !detail::is_white_space(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace zt::storage
