#include "common/atomic_file.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace zt {
namespace fs = std::filesystem;

namespace {

auto write_all(int fd, const char* p, std::size_t left) -> int {
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

/// Makes the temporary file, lets `fill` write it, then flushes it and renames it over `target`.
/// `fill` answers 0, an errno, or -1 when it failed with an error of its own (in `own`).
template <class Fill>
auto replace_file(const fs::path& target, Fill fill) -> result<void> {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    fs::path tmp = target;
    tmp += fmt::format(".{:016x}.tmp", rng());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail(std::strerror(errno), error_kind::io);
    std::optional<error> own;
    if (int e = fill(fd, own); e != 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        if (own) return fail(std::move(*own));
        return fail(std::strerror(e), error_kind::io);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(std::strerror(e), error_kind::io);
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(std::strerror(e), error_kind::io);
    }
    return {};
}

}  // namespace

auto write_file_atomic(const fs::path& target, std::string_view bytes) -> result<void> {
    return replace_file(target, [&](int fd, std::optional<error>&) { return write_all(fd, bytes.data(), bytes.size()); });
}

auto write_file_atomic(const fs::path& target, const chunk_reader& read) -> result<void> {
    return replace_file(target, [&](int fd, std::optional<error>& own) -> int {
        // Large chunks: every read of a page's body stream has its own cost.
        constexpr std::size_t chunk = std::size_t{1} << 20;
        auto buffer = std::make_unique<std::uint8_t[]>(chunk);
        for (;;) {
            auto n = read(buffer.get(), chunk);
            if (!n) {
                own = std::move(n.error());
                return -1;
            }
            if (*n == 0) return 0;
            if (int e = write_all(fd, reinterpret_cast<const char*>(buffer.get()), *n); e != 0) return e;
        }
    });
}

namespace {

/// Reads the whole file into `Buffer`, sized once from the file's length; a file that grows while
/// being read is still read to its end.
template <class Buffer>
auto read_whole(const fs::path& path) -> result<Buffer> {
    // Plain descriptors: stream buffers throw on a folder instead of failing.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno), errno == ENOENT ? error_kind::not_found : error_kind::io);
    struct ::stat st {};
    std::size_t expected = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
    Buffer data;
    data.resize(expected);
    std::size_t have = 0;
    char spill[65536];
    for (;;) {
        // Into the buffer while it has room; past the expected end through a small block, so a
        // file of exactly its stated size is never reallocated just to see the end.
        const bool room = have < data.size();
        ssize_t n = room ? ::read(fd, data.data() + have, data.size() - have) : ::read(fd, spill, sizeof spill);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return fail(std::strerror(e), error_kind::io);
        }
        if (!room) data.insert(data.end(), spill, spill + n);
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(have);
    return data;
}

}  // namespace

auto read_file(const fs::path& path) -> result<std::string> { return read_whole<std::string>(path); }

auto read_file_bytes(const fs::path& path) -> result<std::vector<std::uint8_t>> {
    return read_whole<std::vector<std::uint8_t>>(path);
}

}  // namespace zt
