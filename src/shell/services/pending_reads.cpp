/*
 * Keeps opened files in a map under random handles and gives out their parts one at a time, in
 * order. A caller opens a read, takes each part with begin and closes it with done, or with drop
 * on failure. One mutex guards the map and the bookkeeping, and the shared pointer keeps a read
 * alive for its holder after its entry is erased.
 */
#include "shell/services/pending_reads.hpp"

#include <fmt/format.h>

#include "shell/services/pending_handle.hpp"

namespace zt::shell::services {

auto pending_reads::open(const caller& owner, std::string path, std::shared_ptr<open_file> file,
                         const struct ::stat& opened, clock::time_point now) -> result<read_ptr> {
    auto handle = new_pending_handle();
    if (handle.empty()) return fail("could not make a handle for the read", error_kind::io);
    auto r = std::make_shared<read>();
    r->handle = handle;
    r->path = std::move(path);
    r->file = std::move(file);
    r->opened = opened;
    r->owner = owner;
    r->last_used = now;
    std::lock_guard lock(mutex_);
    reads_.emplace(std::move(handle), r);
    return r;
}

auto pending_reads::begin(const std::string& handle, const caller& from, std::int64_t part) -> result<read_ptr> {
    std::lock_guard lock(mutex_);
    auto it = reads_.find(handle);
    // Another page's read is as unknown to this one as a handle never given out.
    if (it == reads_.end() || !same_page(it->second->owner, from) || it->second->owner.origin != from.origin)
        return fail(fmt::format("the read {} is not pending: it was finished, abandoned or never opened", handle),
                    error_kind::not_found);
    auto r = it->second;
    // If another part is under way, its holder keeps its own pointer; its later done or drop then
    // erases a handle that is no longer there, which does nothing.
    if (r->busy || part != r->next_part) {
        const auto expected = r->next_part;
        reads_.erase(it);
        return fail(fmt::format("the read {} expected part {}, not part {}; it was abandoned", handle, expected, part),
                    error_kind::invalid_argument);
    }
    r->busy = true;
    return r;
}

void pending_reads::done(const read_ptr& r, clock::time_point now) {
    std::lock_guard lock(mutex_);
    r->busy = false;
    r->last_used = now;
    // A 5 MiB file makes three parts of 2 MiB, so finishing part 2 raises next_part to 3 and ends
    // the read.
    if (++r->next_part >= r->parts()) reads_.erase(r->handle);
}

void pending_reads::drop(const read_ptr& r) {
    std::lock_guard lock(mutex_);
    reads_.erase(r->handle);
}

void pending_reads::abandon_page(const caller& from) {
    std::lock_guard lock(mutex_);
    std::erase_if(reads_, [&](const auto& entry) { return same_page(entry.second->owner, from); });
}

auto pending_reads::sweep(clock::time_point now) -> std::size_t {
    std::lock_guard lock(mutex_);
    // A busy read is spared however long its part takes; done restarts its idle time.
    std::erase_if(reads_, [&](const auto& entry) { return !entry.second->busy && now - entry.second->last_used > idle_limit_; });
    if (reads_.empty()) sweeping_ = false;
    return reads_.size();
}

// Call it after open: a sweep that ran between the two could find the map empty and stop, leaving
// the new read without a sweeper.
auto pending_reads::arm_sweep() -> bool {
    std::lock_guard lock(mutex_);
    if (sweeping_) return false;
    sweeping_ = true;
    return true;
}

auto pending_reads::size() const -> std::size_t {
    std::lock_guard lock(mutex_);
    return reads_.size();
}

}  // namespace zt::shell::services
