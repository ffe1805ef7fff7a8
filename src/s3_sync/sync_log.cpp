/*
 * Writes the lines of one synchronisation run to a log file named after its start time, and limits
 * how many such files stay. write_sync_log finds or makes the folder, writes the file and then
 * prunes, so the new file counts among the ten kept. It returns nothing, so a failed log does not
 * stop its caller.
 */
#include "s3_sync/sync_log.hpp"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "common/utf8.hpp"

namespace zt::s3_sync {
namespace fs = std::filesystem;

auto mask_key(std::string_view key) -> std::string {
    auto n = utf8::length(key);
    // Eight characters or fewer would be shown whole by the two ends, so they become stars. Nine,
    // as in "ABCDEFGHI", give "ABCD...FGHI".
    if (n < 9) return std::string(n, '*');
    return fmt::format("{}...{}", utf8::head(key, 4), utf8::tail(key, 4));
}

auto sync_log_dir(const log_root_fn& log_root) -> result<fs::path> {
    auto dir = log_root();
    if (!dir) return fail("Failed to get log dir: " + dir.error().message, error_kind::io);
    std::error_code ec;
    (void)fs::status(*dir, ec);
    if (ec) {
        fs::create_directories(*dir, ec);
        if (ec) return fail("Failed to create log dir: " + ec.message(), error_kind::io);
    }
    return *dir;
}

void prune_sync_logs(const fs::path& folder, std::string_view prefix, std::size_t keep) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<fs::path> logs;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        auto name = it->path().filename().string();
        if (!utf8::is_valid(name)) continue;
        if (name.starts_with(prefix) && name.ends_with(".log")) logs.push_back(it->path());
    }
    // Also keeps the unsigned subtraction below from wrapping when there are fewer files than
    // `keep`.
    if (logs.size() <= keep) return;
    // The names hold year to second in fixed width, so name order is time order. With 12 files and
    // `keep` 10, the first two go.
    std::sort(logs.begin(), logs.end());
    for (std::size_t i = 0; i < logs.size() - keep; ++i) {
        if (fs::is_directory(fs::symlink_status(logs[i], ec))) continue;  // removed as files only
        fs::remove(logs[i], ec);
    }
}

auto local_time_text(std::chrono::system_clock::time_point at, const char* format) -> std::string {
    auto t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    // strftime returns 0 when the text does not fit, which gives an empty string.
    auto n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

auto sync_log_name(std::chrono::system_clock::time_point start) -> std::string {
    return "s3-sync-" + local_time_text(start, "%Y%m%d-%H%M%S") + ".log";
}

void write_sync_log(const log_root_fn& log_root, std::chrono::system_clock::time_point start,
                    const std::vector<std::string>& lines) {
    auto dir = sync_log_dir(log_root);
    if (!dir) return;
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    {
        std::ofstream out(*dir / sync_log_name(start), std::ios::binary | std::ios::trunc);
        if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    prune_sync_logs(*dir, "s3-sync-", 10);
}

}  // namespace zt::s3_sync
