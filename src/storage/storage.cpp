// The data folder's location and moving it.

#include "storage/storage.hpp"

#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/atomic_file.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"
#include "common/utf8.hpp"

namespace zt::storage {
namespace fs = std::filesystem;
namespace {

constexpr const char* config_file_name = "storage-config.json";

// The folder as the file system names it: links resolved component by component, "." dropped and
// ".." applied to the resolved parent, as the kernel would. Components that do not exist yet are
// kept as written, so a target that is still to be created compares in the same form as one that
// exists.
auto canonical_form(const fs::path& input) -> std::vector<std::string> {
    std::error_code ec;
    fs::path abs = input.is_absolute() ? input : fs::absolute(input, ec);
    if (ec) abs = input;
    fs::path cur = abs.root_path();
    if (cur.empty()) cur = "/";
    for (const auto& part : abs.relative_path()) {
        const auto& s = part.native();
        if (s.empty() || s == ".") continue;
        if (s == "..") {
            cur = cur.parent_path();
            continue;
        }
        fs::path next = cur / part;
        if (fs::is_symlink(fs::symlink_status(next, ec))) {
            fs::path resolved = fs::canonical(next, ec);
            if (!ec) next = resolved;  // a dangling link stays as written
        }
        cur = std::move(next);
    }
    std::vector<std::string> parts;
    for (const auto& part : cur.relative_path())
        if (!part.native().empty()) parts.push_back(part.native());
    return parts;
}

// Whether `prefix` is a leading part of `whole`, whole components only.
auto starts_with(const std::vector<std::string>& whole, const std::vector<std::string>& prefix) -> bool {
    if (prefix.size() > whole.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (whole[i] != prefix[i]) return false;
    return true;
}

}  // namespace

auto storage_config_path() -> zt::result<fs::path> {
    auto dir = zt::paths::app_data_dir();
    if (!dir) return fail(fmt::format("Failed to get app data dir: {}", dir.error().message), error_kind::not_found);
    return *dir / config_file_name;
}

auto get_storage_path() -> std::optional<std::string> {
    auto file = storage_config_path();
    if (!file) return std::nullopt;
    auto text = zt::read_file(*file);
    if (!text) return std::nullopt;
    auto path = parse_storage_config(*text);
    if (!path) return std::nullopt;
    auto trimmed = utf8::trim_white_space(*path);
    // A NUL byte cannot be part of a file name; such a folder names nothing.
    if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(trimmed);
}

auto storage_root() -> zt::result<fs::path> {
    if (auto configured = get_storage_path()) return fs::path(*configured);
    auto dir = zt::paths::app_data_dir();
    if (!dir) return fail(fmt::format("Failed to get app data dir: {}", dir.error().message), error_kind::not_found);
    return *dir;
}

void extend_fs_scope(zt::app_handle& app, const std::string& folder) {
    if (auto r = app.allow_fs_path(folder, true); !r)
        zt::log::warn(log_target, "Failed to extend fs scope to {}: {}", zt::log::quoted(folder), r.error().message);
}

auto set_storage_path(zt::app_handle& app, const std::string& path, bool migrate) -> zt::result<void> {
    const std::string target(utf8::trim_white_space(path));
    if (target.empty()) return fail("Storage path is empty", error_kind::invalid_argument);
    if (target.front() != '/') return fail("Storage path must be an absolute path", error_kind::invalid_argument);

    auto current = storage_root();
    if (!current) return fail(current.error());

    const auto current_parts = canonical_form(*current);
    const auto target_parts = canonical_form(target);
    if (target_parts == current_parts)
        return fail("Target folder is already the current storage path", error_kind::invalid_argument);
    if (starts_with(target_parts, current_parts))
        return fail("Cannot set the storage path inside the current data folder", error_kind::invalid_argument);
    if (starts_with(current_parts, target_parts))
        return fail("Cannot set the storage path to a parent of the current data folder", error_kind::invalid_argument);

    std::error_code ec;
    // The system would silently cut the name at a NUL byte and create some other folder.
    if (target.find('\0') != std::string::npos)
        return fail("Failed to create target folder: file name contained an unexpected NUL byte", error_kind::invalid_argument);
    fs::create_directories(target, ec);
    // An existing file of that name is not reported by create_directories on every library version.
    if (!ec && !fs::is_directory(target, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return fail(fmt::format("Failed to create target folder: {}", ec.message()), error_kind::io);
    // A folder the program cannot write to would take the configuration and then fail every save.
    if (auto probe = zt::staged_file::open(fs::path(target) / ".zentrove-write-test"); !probe)
        return fail(fmt::format("Target folder is not writable: {}", probe.error().message), error_kind::io);

    if (migrate) {
        if (auto r = migrate_storage(*current, target); !r) return r;
    }

    auto content = serialize_storage_config(target);
    if (!content) return fail(content.error());
    auto file = storage_config_path();
    if (!file) return fail(file.error());
    // The application data folder exists once anything ran that keeps files in it (the window's web
    // view does); a first command of a fresh profile makes it here.
    fs::create_directories(file->parent_path(), ec);
    if (ec) return fail(fmt::format("Failed to save storage config: {}", ec.message()), error_kind::io);
    if (auto r = zt::write_file_atomic(*file, *content); !r)
        return fail(fmt::format("Failed to save storage config: {}", r.error().message), error_kind::io);

    extend_fs_scope(app, target);
    zt::log::info(log_target, "Storage path changed to {} (migrate={})", zt::log::quoted(target), migrate);
    return {};
}

}  // namespace zt::storage
