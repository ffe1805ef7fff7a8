/*
 * Formats each record as one line and sends it to standard output and a log file, through one
 * process-wide sink guarded by its mutex. init sets the level and either opens the file or defers
 * it. While it is deferred, write keeps the lines in memory, and attach_file later opens the file
 * and writes them ahead of newer records. The level is an atomic outside the lock, so a filtered
 * record takes no lock.
 */
#include "common/log.hpp"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace zt::log {
namespace {

// The file is open, deferred or neither, and not both at once: init closes it before setting
// deferred, and attach_file clears deferred before opening it.
struct sink {
    std::mutex mutex;
    std::ofstream file;
    bool to_stdout = true;
    std::optional<options> deferred;  // the file `attach_file` is to open
    std::vector<std::string> held;    // records written while it is deferred
};

// Enough for every record of a start; a runaway logger before the file opens loses the oldest.
constexpr std::size_t held_limit = 1000;

auto the_sink() -> sink& {
    // Built on first use, so a record written during static initialisation finds it ready.
    static sink s;
    return s;
}

// Levels count up from error = 1, so a record passes when its number is not above this one: with
// info (3), warn (2) is written and debug (4) is dropped.
std::atomic<int> g_max{static_cast<int>(level::info)};

auto utc(std::chrono::system_clock::time_point at) -> std::tm {
    auto t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    // gmtime_r fills the caller's own buffer. Records are formatted before the sink is locked, so
    // the shared buffer of gmtime would be a data race.
    gmtime_r(&t, &tm);
    return tm;
}

}  // namespace

auto level_name(level l) -> std::string_view {
    switch (l) {
        case level::error: return "ERROR";
        case level::warn: return "WARN";
        case level::info: return "INFO";
        case level::debug: return "DEBUG";
        case level::trace: return "TRACE";
    }
    return "INFO";
}

auto format_line(std::chrono::system_clock::time_point at, std::string_view target, level l,
                 std::string_view message) -> std::string {
    auto tm = utc(at);
    // tm_year counts from 1900 and tm_mon from 0: 126 and 0 print as 2026-01.
    return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, target, level_name(l), message);
}

namespace {

// Rotates (when asked and over the limit) and opens the file of `o`. The sink's lock is held.
auto open_file(sink& s, const options& o, bool may_rotate) -> result<void> {
    namespace fs = std::filesystem;
    std::error_code ec;
    auto path = o.folder / (o.file_stem + ".log");
    auto size = fs::file_size(path, ec);
    // A missing file sets ec and so is not rotated. A file of exactly the limit stays; one byte
    // more rotates it.
    if (may_rotate && !ec && size > o.rotate_above) {
        auto tm = utc(std::chrono::system_clock::now());
        auto rotated = o.folder / fmt::format("{}_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log", o.file_stem, tm.tm_year + 1900,
                                              tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        // The name is only precise to the second, so a second rotation within it finds the name
        // taken. The earlier file is moved aside because a POSIX rename would replace it.
        if (fs::exists(rotated, ec)) {
            auto aside = rotated;
            aside += ".bak";
            fs::rename(rotated, aside, ec);
        }
        fs::rename(path, rotated, ec);
        if (ec) return fail(fmt::format("Failed to rotate log file {}: {}", path.string(), ec.message()), error_kind::io);
    }
    // Append mode keeps what the file already holds, and binary mode writes line ends as they are.
    s.file.open(path, std::ios::app | std::ios::binary);
    if (!s.file) return fail(fmt::format("Failed to open log file {}", path.string()), error_kind::io);
    return {};
}

}  // namespace

auto init(const options& o) -> result<void> {
    namespace fs = std::filesystem;
    // Set before the steps that can fail, so the level applies even when init returns an error.
    g_max = static_cast<int>(o.max_level);
    auto& s = the_sink();
    std::lock_guard lock(s.mutex);
    s.to_stdout = o.to_stdout;
    // A repeated init starts afresh: opening a stream that is still open would fail, and lines
    // held for the former options are dropped.
    if (s.file.is_open()) s.file.close();
    s.deferred.reset();
    s.held.clear();

    std::error_code ec;
    fs::create_directories(o.folder, ec);
    if (ec) return fail(fmt::format("Failed to create log folder {}: {}", o.folder.string(), ec.message()), error_kind::io);
    if (o.defer_file) {
        s.deferred = o;
        return {};
    }
    return open_file(s, o, true);
}

auto attach_file(attach_mode mode) -> result<void> {
    auto& s = the_sink();
    std::lock_guard lock(s.mutex);
    if (!s.deferred) return {};
    // The deferral ends here whatever open_file returns, so write stops holding lines and a
    // further call does nothing.
    auto o = std::move(*s.deferred);
    s.deferred.reset();
    auto held = std::move(s.held);
    s.held.clear();
    // In append mode the file is not renamed: another process that has it open would go on writing
    // to the renamed file.
    if (auto r = open_file(s, o, mode == attach_mode::rotate); !r) return r;
    // The lock is still held, so no newer record can get in before these. Each line already ends
    // in its newline.
    for (const auto& line : held) s.file.write(line.data(), static_cast<std::streamsize>(line.size()));
    s.file.flush();
    return {};
}

void shutdown() {
    auto& s = the_sink();
    std::lock_guard lock(s.mutex);
    if (s.file.is_open()) s.file.close();
    s.deferred.reset();
    s.held.clear();
}

// Relaxed order is enough, since no other data is published through the level.
auto enabled(level l) -> bool { return static_cast<int>(l) <= g_max.load(std::memory_order_relaxed); }

void write(level l, std::string_view target, std::string_view message) {
    // The templates in the header test the level before formatting; this test covers direct
    // callers.
    if (!enabled(l)) return;
    // The time is taken before the lock, so lines from two threads may land slightly out of time
    // order.
    auto line = format_line(std::chrono::system_clock::now(), target, l, message);
    line += '\n';
    auto& s = the_sink();
    std::lock_guard lock(s.mutex);
    if (s.to_stdout) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (s.file.is_open()) {
        s.file.write(line.data(), static_cast<std::streamsize>(line.size()));
        // Flushed for each record, so the lines already written survive a crash of the process.
        s.file.flush();
    } else if (s.deferred) {
        if (s.held.size() >= held_limit) s.held.erase(s.held.begin());
        s.held.push_back(std::move(line));
    }
}

auto quoted(std::string_view text) -> std::string {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    // The bytes are taken as unsigned: those of a multi-byte UTF-8 character are 0x80 or above and
    // pass through unchanged, whereas as negative chars they would count as below 0x20 and be
    // escaped.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                // Nor any other control character: a quoted text never breaks a record into lines.
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
                else out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

}  // namespace zt::log
