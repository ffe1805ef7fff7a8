#pragma once
//! The baseline of the last synchronisation: ".s3-sync-state.json" in the data folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/atomic_file.hpp"
#include "common/result.hpp"
#include "s3_sync/s3_sync.hpp"

namespace zt::s3_sync {

inline constexpr const char* state_file_name = ".s3-sync-state.json";
inline constexpr const char* legacy_file_name = ".s3-sync-deleted.json";

struct sync_state_entry {
    std::uint64_t size = 0;
    std::int64_t local_mtime = 0;
    std::int64_t remote_mtime = 0;
    friend auto operator==(const sync_state_entry&, const sync_state_entry&) -> bool = default;
};

using baseline_map = std::unordered_map<std::string, sync_state_entry>;

struct sync_state {
    std::uint32_t version = 1;
    std::string endpoint;  ///< trimmed
    std::string bucket;    ///< trimmed
    std::string prefix;    ///< normalised
    baseline_map files;
};

using data_root_fn = std::function<result<std::filesystem::path>()>;

/// Version 1, trimmed endpoint and bucket, normalised prefix, no files.
[[nodiscard]] auto fresh_sync_state(const s3_config& config) -> sync_state;

/// Strict reading of the file text; nothing when it is not a valid state.
[[nodiscard]] auto parse_sync_state(std::string_view text) -> std::optional<sync_state>;

/// The pretty two-space form, members in declared order, no final line feed.
[[nodiscard]] auto serialize_sync_state(const sync_state& state) -> std::string;

/// Removes the legacy file, then reads the state; a missing, unreadable, invalid or foreign one (other
/// endpoint, bucket or prefix) gives a fresh state. Never fails.
[[nodiscard]] auto load_sync_state(const data_root_fn& data_root, const s3_config& config) -> sync_state;

/// The replacement of the state file that a run makes before it changes anything.
struct pending_state {
    std::filesystem::path target;
    std::unique_ptr<zt::staged_file> file;
};

/// Makes the temporary file of the new state beside the old one. A run asks for it before its first
/// transfer, so that a data folder that cannot take the state ends the run while the old baseline
/// still describes both sides. The error is the data folder's or the system's text.
[[nodiscard]] auto prepare_state_save(const data_root_fn& data_root) -> result<pending_state>;

/// Writes `state` into the prepared file and gives it its name. On failure the old state file is
/// removed (a folder of that name is left alone): the next run then plans from a fresh baseline,
/// which never deletes, instead of one that this run's transfers made untrue. The error is the
/// system's text.
auto commit_state_save(pending_state& pending, const sync_state& state) -> result<void>;

/// Both steps at once.
auto save_sync_state(const data_root_fn& data_root, const sync_state& state) -> result<void>;

}  // namespace zt::s3_sync
