#include "common/atomic_file.hpp"

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace zt {
namespace fs = std::filesystem;

auto write_file_atomic(const fs::path& target, std::string_view bytes) -> result<void> {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    fs::path tmp = target;
    tmp += fmt::format(".{:016x}.tmp", rng());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail(std::strerror(errno), error_kind::io);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail(std::strerror(e), error_kind::io);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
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
