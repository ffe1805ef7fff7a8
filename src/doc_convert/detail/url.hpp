#pragma once
//! URL parsing after the WHATWG URL rules, as far as a page fetch needs them: it decides
//! whether a text is a URL at all, gives the lower-cased scheme, and for http and https
//! serialises the normalised URL (without its fragment) for the HTTP client.

#include <optional>
#include <string>
#include <string_view>

namespace zt::doc_convert::detail {

/// A parsed absolute URL.
struct parsed_url {
    std::string scheme;       // lower case, without ':'
    std::string request_url;  // normalised form for http/https, fragment dropped; empty otherwise
    std::string host;         // serialised host of special schemes
};

/// Parses `input` without a base URL; nullopt when the WHATWG rules answer failure.
[[nodiscard]] auto parse_url(std::string_view input) -> std::optional<parsed_url>;

}  // namespace zt::doc_convert::detail
