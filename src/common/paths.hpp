#pragma once
//! Where the program keeps things on this platform (XDG). Resolved at every call; nothing cached.

#include <filesystem>

#include "common/result.hpp"

namespace zt::paths {

/// The bundle identifier that names the application's folders.
inline constexpr const char* identifier = "com.halvern.zentrove";

/// $XDG_DATA_HOME (default ~/.local/share).
[[nodiscard]] auto data_home() -> result<std::filesystem::path>;
/// $XDG_CONFIG_HOME (default ~/.config).
[[nodiscard]] auto config_home() -> result<std::filesystem::path>;
/// $XDG_STATE_HOME (default ~/.local/state).
[[nodiscard]] auto state_home() -> result<std::filesystem::path>;
/// $XDG_CACHE_HOME (default ~/.cache).
[[nodiscard]] auto cache_home() -> result<std::filesystem::path>;
/// $HOME.
[[nodiscard]] auto home() -> result<std::filesystem::path>;

/// Application data folder: data_home()/com.halvern.zentrove. Holds storage-config.json,
/// review-prompt.json and is the default data folder. Not created here.
[[nodiscard]] auto app_data_dir() -> result<std::filesystem::path>;
/// Application log folder: state_home()/com.halvern.zentrove/logs.
[[nodiscard]] auto app_log_dir() -> result<std::filesystem::path>;
/// The XDG user directory DOCUMENTS (user-dirs.dirs), else ~/Documents.
[[nodiscard]] auto documents_dir() -> result<std::filesystem::path>;
/// $XDG_RUNTIME_DIR, or a private 0700 folder under the temporary folder when unset.
[[nodiscard]] auto runtime_dir() -> result<std::filesystem::path>;

}  // namespace zt::paths
