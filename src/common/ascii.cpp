/*
 * Lower-cases and percent-decodes into new strings, while trimming only narrows the caller's view,
 * so its bytes must outlive the result.
 */
#include "common/ascii.hpp"

namespace zt::ascii {

auto to_lower(std::string_view text) -> std::string {
    std::string out(text);
    for (char& c : out) c = to_lower(c);
    return out;
}

auto trim(std::string_view text, std::string_view set) -> std::string_view {
    const auto first = text.find_first_not_of(set);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(set) - first + 1);
}

auto percent_decode(std::string_view text) -> std::string {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                // With the loop's own step this passes the whole escape, so a decoded byte is
                // never read again: "%2541" gives "%41", not "A".
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace zt::ascii
