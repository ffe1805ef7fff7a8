#pragma once
//! The one logging facade: every record is one line on standard output and in the log file.
//! Records below the filter level (Info unless changed) are dropped for every target.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common/result.hpp"

namespace zt::log {

enum class level { error = 1, warn, info, debug, trace };

/// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
[[nodiscard]] auto level_name(level l) -> std::string_view;

/// One record as written: "[2026-01-31][09:05:07][app_lib][WARN] message" (UTC).
[[nodiscard]] auto format_line(std::chrono::system_clock::time_point at, std::string_view target, level l,
                               std::string_view message) -> std::string;

struct options {
    std::filesystem::path folder;   // created when missing
    std::string file_stem = "Zentrove";  // file is <stem>.log
    level max_level = level::info;
    std::uintmax_t rotate_above = 40'000;  // compared once, at init
    bool to_stdout = true;
    /// The file is opened (and rotated) only by `attach_file`: a launch that hands its arguments to
    /// the running program and ends must not touch that program's log. Records meanwhile are held.
    bool defer_file = false;
};

/// Opens the log file, rotating it first when it is larger than the limit. Rotated files are kept.
/// Until init succeeds, records go to standard output only. With `defer_file`, only creates the
/// folder and keeps the options for `attach_file`.
auto init(const options& o) -> result<void>;

/// How a deferred log file is taken on.
enum class attach_mode {
    rotate,  ///< this process owns the log: rotate it when over the limit, then append
    append,  ///< another process may be writing it: never rotate
};

/// Opens the file that `init` deferred, writing the records held since; nothing when no file is
/// deferred (not initialised, not deferred, or already attached).
auto attach_file(attach_mode mode) -> result<void>;

/// Stops writing to the file (tests; the program keeps it open until exit).
void shutdown();

/// Whether a record at this level would be written.
[[nodiscard]] auto enabled(level l) -> bool;

/// Writes one record; safe from any thread.
void write(level l, std::string_view target, std::string_view message);

template <typename... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(level::error)) write(level::error, target, fmt::format(f, std::forward<A>(a)...));
}
template <typename... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(level::warn)) write(level::warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <typename... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(level::info)) write(level::info, target, fmt::format(f, std::forward<A>(a)...));
}
template <typename... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(level::debug)) write(level::debug, target, fmt::format(f, std::forward<A>(a)...));
}

/// A path or text in quoted debug form, as log records and the JSON reader's messages show it:
/// between double quotes, with '\' and '"' escaped and every control character written as an
/// escape (\n, \t, \0, \u{1b}).
[[nodiscard]] auto quoted(std::string_view text) -> std::string;

}  // namespace zt::log
