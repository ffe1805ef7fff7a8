#include "mcp/router/io_loops.hpp"

#include <algorithm>

#include "common/log.hpp"
#include "mcp/router/routes.hpp"

namespace zt::mcp::router {

io_loops::io_loops(std::size_t count) {
    count = std::max<std::size_t>(count, 1);
    for (std::size_t i = 0; i < count; ++i) loops_.push_back(std::make_unique<loop>());
    running_ = count;
    for (auto& l : loops_) {
        l->thread = std::thread([this, raw = l.get()] {
            for (;;) {
                try {
                    raw->io.run();
                    break;
                } catch (const std::exception&) {
                    // A handler threw past its own catch; the loop keeps serving its other connections.
                    zt::log::error(log_target, "event loop handler failed");
                }
            }
            std::lock_guard guard(lock_);
            --running_;
            ended_.notify_all();
        });
    }
}

io_loops::~io_loops() { finish(std::chrono::milliseconds(0)); }

auto io_loops::next() -> boost::asio::io_context& { return loops_[turn_++ % loops_.size()]->io; }

auto io_loops::on_loop_thread() const -> bool {
    const auto me = std::this_thread::get_id();
    return std::any_of(loops_.begin(), loops_.end(), [me](const auto& l) { return l->thread.get_id() == me; });
}

void io_loops::finish(std::chrono::milliseconds wait) {
    {
        std::lock_guard guard(lock_);
        if (finished_) return;
        finished_ = true;
    }
    for (auto& l : loops_) {
        // The guard's executor is used from this thread only; releasing it lets run() end when idle.
        l->work.reset();
    }
    {
        std::unique_lock guard(lock_);
        if (!ended_.wait_for(guard, wait, [this] { return running_ == 0; })) {
            // Work that outlived the wait (a stuck peer) is dropped with the loops.
            for (auto& l : loops_) l->io.stop();
        }
    }
    for (auto& l : loops_)
        if (l->thread.joinable()) l->thread.join();
}

}  // namespace zt::mcp::router
