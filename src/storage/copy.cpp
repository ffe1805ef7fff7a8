// Copying the library into a new data folder. Nothing is deleted or moved; links are never followed.

#include "storage/storage.hpp"

#include <array>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "storage/text_impl.hpp"

namespace zt::storage {
namespace fs = std::filesystem;
using detail::display;
namespace {

// Copies `source` over `destination` through a temporary file in the destination's folder, so a
// reader never sees half a file and a link at the destination is replaced rather than written through.
auto replace_file(const fs::path& source, const fs::path& destination) -> std::error_code {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    fs::path tmp = destination.parent_path() / fmt::format(".{}.{:016x}.tmp", destination.filename().native(), rng());
    std::error_code ec;
    fs::copy_file(source, tmp, fs::copy_options::none, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return ec;
    }
    fs::rename(tmp, destination, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
    }
    return ec;
}

}  // namespace

auto copy_dir_recursive(const fs::path& source, const fs::path& destination) -> zt::result<void> {
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return fail(fmt::format("Failed to create {}: {}", display(destination), ec.message()), error_kind::io);

    fs::directory_iterator it(source, ec);
    if (ec) return fail(fmt::format("Failed to read {}: {}", display(source), ec.message()), error_kind::io);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& entry = *it;
        auto status = entry.symlink_status(ec);
        if (ec) return fail(fmt::format("Failed to read entry in {}: {}", display(source), ec.message()), error_kind::io);
        if (fs::is_symlink(status)) continue;
        auto to = destination / entry.path().filename();
        if (fs::is_directory(status)) {
            if (auto r = copy_dir_recursive(entry.path(), to); !r) return r;
            continue;
        }
        if (auto err = replace_file(entry.path(), to))
            return fail(fmt::format("Failed to copy {}: {}", display(entry.path()), err.message()), error_kind::io);
    }
    if (ec) return fail(fmt::format("Failed to read entry in {}: {}", display(source), ec.message()), error_kind::io);
    return {};
}

auto migrate_storage(const fs::path& old_root, const fs::path& new_root) -> zt::result<void> {
    static constexpr std::array<const char*, 4> folders{"maps", "trash", "images", "snapshots"};
    std::error_code ec;
    for (const char* name : folders) {
        if (!fs::is_directory(old_root / name, ec)) continue;
        if (auto r = copy_dir_recursive(old_root / name, new_root / name); !r) return r;
    }

    fs::directory_iterator it(old_root, ec);
    if (ec) return fail(fmt::format("Failed to read data dir: {}", ec.message()), error_kind::io);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;  // an unreadable entry is skipped; the listing cannot go on past it
        const auto& entry = *it;
        std::string name = detail::lossy_utf8(entry.path().filename().native());
        if (name.empty() || name.front() != '.') continue;
        std::error_code status_ec;
        if (!fs::is_regular_file(entry.status(status_ec)) || status_ec) continue;
        if (auto err = replace_file(entry.path(), new_root / entry.path().filename()))
            return fail(fmt::format("Failed to copy {}: {}", name, err.message()), error_kind::io);
    }
    return {};
}

}  // namespace zt::storage
