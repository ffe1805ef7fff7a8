#include "common/atomic_file.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>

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

// Copies the rest of `in` to `out`: the kernel copies between the files where it can, elsewhere
// the bytes go through a buffer. 0, or the system's error (a full disk is "No space left on
// device", never a generic input/output error).
auto copy_all(int in, int out) -> int {
    bool kernel_copy = true;
    constexpr std::size_t chunk = 256 * 1024;
    std::unique_ptr<char[]> buffer;
    for (;;) {
        if (kernel_copy) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
            if (n > 0) continue;
            if (n == 0) return 0;
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
            kernel_copy = false;  // not between these files: through the buffer from where it stands
            buffer = std::make_unique<char[]>(chunk);
        }
        const ssize_t got = ::read(in, buffer.get(), chunk);
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (int e = write_all(out, buffer.get(), static_cast<std::size_t>(got)); e != 0) return e;
    }
}

// Makes a rename in `folder` last through a crash. Past the rename nothing is undone, so a
// folder that cannot be flushed is no failure of the write.
void flush_folder(const fs::path& folder) {
    const fs::path& at = folder.empty() ? fs::path(".") : folder;
    int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// ".<16 hex>.tmp", the tail `staged_file::open` gives a target's name.
constexpr std::size_t staged_tail = 1 + 16 + 4;

}  // namespace

auto is_staged_temporary(std::string_view name, hex_letters letters) -> bool {
    if (name.size() <= staged_tail || !name.ends_with(".tmp")) return false;
    const auto tail = name.substr(name.size() - staged_tail);
    if (tail.front() != '.') return false;
    const bool upper = letters == hex_letters::any_case;
    for (char c : tail.substr(1, 16))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (upper && c >= 'A' && c <= 'F'))) return false;
    return true;
}

auto staged_target_name(std::string_view name) -> std::string_view { return name.substr(0, name.size() - staged_tail); }

auto staged_file::open(const fs::path& target, const staged_options& options) -> result<std::unique_ptr<staged_file>> {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    fs::path tmp = target;
    tmp += fmt::format(".{:016x}.tmp", rng());
    // A new name of its own: simultaneous writers never share a temporary file, and nothing that
    // stands in its place (a link) is written through.
    const auto mode = static_cast<mode_t>(options.mode & 07777);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return fail(std::strerror(errno), error_kind::io);
    if (options.exact_mode && ::fchmod(fd, mode) != 0) {
        const int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(std::strerror(e), error_kind::io);
    }
    return std::unique_ptr<staged_file>(new staged_file(target, std::move(tmp), fd, options.times));
}

staged_file::~staged_file() { discard(); }

void staged_file::discard() {
    if (stage_ == stage::done) return;
    if (fd_ >= 0) ::close(fd_);
    ::unlink(tmp_.c_str());
    fd_ = -1;
    stage_ = stage::done;
}

auto staged_file::failed(int error) -> result<void> {
    discard();
    return fail(std::strerror(error), error_kind::io);
}

auto staged_file::append(std::string_view bytes) -> result<void> {
    if (stage_ != stage::writing) return fail("the file takes no more writes", error_kind::io);
    if (int e = write_all(fd_, bytes.data(), bytes.size()); e != 0) return failed(e);
    return {};
}

auto staged_file::append(const chunk_reader& read) -> result<void> {
    if (stage_ != stage::writing) return fail("the file takes no more writes", error_kind::io);
    // Large chunks: every read of a page's body stream has its own cost.
    constexpr std::size_t chunk = std::size_t{1} << 20;
    auto buffer = std::make_unique<std::uint8_t[]>(chunk);
    for (;;) {
        auto n = read(buffer.get(), chunk);
        if (!n) {
            discard();
            return fail(std::move(n.error()));
        }
        if (*n == 0) return {};
        if (int e = write_all(fd_, reinterpret_cast<const char*>(buffer.get()), *n); e != 0) return failed(e);
    }
}

auto staged_file::append_file(int source) -> result<void> {
    if (stage_ != stage::writing) return fail("the file takes no more writes", error_kind::io);
    if (int e = copy_all(source, fd_); e != 0) return failed(e);
    return {};
}

auto staged_file::finish() -> result<void> {
    if (stage_ != stage::writing) return fail("the file takes no more writes", error_kind::io);
    const int fd = std::exchange(fd_, -1);
    // After the last byte, which would stamp the file anew; the rename keeps what is set here.
    if (times_) {
        const timespec times[2] = {times_->accessed, times_->modified};
        if (::futimens(fd, times) != 0) {
            const int e = errno;
            ::close(fd);
            return failed(e);
        }
    }
    if (::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        return failed(e);
    }
    if (::close(fd) != 0) return failed(errno);
    stage_ = stage::finished;
    return {};
}

auto staged_file::commit() -> result<void> {
    if (stage_ == stage::writing) {
        if (auto f = finish(); !f) return f;
    }
    if (stage_ != stage::finished) return fail("the file takes no more writes", error_kind::io);
    if (::rename(tmp_.c_str(), target_.c_str()) != 0) return failed(errno);
    stage_ = stage::done;
    flush_folder(target_.parent_path());
    return {};
}

auto write_file_atomic(const fs::path& target, std::string_view bytes) -> result<void> {
    auto file = staged_file::open(target);
    if (!file) return fail(file.error());
    if (auto w = (*file)->append(bytes); !w) return w;
    return (*file)->commit();
}

auto write_file_atomic(const fs::path& target, const chunk_reader& read) -> result<void> {
    auto file = staged_file::open(target);
    if (!file) return fail(file.error());
    if (auto w = (*file)->append(read); !w) return w;
    return (*file)->commit();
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
