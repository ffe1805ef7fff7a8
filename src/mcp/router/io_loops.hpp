#pragma once
//! A few single-thread event loops for the bridge. Each connection stays on one loop from accept
//! to close, so a request never changes threads on its way through the server; only the
//! interface's answer to an operation arrives from elsewhere, posted onto the waiting loop.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace zt::mcp::router {

class io_loops {
public:
    /// Starts `count` (at least one) threads, each running its own loop until `finish`.
    explicit io_loops(std::size_t count);
    /// Finishes as `finish` with no wait. Must not run on one of the loops' threads.
    ~io_loops();
    io_loops(const io_loops&) = delete;
    auto operator=(const io_loops&) -> io_loops& = delete;

    [[nodiscard]] auto size() const -> std::size_t { return loops_.size(); }
    [[nodiscard]] auto at(std::size_t i) -> boost::asio::io_context& { return loops_[i]->io; }
    /// The loop for the next connection, in turn.
    [[nodiscard]] auto next() -> boost::asio::io_context&;
    /// Whether the caller runs on one of the loops' threads. Any thread.
    [[nodiscard]] auto on_loop_thread() const -> bool;

    /// Lets every loop end once it has no work left; after `wait` the loops are stopped where they
    /// are. Then joins the threads. Call from a thread that is not one of the loops'.
    void finish(std::chrono::milliseconds wait);

private:
    struct loop {
        boost::asio::io_context io{1};
        std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{io.get_executor()};
        std::thread thread;
    };
    std::vector<std::unique_ptr<loop>> loops_;
    std::atomic<std::size_t> turn_{0};
    std::mutex lock_;
    std::condition_variable ended_;
    std::size_t running_ = 0;
    bool finished_ = false;
};

}  // namespace zt::mcp::router
