/*
 * Keeps two thread pools as function-local statics, and stops both before joining either, so
 * neither goes on taking queued work meanwhile.
 */
#include "common/runtime.hpp"

#include <algorithm>
#include <thread>

namespace zt::runtime {

auto workers() -> boost::asio::thread_pool& {
    // hardware_concurrency may answer 0 when the count is unknown.
    static boost::asio::thread_pool pool(std::max(4u, std::thread::hardware_concurrency()));
    return pool;
}

auto blocking() -> boost::asio::thread_pool& {
    static boost::asio::thread_pool pool(8);
    return pool;
}

void shutdown() {
    workers().stop();
    blocking().stop();
    workers().join();
    blocking().join();
}

}  // namespace zt::runtime
