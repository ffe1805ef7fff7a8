#pragma once
//! The per-run sync log file in the application log folder, kept to the newest ten.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace zt::s3_sync {

using log_root_fn = std::function<result<std::filesystem::path>()>;

/// Fewer than 9 characters: one "*" each; longer: first four, "...", last four.
[[nodiscard]] auto mask_key(std::string_view key) -> std::string;

/// The log folder, created when missing. Errors: "Failed to get log dir: {}", "Failed to create log dir: {}".
[[nodiscard]] auto sync_log_dir(const log_root_fn& log_root) -> result<std::filesystem::path>;

/// Keeps the newest `keep` entries named `prefix`…".log" (byte order of names), removing the older ones.
void prune_sync_logs(const std::filesystem::path& folder, std::string_view prefix, std::size_t keep);

/// "s3-sync-%Y%m%d-%H%M%S.log" of the run's start, local time.
[[nodiscard]] auto sync_log_name(std::chrono::system_clock::time_point start) -> std::string;

/// Local time of `at` in a strftime format.
[[nodiscard]] auto local_time_text(std::chrono::system_clock::time_point at, const char* format) -> std::string;

/// Writes the lines joined by "\n" and prunes to ten; every failure is silent.
void write_sync_log(const log_root_fn& log_root, std::chrono::system_clock::time_point start,
                    const std::vector<std::string>& lines);

}  // namespace zt::s3_sync
