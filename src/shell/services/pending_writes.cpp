/*
 * Keeps at most one pending write per target and lets its parts through one at a time, in order. A
 * caller holds a write from open or begin until keep, which waits for the next part, or finish,
 * which ends it. Whatever abandons a write goes through drop, which takes it out of the map at
 * once; a holder at work learns of it from keep or finish. One mutex guards the map and the
 * bookkeeping.
 */
#include "shell/services/pending_writes.hpp"

#include <fmt/format.h>

#include "shell/services/pending_handle.hpp"

namespace zt::shell::services {

namespace {

auto not_pending(const std::string& handle) -> std::string {
    return fmt::format("the write {} is not pending: it was finished, abandoned or never opened", handle);
}

}  // namespace

auto pending_writes::open(const caller& owner, const std::string& target) -> result<write_ptr> {
    auto handle = new_pending_handle();
    if (handle.empty()) return fail("could not make a handle for the write", error_kind::io);
    auto w = std::make_shared<write>();
    w->handle = handle;
    w->target = target;
    w->owner = owner;
    std::lock_guard lock(mutex_);
    // Older writes to the target go before the new one enters, so the new one is not dropped with
    // them. The next position is taken first because drop erases the current one.
    for (auto it = writes_.begin(); it != writes_.end();) {
        auto next = std::next(it);
        if (it->second->target == target) drop(it, "another write to the same file began");
        it = next;
    }
    writes_.emplace(std::move(handle), w);
    return w;
}

auto pending_writes::begin(const std::string& handle, const caller& from, std::int64_t part) -> result<write_ptr> {
    std::lock_guard lock(mutex_);
    auto it = writes_.find(handle);
    // Another page's write is as unknown to this one as a handle never given out.
    if (it == writes_.end() || !same_page(it->second->owner, from) || it->second->owner.origin != from.origin)
        return fail(not_pending(handle), error_kind::not_found);
    auto w = it->second;
    // A write from open is already busy with part 0, so part 1 is accepted only after keep has
    // raised next_part to 1. A part sent twice also ends the write.
    if (w->busy || part != w->next_part) {
        const auto expected = w->next_part;
        drop(it, "its parts came out of order");
        return fail(fmt::format("the write {} expected part {}, not part {}; it was abandoned", handle, expected, part),
                    error_kind::invalid_argument);
    }
    w->busy = true;
    return w;
}

auto pending_writes::keep(const write_ptr& w, clock::time_point now) -> result<void> {
    std::lock_guard lock(mutex_);
    // An empty `abandoned` means the write is still live, so each reason given to drop must have
    // some text.
    if (!w->abandoned.empty()) return fail(fmt::format("the write was abandoned: {}", w->abandoned), error_kind::io);
    w->busy = false;
    ++w->next_part;
    w->last_used = now;
    return {};
}

auto pending_writes::finish(const write_ptr& w) -> result<void> {
    std::lock_guard lock(mutex_);
    if (!w->abandoned.empty()) return fail(fmt::format("the write was abandoned: {}", w->abandoned), error_kind::io);
    // From here on the write can no longer be found by handle, target or page, so nothing else can
    // abandon it while the caller commits or drops it.
    writes_.erase(w->handle);
    return {};
}

void pending_writes::abandon_target(const std::string& target, const char* why) {
    std::lock_guard lock(mutex_);
    for (auto it = writes_.begin(); it != writes_.end();) {
        auto next = std::next(it);
        if (it->second->target == target) drop(it, why);
        it = next;
    }
}

void pending_writes::abandon_page(const caller& from) {
    std::lock_guard lock(mutex_);
    for (auto it = writes_.begin(); it != writes_.end();) {
        auto next = std::next(it);
        if (same_page(it->second->owner, from)) drop(it, "the page that sent it was left");
        it = next;
    }
}

auto pending_writes::sweep(clock::time_point now) -> std::size_t {
    std::lock_guard lock(mutex_);
    for (auto it = writes_.begin(); it != writes_.end();) {
        auto next = std::next(it);
        // The busy test also protects a new write: last_used is first set by keep, so until then
        // its idle time would be measured from the clock's epoch.
        if (!it->second->busy && now - it->second->last_used > idle_limit_)
            drop(it, "it waited too long for its next part");
        it = next;
    }
    if (writes_.empty()) sweeping_ = false;
    return writes_.size();
}

// Call it after open, so that the sweep already running cannot find the map empty and stop before
// the new write is in it.
auto pending_writes::arm_sweep() -> bool {
    std::lock_guard lock(mutex_);
    if (sweeping_) return false;
    sweeping_ = true;
    return true;
}

auto pending_writes::size() const -> std::size_t {
    std::lock_guard lock(mutex_);
    return writes_.size();
}

// The caller must hold mutex_, which is not taken here. Erasing from the map invalidates only
// `it`, so loops that saved the next position can go on.
void pending_writes::drop(std::map<std::string, write_ptr>::iterator it, std::string why) {
    // A write with a part under way is its holder's to drop: it sees why and lets the file go. Any
    // other goes now, and its temporary file with it.
    if (it->second->busy) it->second->abandoned = std::move(why);
    writes_.erase(it);
}

}  // namespace zt::shell::services
