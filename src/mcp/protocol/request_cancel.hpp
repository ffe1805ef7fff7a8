#pragma once
//! The end of one request before its answer: the client cancelled it ("notifications/cancelled")
//! or its session ended. The endpoint fires it; the handler's work for the request subscribes.

#include <functional>
#include <mutex>
#include <utility>

namespace zt::mcp::protocol {

/// Fired at most once, from any thread. A subscriber added after the firing runs at once.
class request_cancel {
public:
    /// Ends the request: the subscriber runs (outside the lock), later ones run as they subscribe.
    void fire() {
        std::function<void()> run;
        {
            std::lock_guard guard(lock_);
            if (fired_) return;
            fired_ = true;
            run = std::move(subscriber_);
        }
        if (run) run();
    }
    /// One subscriber at a time; a new one replaces the last. Runs at once when already fired.
    void subscribe(std::function<void()> on_cancel) {
        {
            std::lock_guard guard(lock_);
            if (!fired_) {
                subscriber_ = std::move(on_cancel);
                return;
            }
        }
        on_cancel();
    }
    /// Drops the subscriber (its work is done and may be gone).
    void unsubscribe() {
        std::lock_guard guard(lock_);
        subscriber_ = nullptr;
    }
    [[nodiscard]] auto fired() const -> bool {
        std::lock_guard guard(lock_);
        return fired_;
    }

private:
    mutable std::mutex lock_;
    bool fired_ = false;
    std::function<void()> subscriber_;
};

}  // namespace zt::mcp::protocol
