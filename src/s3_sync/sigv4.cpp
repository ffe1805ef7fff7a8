/*
 * Turns the description of one S3 request into the Authorization value that proves knowledge of
 * the secret key. Control runs inward from authorization: signature derives a key for one day,
 * region and service and applies it to the string to sign, which holds the hash of the canonical
 * request. Headers pass through one normalising helper wherever they are used, so the list of
 * signed names and the signed header lines agree.
 */
#include "s3_sync/sigv4.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include "common/ascii.hpp"

namespace zt::s3_sync::sigv4 {
namespace {

// Takes an unsigned char because isalnum is undefined for the negative values that UTF-8 bytes
// would have as signed characters.
auto is_unreserved(unsigned char c) -> bool {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

// Header values are signed trimmed, with runs of spaces folded to one.
auto fold_spaces(std::string_view v) -> std::string {
    std::string out;
    bool space = false;
    for (char c : v) {
        if (c == ' ' || c == '\t') {
            space = true;
            continue;
        }
        // The gap is written only once a further character follows, so spaces and tabs at either
        // end vanish: "  a  b " becomes "a b".
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Lower-cased names, sorted; values of repeated headers joined by "," in their order.
auto canonical_headers(const request& r) -> std::map<std::string, std::string> {
    std::map<std::string, std::string> h;
    for (const auto& [name, value] : r.headers) {
        auto key = ascii::to_lower(name);
        auto v = fold_spaces(value);
        // emplace leaves an existing entry alone, so "X-A: 1" followed by "x-a: 2" ends as x-a
        // with "1,2".
        auto [it, fresh] = h.emplace(key, v);
        if (!fresh) it->second += "," + v;
    }
    return h;
}

}  // namespace

auto to_hex(std::string_view bytes) -> std::string {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

auto sha256_hex(std::string_view data) -> std::string {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
    return to_hex(std::string_view(reinterpret_cast<const char*>(md), sizeof md));
}

// Returns the raw digest, which may hold zero bytes, because signing_key feeds each result into
// the next round as its key.
auto hmac_sha256(std::string_view key, std::string_view data) -> std::string {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), md, &len);
    return std::string(reinterpret_cast<const char*>(md), len);
}

auto uri_encode(std::string_view text, bool keep_slash) -> std::string {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (is_unreserved(c) || (keep_slash && c == '/')) {
            out += static_cast<char>(c);
        } else {
            // Works byte by byte: a space becomes %20, not "+", and "é" in UTF-8 becomes %C3%A9.
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

auto uri_decode(std::string_view text) -> std::string {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two characters must remain after the percent sign, so a final "%4" stays. Decoded output
        // is not decoded again: "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

auto canonical_query(const std::vector<std::pair<std::string, std::string>>& query) -> std::string {
    std::vector<std::pair<std::string, std::string>> encoded;
    encoded.reserve(query.size());
    for (const auto& [k, v] : query) encoded.emplace_back(uri_encode(k, false), uri_encode(v, false));
    // Sorted after encoding because the order can differ: "é" begins with "%" once encoded and
    // goes before "a", while its raw byte would go after it.
    std::sort(encoded.begin(), encoded.end());
    std::string out;
    for (const auto& [k, v] : encoded) {
        if (!out.empty()) out += '&';
        out += k + "=" + v;
    }
    return out;
}

auto signed_headers(const request& r) -> std::string {
    std::string out;
    for (const auto& [k, v] : canonical_headers(r)) {
        if (!out.empty()) out += ';';
        out += k;
    }
    return out;
}

auto canonical_request(const request& r) -> std::string {
    std::string out = r.method + "\n" + r.path + "\n" + canonical_query(r.query) + "\n";
    for (const auto& [k, v] : canonical_headers(r)) out += k + ":" + v + "\n";
    // Each header line already ends in a line feed, so this one makes the empty line that must
    // stand before the list of names.
    out += "\n" + signed_headers(r) + "\n" + r.payload_hash;
    return out;
}

auto string_to_sign(const request& r, const scope& s) -> std::string {
    return "AWS4-HMAC-SHA256\n" + s.amz_date + "\n" + s.text() + "\n" + sha256_hex(canonical_request(r));
}

auto signing_key(std::string_view secret, const scope& s) -> std::string {
    // The order date, region, service, terminator is fixed by the scheme. The scope's text lists
    // the same parts, so both must come from one scope.
    auto k = hmac_sha256("AWS4" + std::string(secret), s.date());
    k = hmac_sha256(k, s.region);
    k = hmac_sha256(k, s.service);
    return hmac_sha256(k, "aws4_request");
}

auto signature(const request& r, const credentials& c, const scope& s) -> std::string {
    return to_hex(hmac_sha256(signing_key(c.secret_key, s), string_to_sign(r, s)));
}

auto authorization(const request& r, const credentials& c, const scope& s) -> std::string {
    return "AWS4-HMAC-SHA256 Credential=" + c.access_key + "/" + s.text() + ", SignedHeaders=" + signed_headers(r) +
           ", Signature=" + signature(r, c, s);
}

auto amz_date(std::int64_t unix_seconds) -> std::string {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    // UTC, as the final Z says: 86399 gives "19700101T235959Z". scope::date relies on the first
    // eight characters being the day.
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

}  // namespace zt::s3_sync::sigv4
