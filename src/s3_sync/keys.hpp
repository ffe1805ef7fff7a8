#pragma once
//! Relative paths, the configured key prefix and object keys: the one identity a file has on both sides.

#include <optional>
#include <string>
#include <string_view>

namespace zt::s3_sync {

/// Removes every leading and trailing "/"; an empty remainder gives "", anything else the remainder plus "/".
/// Inner slashes and white space stay as they are.
[[nodiscard]] auto normalize_prefix(std::string_view prefix) -> std::string;

/// The relative path of `key` below the configured prefix (normalised here), or nothing when the key lies
/// outside it. With an empty prefix every key is its own relative path.
[[nodiscard]] auto key_to_relative_path(std::string_view key, std::string_view configured_prefix)
    -> std::optional<std::string>;

/// The object key of a relative path: the normalised prefix followed by the path.
[[nodiscard]] auto object_key(std::string_view normalized_prefix, std::string_view relative_path) -> std::string;

/// Removes a "user:password@" part from an endpoint URL before it is shown anywhere.
[[nodiscard]] auto redact_endpoint(std::string_view endpoint) -> std::string;

}  // namespace zt::s3_sync
