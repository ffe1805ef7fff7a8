#pragma once
//! Where the data folder is: the user-chosen folder named in "storage-config.json", else the
//! application data folder. Resolved afresh on every call; nothing is cached.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_handle.hpp"
#include "common/result.hpp"

namespace zt::storage {

/// Log target of this module's records.
inline constexpr std::string_view log_target = "app_lib::storage";

/// The configured data folder, trimmed; nothing when none is configured or the file is unusable.
/// Never fails and logs nothing.
[[nodiscard]] auto get_storage_path() -> std::optional<std::string>;

/// The application data folder joined with "storage-config.json"
/// ("Failed to get app data dir: {}" when the folder cannot be determined).
[[nodiscard]] auto storage_config_path() -> zt::result<std::filesystem::path>;

/// The data folder: the configured one, else the application data folder
/// ("Failed to get app data dir: {}").
[[nodiscard]] auto storage_root() -> zt::result<std::filesystem::path>;

/// Moves the data folder to `path` (trimmed), copying the library there first when `migrate`. A
/// folder the program cannot write to is refused ("Target folder is not writable: {}").
/// Runs on the calling thread; the error message is the text the interface shows.
auto set_storage_path(zt::app_handle& app, const std::string& path, bool migrate) -> zt::result<void>;

/// Widens the file-system scope to `folder` and everything below it; a refusal is only logged
/// (Warn "Failed to extend fs scope to {}: {}"). Any thread.
void extend_fs_scope(zt::app_handle& app, const std::string& folder);

/// Opens an existing folder (trimmed `path`) in the desktop's file browser without waiting for it.
/// "Folder does not exist" / "Failed to open folder: {}".
auto open_folder(const std::string& path) -> zt::result<void>;

/// Copies "maps", "trash", "images", "snapshots" and the top-level dot-files from `old_root` to
/// `new_root`. Nothing in `old_root` is changed. A failure leaves `new_root` as it was: no file of
/// the copy takes its name until every one of them has been copied.
auto migrate_storage(const std::filesystem::path& old_root, const std::filesystem::path& new_root)
    -> zt::result<void>;

/// Copies a folder tree, replacing same-named files; links are neither followed nor copied. A
/// failure leaves `destination` as it was.
auto copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination)
    -> zt::result<void>;

/// Removes the temporary files of replacing writes that a killed run left behind, those last written
/// before `before`: at every level of the data folder's "maps", "trash", "images", "snapshots" and
/// "fonts", those of dot-files at its top, and those of "storage-config.json" and
/// "review-prompt.json" in the application data folder. Links are neither followed nor removed;
/// nothing else is touched. Answers how many were removed.
auto remove_interrupted_writes(std::filesystem::file_time_type before) -> std::size_t;

/// The "path" member of a storage-config.json text, untrimmed; nothing when the text is not a
/// valid configuration (byte-order mark, trailing text, duplicate or non-string "path", bad UTF-8).
[[nodiscard]] auto parse_storage_config(std::string_view text) -> std::optional<std::string>;

/// The file's content for `path`: two-space pretty JSON, no final line break.
[[nodiscard]] auto serialize_storage_config(const std::string& path) -> zt::result<std::string>;

}  // namespace zt::storage
