// Copying the library into a new data folder. Nothing is deleted or moved in the old folder; links
// are never followed. A copy that fails (a full disk, a file that cannot be read) leaves the new
// folder as it was: every file goes to a temporary file beside its place first, and only when all
// of them are there do they take their names. Every copy keeps its source's modification time.

#include "storage/storage.hpp"

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "common/atomic_file.hpp"
#include "storage/text_impl.hpp"

namespace zt::storage {
namespace fs = std::filesystem;
using detail::display;
namespace {

// A descriptor closed on every way out.
struct descriptor {
    int fd = -1;
    ~descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The copies of one move, staged until `commit`. Dropped uncommitted, it removes its temporary
// files and the folders it made that stayed empty.
class staged_copies {
public:
    staged_copies() = default;
    staged_copies(const staged_copies&) = delete;
    auto operator=(const staged_copies&) -> staged_copies& = delete;
    ~staged_copies() {
        staged_.clear();  // the temporary files first, so that the folders they were in can go
        if (committed_) return;
        std::error_code ignored;
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (fs::is_empty(*it, ignored)) fs::remove(*it, ignored);
    }

    /// Makes `folder` with its missing parents, remembering which were made.
    auto make_folder(const fs::path& folder) -> std::error_code {
        std::vector<fs::path> missing;
        std::error_code ec;
        for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path()) break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (fs::create_directory(*it, ec)) made_.push_back(*it);
            if (ec) return ec;
        }
        if (!fs::is_directory(folder, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
        return {};
    }

    /// Copies `source` to a staged file beside `destination`, with the source's permission bits and
    /// times: a moved library is the same library, and the synchronisation's baseline names its
    /// files by size and modification time.
    auto copy(const fs::path& source, const fs::path& destination) -> zt::result<void> {
        const auto sys = [](std::error_code ec) { return fail(ec.message(), error_kind::io); };
        // Never blocks on a pipe or a device: those are refused once opened.
        descriptor in{::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
        if (in.fd < 0) return sys({errno, std::generic_category()});
        struct ::stat st {};
        if (::fstat(in.fd, &st) != 0) return sys({errno, std::generic_category()});
        if (!S_ISREG(st.st_mode)) return sys(std::make_error_code(std::errc::not_supported));
        auto out = zt::staged_file::open(destination, {.mode = st.st_mode & 07777, .times = zt::file_times{st.st_atim, st.st_mtim}});
        if (!out) return fail(out.error());
        if (auto w = (*out)->append_file(in.fd); !w) return w;
        // Closed until the commit: a library of many files holds no descriptor for each.
        if (auto f = (*out)->finish(); !f) return f;
        staged_.push_back({source, std::move(*out)});
        return {};
    }

    /// Gives every staged file its name, replacing a file of that name. On failure the source of the
    /// file that could not take its place, with the error; the files not yet renamed are removed.
    auto commit() -> std::optional<std::pair<fs::path, std::string>> {
        committed_ = true;
        for (auto& file : staged_) {
            if (auto c = file.file->commit(); !c) return std::pair{file.source, c.error().message};
        }
        return std::nullopt;
    }

private:
    struct staged {
        fs::path source;
        std::unique_ptr<zt::staged_file> file;
    };
    std::vector<staged> staged_;
    std::vector<fs::path> made_;
    bool committed_ = false;
};

auto copy_tree(staged_copies& copies, const fs::path& source, const fs::path& destination) -> zt::result<void> {
    if (auto ec = copies.make_folder(destination))
        return fail(fmt::format("Failed to create {}: {}", display(destination), ec.message()), error_kind::io);

    std::error_code ec;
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
            if (auto r = copy_tree(copies, entry.path(), to); !r) return r;
            continue;
        }
        if (auto r = copies.copy(entry.path(), to); !r)
            return fail(fmt::format("Failed to copy {}: {}", display(entry.path()), r.error().message), error_kind::io);
    }
    if (ec) return fail(fmt::format("Failed to read entry in {}: {}", display(source), ec.message()), error_kind::io);
    return {};
}

}  // namespace

auto copy_dir_recursive(const fs::path& source, const fs::path& destination) -> zt::result<void> {
    staged_copies copies;
    if (auto r = copy_tree(copies, source, destination); !r) return r;
    if (auto failed = copies.commit())
        return fail(fmt::format("Failed to copy {}: {}", display(failed->first), failed->second), error_kind::io);
    return {};
}

auto migrate_storage(const fs::path& old_root, const fs::path& new_root) -> zt::result<void> {
    static constexpr std::array<const char*, 4> folders{"maps", "trash", "images", "snapshots"};
    staged_copies copies;
    std::error_code ec;
    for (const char* name : folders) {
        if (!fs::is_directory(old_root / name, ec)) continue;
        if (auto r = copy_tree(copies, old_root / name, new_root / name); !r) return r;
    }

    fs::directory_iterator it(old_root, ec);
    if (ec) return fail(fmt::format("Failed to read data dir: {}", ec.message()), error_kind::io);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;  // an unreadable entry is skipped; the listing cannot go on past it
        const auto& entry = *it;
        std::string name = utf8::replace_invalid(entry.path().filename().native());
        if (name.empty() || name.front() != '.') continue;
        std::error_code status_ec;
        if (!fs::is_regular_file(entry.status(status_ec)) || status_ec) continue;
        if (auto r = copies.copy(entry.path(), new_root / entry.path().filename()); !r)
            return fail(fmt::format("Failed to copy {}: {}", name, r.error().message), error_kind::io);
    }
    if (auto failed = copies.commit()) {
        const auto& source = failed->first;
        // Top-level dot-files are named by their name alone, files in folders by their path.
        const std::string shown = source.parent_path() == old_root ? utf8::replace_invalid(source.filename().native()) : display(source);
        return fail(fmt::format("Failed to copy {}: {}", shown, failed->second), error_kind::io);
    }
    return {};
}

}  // namespace zt::storage
