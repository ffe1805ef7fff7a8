#pragma once
//! What a service of the shell may use of the running application: the application handle, the
//! compiled-in context, the file-system scope, the hand-off to the main thread and the window "main".

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_handle.hpp"
#include "common/result.hpp"

namespace zt::shell {

struct app_context;
class fs_scope;
class plugin;

/// A window of the application. Main thread only: other threads go through `application::run_on_main`.
class window {
public:
    virtual ~window() = default;

    /// The window's label ("main").
    [[nodiscard]] virtual auto label() const -> std::string = 0;
    /// Leaves the minimised state.
    virtual auto unminimize() -> result<void> = 0;
    /// Shows the window (maps it when hidden).
    virtual auto show() -> result<void> = 0;
    /// Hides the window.
    virtual auto hide() -> result<void> = 0;
    /// Raises the window and gives it the keyboard focus.
    virtual auto set_focus() -> result<void> = 0;
    /// Enters or leaves full screen.
    virtual auto set_fullscreen(bool on) -> result<void> = 0;
    [[nodiscard]] virtual auto is_fullscreen() const -> bool = 0;
    [[nodiscard]] virtual auto is_minimized() const -> bool = 0;
    [[nodiscard]] virtual auto is_visible() const -> bool = 0;
    /// Window title.
    virtual auto set_title(const std::string& title) -> result<void> = 0;
    [[nodiscard]] virtual auto title() const -> std::string = 0;
    /// Closes the window; closing "main" ends the application with exit code 0.
    virtual auto close() -> result<void> = 0;
};

/// The running application as the services see it. Lives for the whole process.
class application {
public:
    virtual ~application() = default;

    /// The shared application handle (events both ways, fs-scope widening); cloned into tasks.
    [[nodiscard]] virtual auto handle() -> app_ptr = 0;

    /// The compiled-in configuration, package details, access rules and interface files. Read-only,
    /// any thread.
    [[nodiscard]] virtual auto context() const -> const app_context& = 0;

    /// The file-system service's runtime scope (thread-safe; any thread).
    [[nodiscard]] virtual auto fs_scope() -> shell::fs_scope& = 0;

    /// Runs `fn` on the main thread at the next turn of the event loop. Any thread. This is the only
    /// way other threads reach the window.
    virtual void run_on_main(std::function<void()> fn) = 0;

    /// The window with that label, or null (not created yet, closed, or no window at all). Main thread.
    [[nodiscard]] virtual auto find_window(std::string_view label) -> window* = 0;

    /// The registered service of that name, or null. Its state lives as long as the application.
    [[nodiscard]] virtual auto find_plugin(std::string_view name) -> plugin* = 0;

    /// The registered service of that name as its own type, or null.
    template <typename P>
    [[nodiscard]] auto plugin_as(std::string_view name) -> P* {
        return dynamic_cast<P*>(find_plugin(name));
    }

    /// The process's command-line arguments, the executable's path first.
    [[nodiscard]] virtual auto arguments() const -> const std::vector<std::string>& = 0;

    /// Ends the application with `code`. During the build step it stops the build before any window
    /// exists; later it quits the event loop. Main thread.
    virtual void exit(int code) = 0;
};

}  // namespace zt::shell
