#pragma once
//! The asynchronous task runtime: a pool of worker threads for command tasks and servers, and a
//! separate blocking pool for long file or network transfers. Created on first use.

#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace zt::runtime {

/// Worker threads that run command tasks and the agent bridge.
[[nodiscard]] auto workers() -> boost::asio::thread_pool&;
/// Threads for blocking work (S3 transfers).
[[nodiscard]] auto blocking() -> boost::asio::thread_pool&;

/// Runs `f` as a task on the workers; nobody waits for it.
template <typename F>
void spawn(F&& f) {
    boost::asio::post(workers(), std::forward<F>(f));
}

/// Stops both pools and joins their threads (process exit).
void shutdown();

}  // namespace zt::runtime
