#pragma once
//! The desktop runner: builds the application from its services and runs the GTK event loop with
//! the window "main".

#include <functional>
#include <string>
#include <vector>

#include "shell/app_context.hpp"
#include "shell/application.hpp"
#include "shell/plugin_host.hpp"

namespace zt::shell {

/// Everything start-up hands to the shell.
struct assembly {
    std::vector<plugin_ptr> services;  // in registration order
    std::vector<plugin_ptr> core_services;  // the shell's own groups ("window", "path", "app"), registered first
    core_handler commands;             // the core's own commands
    /// The core's part when a page is gone (a reload): what it kept for that page alone ends.
    std::function<void(const caller&)> page_ended;
    /// Runs once on the loop's first turn, right after the window "main" was created.
    std::function<result<void>(application&)> setup_hook;
};

/// Exit code of an ordinary quit and of a second launch that handed over.
inline constexpr int exit_ok = 0;
/// Exit code of a fatal start-up error.
inline constexpr int exit_fatal = 101;

/// Builds and runs the application: initialises the services in order, then runs the event loop,
/// whose first turn creates the window "main" and runs the setup hook. Answers the process's exit
/// code; fatal errors have been written to standard error by then.
[[nodiscard]] auto run_desktop(assembly a, app_context ctx, std::vector<std::string> args) -> int;

/// The environment variable that lets WebKitWebDriver drive the web view (tests only).
inline constexpr const char* automation_env = "ZT_WEBDRIVER";

}  // namespace zt::shell
