#pragma once
//! Process start: the services in their fixed order, the command router, the setup hook and the
//! compiled-in context, handed to the desktop shell.

#include <string>
#include <vector>

#include "shell/desktop.hpp"

namespace zt::lib {

/// The services in the order they register, with the core's command handler and the setup hook.
[[nodiscard]] auto assemble() -> shell::assembly;

/// Assembles and runs the application; answers the exit code (0, or 101 after a fatal error).
[[nodiscard]] auto run(std::vector<std::string> arguments) -> int;

}  // namespace zt::lib
