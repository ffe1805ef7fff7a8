#pragma once
//! The asynchronous task runtime: a pool of worker threads for command tasks and servers, and a
//! separate blocking pool for long file or network transfers. Created on first use.

#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace zt::runtime {

/// Worker threads for work that never waits long: the window's call reader, the servers, file
/// reads and writes. Nothing that can block for seconds runs here, or every command would wait.
[[nodiscard]] auto workers() -> boost::asio::thread_pool&;
/// A bounded pool for work that can block (conversions, S3, the Secret Service, fontconfig);
/// work beyond its threads waits its turn in the pool's queue.
[[nodiscard]] auto blocking() -> boost::asio::thread_pool&;

/// Runs `f` as a task on the workers; nobody waits for it.
template <typename F>
void spawn(F&& f) {
    boost::asio::post(workers(), std::forward<F>(f));
}

/// Runs `f` on the blocking pool; nobody waits for it.
template <typename F>
void spawn_blocking(F&& f) {
    boost::asio::post(blocking(), std::forward<F>(f));
}

/// Stops both pools and joins their threads (process exit).
void shutdown();

}  // namespace zt::runtime
