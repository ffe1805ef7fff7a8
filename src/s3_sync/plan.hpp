#pragma once
//! The local scan and the three-way plan: local files × remote objects × the last run's baseline.

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "s3_sync/remote.hpp"
#include "s3_sync/state.hpp"

namespace zt::s3_sync {

/// Suffix of the temporary files that downloads of earlier versions were written to; a scan removes
/// those that an interrupted run left (downloads are staged writes now, see `write_file_atomic`).
inline constexpr std::string_view part_suffix = ".s3-sync-part";

/// One file found by the local scan.
struct local_file {
    std::string path;  ///< relative to the scan's base, "/"-separated
    std::int64_t mtime = 0;
    std::uint64_t size = 0;
    std::filesystem::path full_path;
};

/// What the planner knows of one side of one path.
struct file_stamp {
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
};

using stamp_map = std::unordered_map<std::string, file_stamp>;

/// The decisions of one run; every list sorted by byte order.
struct sync_plan {
    std::vector<std::string> uploads;
    std::vector<std::string> downloads;
    std::vector<std::string> deletes;        ///< in the bucket
    std::vector<std::string> local_deletes;
    std::vector<std::string> unchanged;
    std::uint32_t skipped = 0;
};

/// The one rule for the data folder's files in every local step (scan, upload, download, local
/// delete): a top folder of the data folder ("maps", "trash", "images") that the user made a link
/// to a folder elsewhere (another disk) is followed; below it every folder must be a real folder and
/// the file itself no link, so that nothing is read, written or removed outside the top folder's
/// target. Checks `relative_path` below `root` as it stands now; a part that does not exist yet
/// passes (a download creates real folders there). Errors name what broke the rule.
[[nodiscard]] auto check_local_path(const std::filesystem::path& root, std::string_view relative_path) -> result<void>;

/// Lists `folder` (a top folder of the data folder, followed when it is a link, see
/// `check_local_path`) recursively without following any link below it; relative paths are taken
/// against `base`. A missing folder is empty; a link that leads to no folder is a failure, never an
/// empty folder. Errors: "read_dir error: {}", "entry error: {}", "strip_prefix error: {}".
/// Leftover temporary download files are not listed; their paths go to `stale_parts` when given.
[[nodiscard]] auto scan_local(const std::filesystem::path& folder, const std::filesystem::path& base,
                              std::vector<std::filesystem::path>* stale_parts = nullptr)
    -> result<std::vector<local_file>>;

/// Whether a path takes no part in planning: outside "maps/", "trash/" and "images/"; an empty, "." or
/// ".." component (split at "/" or "\"); a NUL byte; a state file name, a temporary download name or a
/// staged write ("<name>.<16 hex>.tmp") last.
[[nodiscard]] auto is_excluded_path(std::string_view relative_path) -> bool;

/// Whether `relative_path` lies below one of `folders` (relative, no trailing "/"): "trash" holds
/// "trash/a.json", never "trash2/a.json" or "trash" itself.
[[nodiscard]] auto is_below_folder(std::string_view relative_path, const std::vector<std::string>& folders) -> bool;

/// The three-way decision table. A picture ("images/<id>/...") is deleted only with its map: while
/// "maps/<id>" or "trash/<id>" stays, a deletion of it on one side is carried back instead. Paths below a folder named in `frozen_folders` (e.g. "trash", whose
/// scan failed) are left out like excluded ones.
[[nodiscard]] auto plan_sync(const stamp_map& local, const stamp_map& remote, const baseline_map& baseline,
                             const std::vector<std::string>& frozen_folders = {}) -> sync_plan;

/// Pairs each path with its local file; paths missing from the table are dropped.
[[nodiscard]] auto resolve_local_paths(const std::vector<std::string>& paths,
                                       const std::unordered_map<std::string, local_file>& table)
    -> std::vector<std::pair<std::string, std::filesystem::path>>;

/// Reads a whole file with the system's error text on failure (a folder fails with "Is a directory").
[[nodiscard]] auto read_whole_file(const std::filesystem::path& path) -> result<std::string>;

}  // namespace zt::s3_sync
