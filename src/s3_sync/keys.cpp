/*
 * Translates between object keys and paths below a configured prefix, and hides the login part of
 * an endpoint URL. key_to_relative_path normalises the prefix itself, while object_key only joins
 * its arguments and so needs the result of normalize_prefix. With the prefix "/a/b/", the key
 * "a/b/maps/x" and the path "maps/x" stand for each other.
 */
#include "s3_sync/keys.hpp"

namespace zt::s3_sync {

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
