#pragma once
//! Signature Version 4 for S3: canonical request, string to sign, signing key and the Authorization value.
//! S3 signs the path exactly as sent: encoded once by the caller and never normalised.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zt::s3_sync::sigv4 {

/// SHA-256 of `data` as lower-case hex.
[[nodiscard]] auto sha256_hex(std::string_view data) -> std::string;
/// HMAC-SHA-256 (raw bytes).
[[nodiscard]] auto hmac_sha256(std::string_view key, std::string_view data) -> std::string;
[[nodiscard]] auto to_hex(std::string_view bytes) -> std::string;

/// RFC 3986 encoding: unreserved characters stay, every other byte becomes %XX (upper case).
/// With `keep_slash`, "/" stays too (paths).
[[nodiscard]] auto uri_encode(std::string_view text, bool keep_slash) -> std::string;
/// Decodes %XX sequences; invalid ones stay as they are.
[[nodiscard]] auto uri_decode(std::string_view text) -> std::string;

/// What is signed of one request. The query is given decoded; the signer encodes it.
struct request {
    std::string method;
    std::string path;                                        ///< as sent (already encoded), begins with "/"
    std::vector<std::pair<std::string, std::string>> query;  ///< decoded names and values
    std::vector<std::pair<std::string, std::string>> headers;  ///< every header to sign, as sent
    std::string payload_hash;                                ///< hex SHA-256 of the body
};

struct credentials {
    std::string access_key;
    std::string secret_key;
};

struct scope {
    std::string region;
    std::string service = "s3";
    std::string amz_date;  ///< "20150830T123600Z"
    [[nodiscard]] auto date() const -> std::string { return amz_date.substr(0, 8); }
    [[nodiscard]] auto text() const -> std::string { return date() + "/" + region + "/" + service + "/aws4_request"; }
};

/// The canonical query string: names and values encoded, sorted by name then value.
[[nodiscard]] auto canonical_query(const std::vector<std::pair<std::string, std::string>>& query) -> std::string;
/// "name1;name2…" of the lower-cased, sorted header names.
[[nodiscard]] auto signed_headers(const request& r) -> std::string;
[[nodiscard]] auto canonical_request(const request& r) -> std::string;
[[nodiscard]] auto string_to_sign(const request& r, const scope& s) -> std::string;
[[nodiscard]] auto signing_key(std::string_view secret, const scope& s) -> std::string;
[[nodiscard]] auto signature(const request& r, const credentials& c, const scope& s) -> std::string;
/// "AWS4-HMAC-SHA256 Credential=…, SignedHeaders=…, Signature=…".
[[nodiscard]] auto authorization(const request& r, const credentials& c, const scope& s) -> std::string;

/// "YYYYMMDDTHHMMSSZ" of a Unix time.
[[nodiscard]] auto amz_date(std::int64_t unix_seconds) -> std::string;

}  // namespace zt::s3_sync::sigv4
