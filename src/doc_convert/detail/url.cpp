/*
 * Parses a URL much as the WHATWG URL rules do and, for http and https, rebuilds it in normal form
 * for a request. parse_url cleans the input, cuts off the scheme, then splits the rest into
 * credentials, host, port, path and query. parse_host picks the IPv6, IPv4, domain or opaque form
 * of the host, and serialise_path resolves dot segments. An invalid URL gives nullopt, while a
 * valid one of another scheme comes back with request_url unset. The helpers share no state: each
 * takes a view and returns a new value or appends to a string it is given.
 */
#include "doc_convert/detail/url.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "common/ascii.hpp"
#include "common/utf8.hpp"

namespace zt::doc_convert::detail {

namespace {

using ascii::is_alpha;
using ascii::is_digit;
auto is_hex(char c) -> bool { return ascii::hex_value(c) >= 0; }

// Returns -1 for a scheme without a default port, which is_special reads as "not special" and
// which no parsed port can equal.
auto default_port(std::string_view scheme) -> int {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return -1;
}

// file is special but has no default port, so it needs its own test.
auto is_special(std::string_view scheme) -> bool { return default_port(scheme) != -1 || scheme == "file"; }

// Names the part of a URL being written, since each part reserves different characters.
enum class encode_set { c0, fragment, query, special_query, path, userinfo };

// Tells whether a byte must be percent-encoded. Controls, DEL and all non-ASCII bytes are in every
// set. '%' is in none, so an escape already in the input, such as %20, is not encoded a second
// time.
auto in_set(unsigned char c, encode_set set) -> bool {
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case encode_set::c0: return false;
        case encode_set::fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case encode_set::query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case encode_set::special_query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case encode_set::path:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
                   c == '{' || c == '}';
        case encode_set::userinfo:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
                   c == '{' || c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                   c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
    }
    return false;
}

// Works byte by byte, so a character of several UTF-8 bytes gives several escapes: é becomes
// %C3%A9.
void percent_encode(std::string& out, std::string_view s, encode_set set) {
    for (char ch : s) {
        // char may be signed; without the cast a byte above 0x7F could be negative and print
        // wrongly.
        const auto c = static_cast<unsigned char>(ch);
        if (in_set(c, set)) {
            out += fmt::format("%{:02X}", c);
        } else {
            out += ch;
        }
    }
}

// IPv4 number: decimal, 0x hex or leading-zero octal; nullopt on failure.
auto parse_ipv4_number(std::string_view s) -> std::optional<std::uint64_t> {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    // Reached by a bare "0x", which counts as zero. A lone "0" is too short for either prefix and
    // is read as decimal.
    if (s.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : s) {
        int d = 0;
        if (radix == 16 && is_hex(c)) {
            d = ascii::hex_value(c);
        } else if (radix == 10 && is_digit(c)) {
            d = c - '0';
        } else if (radix == 8 && c >= '0' && c <= '7') {
            d = c - '0';
        } else {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        if (value > 0xFFFFFFFFFFull) value = 0xFFFFFFFFFFull;  // saturate: anything this big fails anyway
    }
    return value;
}

// Splits at dots and keeps empty labels: "a.b." gives "a", "b" and "". There is at least one label
// even for an empty host, so callers may use back(). The labels are views into host.
auto split_labels(std::string_view host) -> std::vector<std::string_view> {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '.') {
            parts.push_back(host.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Decides whether a host must be read as IPv4, looking at the last label and ignoring one trailing
// dot.
auto ends_in_number(std::string_view host) -> bool {
    auto parts = split_labels(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const auto last = parts.back();
    if (!last.empty()) {
        bool all_digits = true;
        for (char c : last) all_digits = all_digits && is_digit(c);
        if (all_digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

// Accepts one to four numbers and returns the dotted form. All but the last fill one byte each,
// and the last fills the bytes that remain: "127.1" becomes 127.0.0.1.
auto parse_ipv4(std::string_view host) -> std::optional<std::string> {
    auto parts = split_labels(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto p : parts) {
        auto n = parse_ipv4_number(p);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // The last number has 5 - n bytes when there are n numbers: below 256 for four of them, below
    // 2^24 for two, below 2^32 for one.
    const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    // Number i belongs in byte i from the top; in "127.1" the 127 is shifted by 24 bits and added
    // to 1.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return fmt::format("{}.{}.{}.{}", (address >> 24) & 255, (address >> 16) & 255, (address >> 8) & 255,
                       address & 255);
}

// Takes the text between the brackets and returns the address in shortest form, with the brackets
// put back. Pieces are filled from the left, and those after a "::" are moved to the right end
// afterwards.
auto parse_ipv6(std::string_view in) -> std::optional<std::string> {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    // Index of the first piece after the "::", or -1 while none was seen. The "::" itself uses up
    // one piece, which stays zero.
    int compress = -1;
    std::size_t p = 0;
    // Gives '\0' past the end, so the lookahead below needs no bounds checks.
    auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (p < in.size()) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            // A second "::" would leave the number of zero pieces ambiguous.
            if (compress != -1) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && is_hex(at(p))) {
            value = value * 16 + static_cast<unsigned>(ascii::hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            // The digits were read as hex; step back and read them again as the first decimal
            // number of an IPv4 tail.
            p -= static_cast<std::size_t>(length);
            // An IPv4 tail fills two pieces, so it can start at piece 6 at the latest.
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (p < in.size()) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (!is_digit(at(p))) return std::nullopt;
                while (is_digit(at(p))) {
                    const int n = at(p) - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = n;
                    } else if (ipv4_piece == 0) {
                        // A digit after a leading zero is refused, so "01" is invalid here
                        // although parse_ipv4_number would read it as octal.
                        return std::nullopt;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + n;
                    }
                    if (ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon at the end has no piece after it. In "1::" the second colon is still
            // to be read, so that form passes.
            if (p >= in.size()) return std::nullopt;
        } else if (p < in.size()) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress != -1) {
        // The number of pieces written after the "::"; they are swapped to the end, last one
        // first. For "1::2" compress is 2 and piece is 3, so one swap moves the 2 from index 2 to
        // index 7.
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        // Without a "::" all eight pieces must be present.
        return std::nullopt;
    }
    // Serialise with the longest run (length > 1) of zero pieces compressed.
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        // The strict comparison makes the first of equally long runs win and leaves a single zero
        // written out: 1:0:0:2:3:0:0:4 becomes [1::2:3:0:0:4].
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (best == i) {
            // The piece before the run has already written its colon, so one more completes the
            // "::"; at index 0 both are needed.
            out += (i == 0) ? "::" : ":";
            ignore0 = true;
            continue;
        }
        out += fmt::format("{:x}", address[i]);
        if (i != 7) out += ':';
    }
    return out + "]";
}

// Punycode (RFC 3492) of one label.
auto punycode(const std::u32string& label) -> std::string {
    constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
    auto digit = [](std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
    // Sets the bias for the next number from the size of the last one, so that similar gaps take
    // few digits. The first delta is damped far more than later ones.
    auto adapt = [&](std::uint32_t delta, std::uint32_t points, bool first) {
        delta = first ? delta / damp : delta / 2;
        delta += delta / points;
        std::uint32_t k = 0;
        while (delta > ((base - tmin) * tmax) / 2) {
            delta /= base - tmin;
            k += base;
        }
        return k + (base - tmin + 1) * delta / (delta + skew);
    };
    std::string out;
    for (char32_t c : label)
        if (c < 0x80) out += static_cast<char>(c);
    const auto basic = static_cast<std::uint32_t>(out.size());
    std::uint32_t handled = basic;
    // The hyphen parts the ASCII characters from the encoded ones and is left out when there are
    // none.
    if (basic > 0) out += '-';
    std::uint32_t n = 0x80, delta = 0, bias = 72;
    while (handled < label.size()) {
        // Starts above the highest code point, so the scan finds the smallest one not yet handled.
        std::uint32_t m = 0x10FFFF + 1;
        for (char32_t c : label)
            if (c >= n && c < m) m = c;
        // Skipping from n to m passes every insertion position for each code point between them.
        // For "bücher" that is (252 - 128) * 6 = 744; the "b" before the "ü" adds one more, giving
        // 745.
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : label) {
            if (c < n) ++delta;
            if (c == n) {
                std::uint32_t q = delta;
                for (std::uint32_t k = base;; k += base) {
                    const std::uint32_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
                    // A digit below its threshold ends the number, so no separator is needed. 745
                    // is written as k, v, a.
                    if (q < t) break;
                    out += digit(t + (q - t) % (base - t));
                    q = (q - t) / (base - t);
                }
                out += digit(q);
                bias = adapt(delta, handled + 1, handled == basic);
                delta = 0;
                ++handled;
            }
        }
        ++delta;
        ++n;
    }
    return "xn--" + out;
}

// Domain to ASCII: ASCII lower-casing, ideographic full stops as dots, punycode for the rest.
auto domain_to_ascii(std::string_view domain) -> std::optional<std::string> {
    std::u32string label;
    std::string out;
    bool label_ascii = true;
    // Ends one label. Only a label with a character outside ASCII becomes punycode: "Shop.bücher"
    // gives "shop.xn--bcher-kva".
    auto flush = [&] {
        if (label_ascii) {
            for (char32_t c : label) out += ascii::to_lower(static_cast<char>(c));
        } else {
            std::u32string lowered;
            for (char32_t c : label) lowered += (c < 0x80) ? static_cast<char32_t>(ascii::to_lower(static_cast<char>(c))) : c;
            out += punycode(lowered);
        }
        label.clear();
        label_ascii = true;
    };
    std::size_t pos = 0;
    while (pos < domain.size()) {
        const char32_t c = utf8::next_code_point(domain, pos);
        if (c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61) {
            flush();
            out += '.';
            continue;
        }
        if (c == 0xFFFD) return std::nullopt;
        if (c == 0xAD || c == 0x200B || c == 0xFEFF) continue;  // mapped to nothing
        if (c >= 0x80) label_ascii = false;
        label += c;
    }
    // The last label has no dot after it to trigger this.
    flush();
    if (out.empty()) return std::nullopt;
    return out;
}

// Characters no host may contain, because most of them would end the host or start another URL
// part.
auto is_forbidden_host(unsigned char c) -> bool {
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
           c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
           c == '|';
}
// Domains also refuse '%': decoding has already been done once, so "%2541" has become "%41" and is
// rejected rather than decoded again.
auto is_forbidden_domain(unsigned char c) -> bool {
    return is_forbidden_host(c) || (c <= 0x1F) || c == '%' || c == 0x7F;
}

// Hosts of non-special schemes are only checked and encoded; those of special schemes are decoded,
// mapped to ASCII and may turn out to be IPv4.
auto parse_host(std::string_view input, bool special) -> std::optional<std::string> {
    if (!input.empty() && input.front() == '[') {
        // Also stops a lone "[", whose last character is the bracket itself, so the length below
        // cannot wrap around.
        if (input.back() != ']') return std::nullopt;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (!special) {
        for (char c : input)
            if (is_forbidden_host(static_cast<unsigned char>(c))) return std::nullopt;
        std::string out;
        percent_encode(out, input, encode_set::c0);
        return out;
    }
    const std::string decoded = ascii::percent_decode(input);
    if (!utf8::is_valid(decoded)) return std::nullopt;
    auto ascii = domain_to_ascii(decoded);
    if (!ascii) return std::nullopt;
    // Checked after decoding and mapping, so a delimiter hidden in an escape is caught: "a%2Fb"
    // has become "a/b".
    for (char c : *ascii)
        if (is_forbidden_domain(static_cast<unsigned char>(c))) return std::nullopt;
    // A host that looks numeric but is no valid IPv4 address fails as a whole; it does not fall
    // back to a domain.
    if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

// Escaped dots count as dots, so "%2e" cannot keep a dot segment from being resolved.
auto is_single_dot(std::string_view s) -> bool { return s == "." || s == "%2e" || s == "%2E"; }
auto is_double_dot(std::string_view s) -> bool {
    if (s.size() == 2) return s == "..";
    const std::string l = ascii::to_lower(s);
    return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Path of a special URL: '\' separates like '/', dot segments resolve, code points encode.
auto serialise_path(std::string_view path) -> std::string {
    std::vector<std::string> segments;
    std::size_t start = 0;
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) start = 1;
    std::size_t i = start;
    while (true) {
        const bool end = i >= path.size();
        if (end || path[i] == '/' || path[i] == '\\') {
            const auto seg = path.substr(start, i - start);
            if (is_double_dot(seg)) {
                // Going up from the root stays at the root: "/../a" gives "/a".
                if (!segments.empty()) segments.pop_back();
                // A dot segment at the end names a directory, so an empty segment keeps the slash:
                // "/a/b/.." gives "/a/".
                if (end) segments.emplace_back();
            } else if (is_single_dot(seg)) {
                if (end) segments.emplace_back();
            } else {
                std::string encoded;
                percent_encode(encoded, seg, encode_set::path);
                segments.push_back(std::move(encoded));
            }
            if (end) break;
            start = i + 1;
        }
        ++i;
    }
    std::string out;
    for (const auto& s : segments) out += '/' + s;
    return out.empty() ? "/" : out;
}

}  // namespace

// Returns nullopt for text that is no valid absolute URL. host stays empty for file and for
// non-special URLs without "//", and request_url is set for http and https alone.
auto parse_url(std::string_view raw) -> std::optional<parsed_url> {
    // Leading and trailing C0 controls and spaces go, then every tab and newline.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string input;
    input.reserve(raw.size());
    for (char c : raw)
        if (c != '\t' && c != '\n' && c != '\r') input += c;

    // A scheme starts with a letter; digits, '+', '-' and '.' are allowed only after it.
    if (input.empty() || !is_alpha(input[0])) return std::nullopt;
    std::size_t colon = 1;
    while (colon < input.size() &&
           (is_alpha(input[colon]) || is_digit(input[colon]) || input[colon] == '+' || input[colon] == '-' ||
            input[colon] == '.'))
        ++colon;
    if (colon >= input.size() || input[colon] != ':') return std::nullopt;  // no scheme and no base URL

    parsed_url url;
    url.scheme = ascii::to_lower(input.substr(0, colon));
    // This and the views cut from it below point into input, which must not change from here on.
    std::string_view rest = std::string_view(input).substr(colon + 1);
    // Special schemes accept any number of slashes or backslashes before the host, even none:
    // "http:example.com" has the host example.com.
    const bool special = is_special(url.scheme);

    if (url.scheme == "file") return url;  // never fetched; its host rules don't matter here
    if (!special) {
        // A non-special URL only fails in its authority, when it has one.
        if (rest.substr(0, 2) != "//") return url;
        rest.remove_prefix(2);
    } else {
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    }

    std::size_t auth_end = 0;
    while (auth_end < rest.size()) {
        const char c = rest[auth_end];
        if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) break;
        ++auth_end;
    }
    std::string_view authority = rest.substr(0, auth_end);
    std::string_view tail = rest.substr(auth_end);

    std::string userinfo;
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto creds = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        const auto sep = creds.find(':');
        std::string user, pass;
        percent_encode(user, creds.substr(0, sep), encode_set::userinfo);
        if (sep != std::string_view::npos) percent_encode(pass, creds.substr(sep + 1), encode_set::userinfo);
        // Empty parts vanish: "user:@host" keeps "user@", and ":@host" keeps nothing.
        if (!user.empty() || !pass.empty()) userinfo = user + (pass.empty() ? "" : ":" + pass) + "@";
        if (authority.empty()) return std::nullopt;
    }

    // The port follows the last ':' outside brackets.
    std::string_view host_text = authority;
    std::string_view port_text;
    bool in_brackets = false;
    for (std::size_t i = 0; i < authority.size(); ++i) {
        if (authority[i] == '[') in_brackets = true;
        if (authority[i] == ']') in_brackets = false;
        // The scan stops at the first such colon, so in "a:b:80" the port text is "b:80" and fails
        // the digit check.
        if (authority[i] == ':' && !in_brackets) {
            host_text = authority.substr(0, i);
            port_text = authority.substr(i + 1);
            break;
        }
    }
    if (host_text.empty()) {
        if (special) return std::nullopt;
        if (!port_text.empty() || !userinfo.empty()) return std::nullopt;
    }
    long port = -1;
    if (!port_text.empty()) {
        port = 0;
        for (char c : port_text) {
            if (!is_digit(c)) return std::nullopt;
            port = port * 10 + (c - '0');
            // Checked after every digit, so a long port text cannot overflow the number.
            if (port > 65535) return std::nullopt;
        }
    }
    auto host = host_text.empty() ? std::optional<std::string>("") : parse_host(host_text, special);
    if (!host) return std::nullopt;
    url.host = *host;
    // Other schemes have had their host and port checked by now, but no request URL is built for
    // them.
    if (url.scheme != "http" && url.scheme != "https") return url;

    std::string_view path = tail, query;
    bool has_query = false;
    // The fragment is cut off first, so a '?' inside it is not taken for a query: "/a#b?c" leaves
    // the path "/a".
    if (const auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
    if (const auto q = path.find('?'); q != std::string_view::npos) {
        query = path.substr(q + 1);
        path = path.substr(0, q);
        // Tells an empty query from none, since "/a?" keeps its question mark.
        has_query = true;
    }
    std::string out = url.scheme + "://" + userinfo + url.host;
    if (port != -1 && port != default_port(url.scheme)) out += fmt::format(":{}", port);
    out += serialise_path(path);
    if (has_query) {
        out += '?';
        percent_encode(out, query, encode_set::special_query);
    }
    url.request_url = std::move(out);
    return url;
}

}  // namespace zt::doc_convert::detail
