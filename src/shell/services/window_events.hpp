#pragma once
//! The toolkit side of the window service: the window's close request and size changes, and timers
//! on the main loop. Main thread.

#include <functional>
#include <string>

#include "shell/application.hpp"

namespace zt::shell::services {

struct window_event_hooks {
    /// The user asked to close the window; true keeps it open for now.
    std::function<bool()> close_requested;
    /// The window's size changed.
    std::function<void(int width, int height)> resized;
};

/// Whether a display is open (false in headless runs: no window, no dialog, no clipboard).
[[nodiscard]] auto have_display() -> bool;

/// Attaches `hooks` to the toolkit window of `label` once it exists (the window is created on the
/// event loop's first turn, after the services' set-up). Nothing happens without a display (0).
/// Answers an id for `detach_window_events`, which the owner of the hooks must call before it goes.
auto attach_window_events(application& app, std::string label, window_event_hooks hooks) -> unsigned;
void detach_window_events(unsigned id);

/// Runs `fn` once after `ms` milliseconds on the main loop; answers an id for `cancel_timer`.
auto start_timer(unsigned ms, std::function<void()> fn) -> unsigned;
void cancel_timer(unsigned id);

/// The toolkit window of `label` as an opaque pointer (a GtkWindow*), or null. Dialogs use it as parent.
[[nodiscard]] auto toolkit_window(std::string_view label) -> void*;

}  // namespace zt::shell::services
