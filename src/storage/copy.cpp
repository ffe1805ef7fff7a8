// Copying the library into a new data folder. Nothing is deleted or moved in the old folder; links
// are never followed. A copy that fails (a full disk, a file that cannot be read) leaves the new
// folder as it was: every file goes to a temporary file beside its place first, and only when all
// of them are there do they take their names.

#include "storage/storage.hpp"

#include <array>
#include <cerrno>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "storage/text_impl.hpp"

namespace zt::storage {
namespace fs = std::filesystem;
using detail::display;
namespace {

auto last_error() -> std::error_code { return {errno, std::generic_category()}; }

// A descriptor closed on every way out.
struct descriptor {
    int fd = -1;
    ~descriptor() {
        if (fd >= 0) ::close(fd);
    }
    auto release() -> int { return std::exchange(fd, -1); }
};

// Copies the bytes of `in` to `out` to their end. The kernel copies between the files where it can;
// elsewhere they go through a buffer. Each failure keeps the system's own error (a full disk is
// "No space left on device", never a generic input/output error).
auto copy_bytes(int in, int out) -> std::error_code {
    bool kernel_copy = true;
    std::array<char, 256 * 1024> buffer;
    for (;;) {
        if (kernel_copy) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
            if (n > 0) continue;
            if (n == 0) return {};
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return last_error();
            kernel_copy = false;  // not between these files: through the buffer from where it stands
        }
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0) return {};
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::write(out, buffer.data() + put, static_cast<std::size_t>(got - put));
            if (n < 0) {
                if (errno == EINTR) continue;
                return last_error();
            }
            put += n;
        }
    }
}

// The copies of one move, staged until `commit`. Dropped uncommitted, it removes its temporary
// files and the folders it made that stayed empty.
class staged_copies {
public:
    staged_copies() = default;
    staged_copies(const staged_copies&) = delete;
    auto operator=(const staged_copies&) -> staged_copies& = delete;
    ~staged_copies() {
        std::error_code ignored;
        for (const auto& file : staged_) fs::remove(file.temporary, ignored);
        if (committed_) return;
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

    /// Copies `source` to a temporary file beside `destination`.
    auto copy(const fs::path& source, const fs::path& destination) -> std::error_code {
        static thread_local std::mt19937_64 rng{std::random_device{}()};
        // Never blocks on a pipe or a device: those are refused once opened.
        descriptor in{::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
        if (in.fd < 0) return last_error();
        struct ::stat st {};
        if (::fstat(in.fd, &st) != 0) return last_error();
        if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::not_supported);
        // The staged-write pattern, which start-up clears should a run be killed in the middle.
        const fs::path tmp = destination.parent_path() / fmt::format(".{}.{:016x}.tmp", destination.filename().native(), rng());
        descriptor out{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777)};
        if (out.fd < 0) return last_error();
        auto ec = copy_bytes(in.fd, out.fd);
        if (!ec && ::close(out.release()) != 0) ec = last_error();
        if (ec) {
            ::unlink(tmp.c_str());
            return ec;
        }
        staged_.push_back({source, destination, tmp});
        return {};
    }

    /// Gives every staged file its name, replacing a file of that name. On failure the source of the
    /// file that could not take its place, with the error; the files not yet renamed are removed.
    auto commit() -> std::optional<std::pair<fs::path, std::error_code>> {
        committed_ = true;
        for (auto& file : staged_) {
            std::error_code ec;
            fs::rename(file.temporary, file.destination, ec);
            if (ec) return std::pair{file.source, ec};
            file.temporary.clear();
        }
        return std::nullopt;
    }

private:
    struct staged {
        fs::path source, destination, temporary;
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
        if (auto err = copies.copy(entry.path(), to))
            return fail(fmt::format("Failed to copy {}: {}", display(entry.path()), err.message()), error_kind::io);
    }
    if (ec) return fail(fmt::format("Failed to read entry in {}: {}", display(source), ec.message()), error_kind::io);
    return {};
}

}  // namespace

auto copy_dir_recursive(const fs::path& source, const fs::path& destination) -> zt::result<void> {
    staged_copies copies;
    if (auto r = copy_tree(copies, source, destination); !r) return r;
    if (auto failed = copies.commit())
        return fail(fmt::format("Failed to copy {}: {}", display(failed->first), failed->second.message()), error_kind::io);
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
        if (auto err = copies.copy(entry.path(), new_root / entry.path().filename()))
            return fail(fmt::format("Failed to copy {}: {}", name, err.message()), error_kind::io);
    }
    if (auto failed = copies.commit()) {
        const auto& source = failed->first;
        // Top-level dot-files are named by their name alone, files in folders by their path.
        const std::string shown = source.parent_path() == old_root ? utf8::replace_invalid(source.filename().native()) : display(source);
        return fail(fmt::format("Failed to copy {}: {}", shown, failed->second.message()), error_kind::io);
    }
    return {};
}

}  // namespace zt::storage
