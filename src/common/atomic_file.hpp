#pragma once
//! Replacing a file so that readers see the old bytes or the new ones, never a mix: the one way the
//! program does it. Write a temporary file in the same folder, flush it, rename it over the target,
//! then flush the folder so that the new name outlasts a crash.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace zt {

/// Writes `bytes` to `target` atomically, through a `staged_file`. The folder must exist. A failure
/// leaves the old file as it was and removes the temporary file. The message is the system's error text.
auto write_file_atomic(const std::filesystem::path& target, std::string_view bytes) -> result<void>;

/// Fills up to `room` bytes of `into` with the next bytes to write: the count, 0 at the end, or an error.
using chunk_reader = std::function<result<std::size_t>(std::uint8_t* into, std::size_t room)>;

/// Writes the bytes `read` gives, to its end, to `target` atomically, never holding more than one
/// chunk of them. An error of `read` is answered unchanged and leaves the old file as it was.
auto write_file_atomic(const std::filesystem::path& target, const chunk_reader& read) -> result<void>;

/// A file's access and modification times.
struct file_times {
    timespec accessed{};
    timespec modified{};
};

/// How `staged_file::open` makes the temporary file.
struct staged_options {
    /// Permission bits of the new file, less the process's umask (as any new file gets).
    unsigned mode = 0644;
    /// `mode` as given, whatever the umask: a program put in place of another keeps its bits.
    bool exact_mode = false;
    /// Access and modification times the file takes when finished, to the nanosecond: a copy keeps
    /// its source's, so that whatever compares stamps (the synchronisation's baseline) sees the file
    /// unchanged. Unset, the file has the time of its writing.
    std::optional<file_times> times;
};

/// A replacement of a file written in steps: its bytes go to a temporary file in the target's folder
/// as they come (named "<target's name>.<16 hex>.tmp", which start-up sweeps when a run was cut
/// short), `finish` flushes them to the disk and closes it, and `commit` renames it over the target
/// (a link there is replaced, never written through) and flushes the folder. Dropped uncommitted (or
/// after a failed step), it removes the temporary file: the old file stays. One thread at a time.
class staged_file {
public:
    /// Makes the temporary file; the error is the system's text, as `write_file_atomic` gives it.
    static auto open(const std::filesystem::path& target, const staged_options& options = {})
        -> result<std::unique_ptr<staged_file>>;
    ~staged_file();
    staged_file(const staged_file&) = delete;
    auto operator=(const staged_file&) -> staged_file& = delete;

    /// Appends the bytes `read` gives, to its end, never holding more than one chunk of them. An
    /// error of `read` is answered unchanged; after any error the file takes no more steps.
    auto append(const chunk_reader& read) -> result<void>;
    /// Appends `bytes`.
    auto append(std::string_view bytes) -> result<void>;
    /// Appends the rest of the open file `source`, to its end; the kernel copies between the files
    /// where it can.
    auto append_file(int source) -> result<void>;
    /// Flushes the bytes to the disk and closes the temporary file, which then takes no more bytes:
    /// many files can wait for their commits without holding a descriptor each.
    auto finish() -> result<void>;
    /// Finishes the file when that is still to do, renames it over the target and flushes the
    /// folder; it takes no more steps after.
    auto commit() -> result<void>;
    /// Where the bytes go until the commit.
    [[nodiscard]] auto temporary() const -> const std::filesystem::path& { return tmp_; }

private:
    enum class stage { writing, finished, done };
    staged_file(std::filesystem::path target, std::filesystem::path tmp, int fd, std::optional<file_times> times)
        : target_(std::move(target)), tmp_(std::move(tmp)), fd_(fd), times_(times) {}
    auto failed(int error) -> result<void>;
    void discard();
    std::filesystem::path target_, tmp_;
    int fd_;  // -1 once finished or discarded
    std::optional<file_times> times_;
    stage stage_ = stage::writing;
};

/// Which letters the digits of a staged temporary name may use.
enum class hex_letters { lower_case, any_case };

/// Whether `name` is a temporary file name of `staged_file`: a target's name, ".", sixteen
/// hexadecimal digits and ".tmp". `staged_file` writes lower-case digits: a sweep that removes such
/// files takes exactly those; a check that keeps them out of the user's files takes either case.
[[nodiscard]] auto is_staged_temporary(std::string_view name, hex_letters letters) -> bool;

/// The target's name of a staged temporary file name (`is_staged_temporary` holds).
[[nodiscard]] auto staged_target_name(std::string_view name) -> std::string_view;

/// Reads a whole file; the error message is the system's error text.
auto read_file(const std::filesystem::path& path) -> result<std::string>;

/// Reads a whole file as bytes, in one buffer of the file's size (no growth copies for large files).
auto read_file_bytes(const std::filesystem::path& path) -> result<std::vector<std::uint8_t>>;

}  // namespace zt
