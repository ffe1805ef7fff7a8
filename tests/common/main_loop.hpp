#pragma once
// Turning the default main context from a test, for answers that arrive through it.

#include <chrono>
#include <thread>

#include <glib.h>

namespace zt::testing {

/// Iterates the default main context until `done` or the time is up.
template <typename F>
auto pump_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) -> bool {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace zt::testing
