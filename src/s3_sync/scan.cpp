#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/utf8.hpp"
#include "s3_sync/plan.hpp"

namespace zt::s3_sync {
namespace fs = std::filesystem;
namespace {

struct walker {
    const fs::path& base;
    std::vector<local_file>& out;
    std::vector<fs::path>* stale;

    auto walk(const fs::path& dir) -> result<void> {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) return fail("read_dir error: " + ec.message(), error_kind::io);
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) return fail("entry error: " + ec.message(), error_kind::io);
            const auto& p = it->path();
            struct stat st {};
            // The entry itself, never what a link points to.
            if (::lstat(p.c_str(), &st) != 0)
                return fail("entry error: " + std::error_code(errno, std::generic_category()).message(), error_kind::io);
            if (S_ISDIR(st.st_mode)) {
                if (auto r = walk(p); !r) return r;
                continue;
            }
            // Links (and sockets, pipes, devices) are never synchronised: a link's target may lie
            // anywhere outside the data folder.
            if (!S_ISREG(st.st_mode)) continue;
            if (auto r = add(p, st); !r) return r;
        }
        if (ec) return fail("entry error: " + ec.message(), error_kind::io);
        return {};
    }

    auto add(const fs::path& p, const struct stat& st) -> result<void> {
        auto name = p.filename().string();
        if (name.ends_with(part_suffix)) {
            if (stale) stale->push_back(p);
            return {};
        }
        auto rel = p.lexically_relative(base);
        if (rel.empty() || *rel.begin() == "..")
            return fail("strip_prefix error: prefix not found", error_kind::internal);
        auto text = utf8::replace_invalid(rel.generic_string());
        if (!text.empty() && text.front() == '.') return {};
        local_file f;
        f.path = std::move(text);
        f.mtime = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(st.st_mtim.tv_sec);
        f.size = static_cast<std::uint64_t>(st.st_size);
        f.full_path = p;
        out.push_back(std::move(f));
        return {};
    }
};

}  // namespace

auto scan_local(const fs::path& folder, const fs::path& base, std::vector<fs::path>* stale_parts)
    -> result<std::vector<local_file>> {
    std::vector<local_file> out;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return out;  // a missing folder is an empty one
    // A linked folder whose target is gone (a disk not mounted) is not an empty one: taken as empty,
    // every file of it would be deleted from the bucket.
    if (S_ISLNK(st.st_mode) && ::stat(folder.c_str(), &st) != 0)
        return fail("read_dir error: " + std::error_code(errno, std::generic_category()).message(), error_kind::io);
    walker w{base, out, stale_parts};
    if (auto r = w.walk(folder); !r) return fail(r.error());
    return out;
}

auto check_local_path(const fs::path& root, std::string_view relative_path) -> result<void> {
    const auto sys = [] { return fail(std::error_code(errno, std::generic_category()).message(), error_kind::io); };
    const fs::path rel(relative_path);
    fs::path at = root;
    bool top = true;
    for (auto part = rel.begin(); part != rel.end(); ++part) {
        at /= *part;
        const bool last = std::next(part) == rel.end();
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT) return {};
            return sys();
        }
        if (S_ISLNK(st.st_mode)) {
            if (last) return fail("the target is a symbolic link; not replacing it", error_kind::denied);
            if (!top) return fail("the target folder is a symbolic link; not writing through it", error_kind::denied);
            // The user's own link of a top folder: followed, to a folder only.
            if (::stat(at.c_str(), &st) != 0) return sys();
        }
        if (!last && !S_ISDIR(st.st_mode)) return fail("the target's parent is not a folder", error_kind::io);
        top = false;
    }
    return {};
}

auto read_whole_file(const fs::path& path) -> result<std::string> {
    auto sys = [] { return fail(std::error_code(errno, std::generic_category()).message(), error_kind::io); };
    // A link put in a file's place after the scan is not read through either.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return sys();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        auto e = sys();
        ::close(fd);
        return e;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return sys();
    }
    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        auto n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto e = sys();
            ::close(fd);
            return e;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace zt::s3_sync
