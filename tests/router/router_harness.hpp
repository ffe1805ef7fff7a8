#pragma once
// Calling the router as the shell does and waiting for the one answer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/app_handle.hpp"
#include "lib/router/command_router.hpp"

namespace zt::testing {

struct answer {
    bool ok = false;
    nlohmann::ordered_json value;
    std::thread::id thread;
    bool router_had_returned = false;
};

/// Collects the answer of one call and counts how often the responder ran.
class answer_slot : public std::enable_shared_from_this<answer_slot> {
public:
    /// The responder keeps the slot alive, so a late task never writes to a freed slot.
    auto responder() -> zt::lib::responder {
        return [self = shared_from_this()](bool ok, nlohmann::ordered_json value) {
            std::lock_guard lock(self->mutex_);
            ++self->calls_;
            self->answer_ = answer{ok, std::move(value), std::this_thread::get_id(), self->returned_.load()};
            self->cv_.notify_all();
        };
    }
    void mark_returned() { returned_ = true; }
    auto wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) -> std::optional<answer> {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, limit, [&] { return answer_.has_value(); });
        return answer_;
    }
    auto calls() -> int {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<answer> answer_;
    int calls_ = 0;
    std::atomic<bool> returned_{false};
};

/// Dispatches `name` with `payload` (or a bytes payload) and answers what came back.
inline auto call(const std::string& name, nlohmann::json payload, bool raw_bytes = false,
                 zt::app_ptr app = std::make_shared<zt::recording_app>()) -> answer {
    auto slot = std::make_shared<answer_slot>();
    zt::lib::command_call c{name, std::move(payload), raw_bytes, std::move(app), slot->responder()};
    bool handled = zt::lib::command_router(c);
    slot->mark_returned();
    EXPECT_TRUE(handled) << name;
    auto a = slot->wait();
    EXPECT_TRUE(a.has_value()) << name << " was not answered";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(slot->calls(), 1) << name;
    return a.value_or(answer{});
}

}  // namespace zt::testing
