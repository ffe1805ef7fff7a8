#pragma once
//! The paged bucket listing and the two views made of it.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "s3_sync/s3_client.hpp"

namespace zt::s3_sync {

/// Relative path -> (size, last-modified seconds).
using remote_file_map = std::unordered_map<std::string, std::pair<std::uint64_t, std::int64_t>>;

/// Every object under `prefix` (normalised), page after page, without folder markers and state files.
/// Fails with "list_objects error: {}" and the short text of the failure; a page that says it is
/// truncated but gives no continuation token fails too, instead of asking for the first page again.
[[nodiscard]] auto list_remote(object_store& client, const std::string& bucket, const std::string& prefix)
    -> result<std::vector<remote_object>>;

/// The remote file map of a listing, keyed by relative path below the configured prefix.
[[nodiscard]] auto index_remote(const std::vector<remote_object>& objects, const std::string& configured_prefix)
    -> remote_file_map;

/// One RemoteFile per object, in listing order.
[[nodiscard]] auto to_remote_files(const std::vector<remote_object>& objects) -> std::vector<remote_file>;

/// RFC 3339 UTC text with seconds and "+00:00", or "" when the seconds give no calendar date.
[[nodiscard]] auto rfc3339(std::int64_t seconds) -> std::string;

}  // namespace zt::s3_sync
