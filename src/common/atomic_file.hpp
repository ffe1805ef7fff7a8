#pragma once
//! Replacing a file so that readers see the old bytes or the new ones, never a mix:
//! write a temporary file in the same folder, flush it, then rename it over the target.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace zt {

/// Writes `bytes` to `target` atomically. The folder must exist. A failure leaves the old file as it was
/// and removes the temporary file. The message is the system's error text.
auto write_file_atomic(const std::filesystem::path& target, std::string_view bytes) -> result<void>;

/// Reads a whole file; the error message is the system's error text.
auto read_file(const std::filesystem::path& path) -> result<std::string>;

/// Reads a whole file as bytes, in one buffer of the file's size (no growth copies for large files).
auto read_file_bytes(const std::filesystem::path& path) -> result<std::vector<std::uint8_t>>;

}  // namespace zt
