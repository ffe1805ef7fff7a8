#pragma once
//! A strict URL splitter for scope checks: anything a browser and a client library could read
//! differently (spaces, controls, backslashes, escaped hosts) is refused rather than guessed.

#include <optional>
#include <string>
#include <string_view>

namespace zt::shell::detail {

struct url_parts {
    std::string scheme;  // lower case
    bool has_authority = false;
    std::string host;    // lower case; IPv6 in brackets
    std::string port;    // empty for none or the scheme's default
    std::string path, query, fragment;
};

[[nodiscard]] auto parse_url_parts(std::string_view text) -> std::optional<url_parts>;

/// The port a scheme means when a URL names none ("80" for http and ws, "443" for https and wss,
/// "21" for ftp); empty for other schemes.
[[nodiscard]] auto default_port(std::string_view scheme) -> std::string_view;

}  // namespace zt::shell::detail
