#pragma once
//! The file service's pending writes: a file's bytes sent as several calls in order, each appended
//! to one temporary file, the last renaming it over the target. A pending write belongs to the page
//! that opened it; a second write, a copy or a rename onto the same file, its removal, the end of
//! that page, a part out of order or a long wait for the next part abandons it, and the old file
//! stays as it was. Thread-safe.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/atomic_file.hpp"
#include "common/result.hpp"
#include "shell/plugin.hpp"

namespace zt::shell::services {

class pending_writes {
public:
    using clock = std::chrono::steady_clock;

    /// One pending write. Its file is touched only by the holder of a part (`open` or `begin`).
    struct write {
        std::string handle;
        std::string target;                 // the checked path the commit replaces
        std::unique_ptr<staged_file> file;  // null until the opening part made it
    private:
        friend class pending_writes;
        caller owner;
        std::int64_t next_part = 0;
        bool busy = true;
        clock::time_point last_used;
        std::string abandoned;  // why it was dropped while a part was under way
    };
    using write_ptr = std::shared_ptr<write>;

    /// A write that waits longer than `idle_limit` for its next part is abandoned at the next sweep.
    explicit pending_writes(clock::duration idle_limit) : idle_limit_(idle_limit) {}

    /// Opens a write to `target` for the page `owner`, held for its opening part (part 0). Any other
    /// pending write to `target` is abandoned.
    [[nodiscard]] auto open(const caller& owner, const std::string& target) -> result<write_ptr>;
    /// Takes part `part` of write `handle` for `from`: refused when no such write is pending for that
    /// page; a part out of order (or while one is under way) abandons the write.
    [[nodiscard]] auto begin(const std::string& handle, const caller& from, std::int64_t part) -> result<write_ptr>;
    /// The part was appended and more follow: the write waits for its next part. Fails with the
    /// reason when the write was abandoned meanwhile.
    auto keep(const write_ptr& w, clock::time_point now) -> result<void>;
    /// The write takes no more parts (its last was appended, or a part failed); the caller commits
    /// or drops it. Fails with the reason when it was abandoned meanwhile.
    auto finish(const write_ptr& w) -> result<void>;

    /// Abandons the pending write to `target`, if any: a new write replaces the file, or it is
    /// removed; `why` is what a part under way is told.
    void abandon_target(const std::string& target, const char* why = "another write to the same file began");
    /// Abandons the writes of the page `from` names (window, web view and page).
    void abandon_page(const caller& from);
    /// Abandons the writes that have waited longer than the idle limit for their next part; answers
    /// how many remain. With none left, the next `arm_sweep` answers true again.
    auto sweep(clock::time_point now) -> std::size_t;
    /// True once until a sweep finds no write left: whoever gets it keeps sweeping until then.
    [[nodiscard]] auto arm_sweep() -> bool;
    /// How many writes are pending.
    [[nodiscard]] auto size() const -> std::size_t;

private:
    void drop(std::map<std::string, write_ptr>::iterator it, std::string why);
    clock::duration idle_limit_;
    mutable std::mutex mutex_;
    std::map<std::string, write_ptr> writes_;  // by handle
    bool sweeping_ = false;
};

}  // namespace zt::shell::services
