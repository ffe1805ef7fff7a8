/*
 * Keeps one list entry per slot under a single mutex; each slot holds an iterator to its entry and
 * shares ownership of the table. Admission to a full table marks the longest-waiting entry gone
 * and reuses its place in the count at once. The entry itself stays until its slot is destroyed,
 * which keeps that iterator valid.
 */
#include "common/connection_slots.hpp"

namespace zt {

auto connection_slots::create(std::size_t capacity) -> std::shared_ptr<connection_slots> {
    return std::shared_ptr<connection_slots>(new connection_slots(capacity));
}

auto connection_slots::admit(std::function<void()> give_way) -> std::unique_ptr<slot> {
    std::function<void()> evicted;
    std::unique_ptr<slot> taken;
    {
        std::lock_guard guard(lock_);
        if (held_ >= capacity_) {
            auto oldest = entries_.end();
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->gone || !it->waiting_since) continue;
                if (oldest == entries_.end() || *it->waiting_since < *oldest->waiting_since) oldest = it;
            }
            if (oldest == entries_.end()) return nullptr;
            oldest->gone = true;
            evicted = std::move(oldest->give_way);
            --held_;
        }
        entries_.push_back(entry{clock::now(), std::move(give_way), false});
        ++held_;
        taken.reset(new slot(shared_from_this(), std::prev(entries_.end())));
    }
    // Called after the lock is released, since a callback that drops its slot would lock the same
    // mutex again.
    if (evicted) evicted();
    return taken;
}

auto connection_slots::size() const -> std::size_t {
    std::lock_guard guard(lock_);
    return held_;
}

connection_slots::slot::~slot() {
    std::lock_guard guard(table_->lock_);
    // For a gone entry `admit` has already lowered the count.
    if (!at_->gone) --table_->held_;
    table_->entries_.erase(at_);
}

void connection_slots::slot::waiting() {
    std::lock_guard guard(table_->lock_);
    // A repeated call keeps the first time, so the connection does not lose its age.
    if (!at_->waiting_since) at_->waiting_since = clock::now();
}

void connection_slots::slot::busy() {
    std::lock_guard guard(table_->lock_);
    at_->waiting_since.reset();
}

}  // namespace zt
