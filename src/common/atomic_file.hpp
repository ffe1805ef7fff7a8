#pragma once
//! Replacing a file so that readers see the old bytes or the new ones, never a mix:
//! write a temporary file in the same folder, flush it, then rename it over the target.

#include <cstdint>
#include <filesystem>
#include <functional>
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

/// Reads a whole file; the error message is the system's error text.
auto read_file(const std::filesystem::path& path) -> result<std::string>;

/// Reads a whole file as bytes, in one buffer of the file's size (no growth copies for large files).
auto read_file_bytes(const std::filesystem::path& path) -> result<std::vector<std::uint8_t>>;

}  // namespace zt
