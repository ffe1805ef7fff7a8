#pragma once
//! Replacing a file so that readers see the old bytes or the new ones, never a mix:
//! write a temporary file in the same folder, flush it, then rename it over the target.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace zt {

/// Writes `bytes` to `target` atomically. The folder must exist. A failure leaves the old file as it was
/// and removes the temporary file. The message is the system's error text.
auto write_file_atomic(const std::filesystem::path& target, std::string_view bytes) -> result<void>;

/// Fills up to `room` bytes of `into` with the next bytes to write: the count, 0 at the end, or an error.
using chunk_reader = std::function<result<std::size_t>(std::uint8_t* into, std::size_t room)>;

/// Writes the bytes `read` gives, to its end, to `target` atomically, never holding more than one
/// chunk of them. An error of `read` is answered unchanged and leaves the old file as it was.
auto write_file_atomic(const std::filesystem::path& target, const chunk_reader& read) -> result<void>;

/// A replacement of a file written in steps: its bytes go to a temporary file in the target's folder
/// as they come, and `commit` flushes it and renames it over the target, as `write_file_atomic` does.
/// Dropped uncommitted (or after a failed step), it removes the temporary file: the old file stays.
/// One thread at a time.
class staged_file {
public:
    /// Makes the temporary file; the error is the system's text, as `write_file_atomic` gives it.
    static auto open(const std::filesystem::path& target) -> result<std::unique_ptr<staged_file>>;
    ~staged_file();
    staged_file(const staged_file&) = delete;
    auto operator=(const staged_file&) -> staged_file& = delete;

    /// Appends the bytes `read` gives, to its end, never holding more than one chunk of them. An
    /// error of `read` is answered unchanged; after any error the file takes no more steps.
    auto append(const chunk_reader& read) -> result<void>;
    /// Appends `bytes`.
    auto append(std::string_view bytes) -> result<void>;
    /// Flushes the temporary file and renames it over the target; it takes no more steps after.
    auto commit() -> result<void>;
    /// Where the bytes go until the commit.
    [[nodiscard]] auto temporary() const -> const std::filesystem::path& { return tmp_; }

private:
    staged_file(std::filesystem::path target, std::filesystem::path tmp, int fd)
        : target_(std::move(target)), tmp_(std::move(tmp)), fd_(fd) {}
    void discard();
    std::filesystem::path target_, tmp_;
    int fd_;  // -1 once committed or discarded
};

/// Whether `name` is a temporary file name of `staged_file`: a target's name, ".", sixteen
/// lower-case hexadecimal digits and ".tmp".
[[nodiscard]] auto is_staged_temporary(std::string_view name) -> bool;

/// The target's name of a staged temporary file name (`is_staged_temporary` holds).
[[nodiscard]] auto staged_target_name(std::string_view name) -> std::string_view;

/// Reads a whole file; the error message is the system's error text.
auto read_file(const std::filesystem::path& path) -> result<std::string>;

/// Reads a whole file as bytes, in one buffer of the file's size (no growth copies for large files).
auto read_file_bytes(const std::filesystem::path& path) -> result<std::vector<std::uint8_t>>;

}  // namespace zt
