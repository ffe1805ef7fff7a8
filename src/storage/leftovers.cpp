// Removing what replacing writes left behind when the program was killed in the middle of one.

#include <array>
#include <string_view>
#include <system_error>

#include "common/atomic_file.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"
#include "storage/storage.hpp"

namespace zt::storage {
namespace fs = std::filesystem;
namespace {

// A regular file (never a link) named as a staged write, that was last written before `before`.
auto is_leftover(const fs::directory_entry& entry, fs::file_time_type before) -> bool {
    std::error_code ec;
    if (!is_staged_temporary(entry.path().filename().native(), hex_letters::lower_case)) return false;
    if (entry.is_symlink(ec) || ec || !entry.is_regular_file(ec) || ec) return false;
    const auto written = entry.last_write_time(ec);
    return !ec && written < before;
}

auto remove_entry(const fs::directory_entry& entry) -> bool {
    std::error_code ec;
    if (fs::remove(entry.path(), ec)) return true;
    if (ec) zt::log::warn(log_target, "Failed to remove {}: {}", zt::log::quoted(entry.path().string()), ec.message());
    return false;
}

// The folder's own leftovers whose target's name `admit` takes; nothing below it.
template <typename Admit>
auto sweep_top(const fs::path& folder, fs::file_time_type before, Admit admit) -> std::size_t {
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (is_leftover(*it, before) && admit(staged_target_name(it->path().filename().native()))) removed += remove_entry(*it);
    }
    return removed;
}

// Every level of one of the library's own folders; links to folders are not entered.
auto sweep_tree(const fs::path& folder, fs::file_time_type before) -> std::size_t {
    std::size_t removed = 0;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return 0;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (is_leftover(*it, before)) removed += remove_entry(*it);
    }
    return removed;
}

}  // namespace

auto remove_interrupted_writes(fs::file_time_type before) -> std::size_t {
    std::size_t removed = 0;
    if (auto app_data = zt::paths::app_data_dir()) {
        removed += sweep_top(*app_data, before, [](std::string_view target) {
            return target == "storage-config.json" || target == "review-prompt.json";
        });
    }
    if (auto root = storage_root()) {
        // The top of a chosen folder may hold anything of the user's: only the library's dot-files there.
        removed += sweep_top(*root, before, [](std::string_view target) { return target.starts_with('.'); });
        static constexpr std::array<const char*, 5> folders{"maps", "trash", "images", "snapshots", "fonts"};
        for (const char* name : folders) removed += sweep_tree(*root / name, before);
    }
    if (removed > 0) zt::log::info(log_target, "Removed {} temporary files left by interrupted writes", removed);
    return removed;
}

}  // namespace zt::storage
