#pragma once
//! Two-way synchronisation of the data folder's "maps", "trash" and "images" with an S3-compatible
//! bucket, plus the bucket listing and the connection test. Every function here blocks; the command
//! router runs each call on a worker thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_handle.hpp"
#include "common/result.hpp"

namespace zt::s3_sync {

using ordered_json = nlohmann::ordered_json;

/// The user's S3 settings, sent by the interface with every S3 command.
struct s3_config {
    std::string endpoint;    ///< base URL of an S3-compatible service; empty for the standard service
    std::string region;
    std::string access_key;
    std::string secret_key;  ///< never logged
    std::string bucket;      ///< used untrimmed in requests
    std::string prefix;      ///< normalised before any request
};

/// Decodes `config` as the JSON reader does: an object with the six string members (others ignored), or
/// an array of exactly six strings. The error message is the reader's text, e.g. "missing field `prefix`"
/// or "invalid type: integer `5`, expected struct S3Config".
[[nodiscard]] auto decode_s3_config(const nlohmann::json& value) -> result<s3_config>;

/// The answer of a synchronisation run.
struct sync_result {
    std::vector<std::string> uploaded;
    std::vector<std::string> downloaded;
    std::vector<std::string> deleted;        ///< deleted in the bucket
    std::vector<std::string> local_deleted;  ///< deleted in the data folder
    std::uint32_t skipped = 0;
    std::vector<std::string> errors;
};

/// How a run's error text begins when the data folder cannot take the sync state; the run then
/// transferred nothing. The interface knows the failure by it.
inline constexpr const char* state_unwritable_prefix = "Cannot save the sync state: ";
/// How the entry of `sync_result::errors` begins when the state could not be saved at the end of a
/// run; the state file is then gone, so the next run plans from a fresh baseline.
inline constexpr const char* state_not_saved_prefix = "Save sync state: ";

/// One listed object as `s3_sync_status` reports it.
struct remote_file {
    std::string key;
    std::int64_t size = 0;
    std::string last_modified;  ///< RFC 3339 UTC, e.g. 2024-03-05T14:07:09+00:00; empty when out of range
};

/// Members in declared order.
[[nodiscard]] auto to_json(const sync_result& r) -> ordered_json;
[[nodiscard]] auto to_json(const remote_file& f) -> ordered_json;

/// Where a run finds its folders. The defaults are the data folder and the application log folder.
struct run_options {
    std::function<result<std::filesystem::path>()> data_root;  ///< default: the storage module's data folder
    std::function<result<std::filesystem::path>()> log_root;   ///< default: zt::paths::app_log_dir()
};

/// One synchronisation run. Fails only when the data folder cannot be determined, the bucket cannot be
/// listed, the data folder cannot take the sync state, or another synchronisation is running
/// ("A synchronisation is already running").
/// Progress goes out as "s3-sync-progress" through `app`.
[[nodiscard]] auto s3_sync(app_ptr app, const s3_config& config) -> result<sync_result>;
[[nodiscard]] auto s3_sync(app_ptr app, const s3_config& config, const run_options& options) -> result<sync_result>;

/// Lists the bucket under the prefix: {"remote_files": [RemoteFile…]}. Fails with "list_objects error: {}".
[[nodiscard]] auto s3_sync_status(const s3_config& config) -> result<ordered_json>;

/// One listing request for at most one key. Answers "Connection successful. Found {} object(s)." or fails
/// with a friendly text, a blank line, "Debug info:" and the diagnostic text.
[[nodiscard]] auto s3_test_connection(const s3_config& config) -> result<std::string>;

}  // namespace zt::s3_sync
