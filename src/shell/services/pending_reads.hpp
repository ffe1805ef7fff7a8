#pragma once
//! The file service's pending reads: a large file read as several calls in order, each answering
//! one part of it from the file opened by the first, so no process ever holds the file whole more
//! than once. A pending read belongs to the page that opened it; the end of that page, a part out of
//! order or a long wait for the next part abandons it. Thread-safe.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <sys/stat.h>

#include "common/result.hpp"
#include "shell/plugin.hpp"

namespace zt::shell::services {

/// The bytes of one part of a read; a file of this size or less is read in one call.
inline constexpr std::uint64_t read_part_bytes = std::uint64_t{2} << 20;

class pending_reads {
public:
    using clock = std::chrono::steady_clock;

    /// One pending read: the checked path, the file opened for it and what the file was then.
    struct read {
        std::string handle;
        std::string path;
        std::shared_ptr<open_file> file;
        struct ::stat opened {};
        /// How many parts the file's size makes.
        [[nodiscard]] auto parts() const -> std::int64_t {
            return static_cast<std::int64_t>((file->size() + read_part_bytes - 1) / read_part_bytes);
        }
    private:
        friend class pending_reads;
        caller owner;
        std::int64_t next_part = 0;
        bool busy = false;
        clock::time_point last_used;
    };
    using read_ptr = std::shared_ptr<read>;

    /// A read that waits longer than `idle_limit` for its next part is abandoned at the next sweep.
    explicit pending_reads(clock::duration idle_limit) : idle_limit_(idle_limit) {}

    /// Keeps a read of `path` from `file` for the page `owner`; its parts follow from part 0.
    [[nodiscard]] auto open(const caller& owner, std::string path, std::shared_ptr<open_file> file,
                            const struct ::stat& opened, clock::time_point now) -> result<read_ptr>;
    /// Takes part `part` of read `handle` for `from`: refused when no such read is pending for that
    /// page; a part out of order (or while one is under way) abandons the read.
    [[nodiscard]] auto begin(const std::string& handle, const caller& from, std::int64_t part) -> result<read_ptr>;
    /// The part was answered: the read waits for its next part, or ends after its last.
    void done(const read_ptr& r, clock::time_point now);
    /// The read ends (a part failed).
    void drop(const read_ptr& r);

    /// Abandons the reads of the page `from` names (window, web view and page).
    void abandon_page(const caller& from);
    /// Abandons the reads that have waited longer than the idle limit for their next part; answers
    /// how many remain. With none left, the next `arm_sweep` answers true again.
    auto sweep(clock::time_point now) -> std::size_t;
    /// True once until a sweep finds no read left: whoever gets it keeps sweeping until then.
    [[nodiscard]] auto arm_sweep() -> bool;
    /// How many reads are pending.
    [[nodiscard]] auto size() const -> std::size_t;

private:
    clock::duration idle_limit_;
    mutable std::mutex mutex_;
    std::map<std::string, read_ptr> reads_;  // by handle
    bool sweeping_ = false;
};

}  // namespace zt::shell::services
