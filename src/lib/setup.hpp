#pragma once
//! The setup hook that runs once on the loop's first turn, and the handling of a second launch.

#include <string>
#include <vector>

#include "common/result.hpp"

namespace zt::shell {
class application;
}

namespace zt::lib {

/// Log target of start-up records.
inline constexpr const char* log_target = "app_lib";

/// The payload of "loaded".
inline constexpr const char* loaded_greeting = "Zentrove is up and running";

/// What the hook does besides its fixed steps (tests leave the agent bridge out).
struct setup_options {
    bool start_agent_bridge = true;
};

/// Registers the link schemes, emits "loaded", widens the file-system scope to a configured data
/// folder (a refusal is only logged), starts removing the temporary files that writes of a killed
/// run left behind and starts the agent bridge, waiting for neither.
auto setup_hook(shell::application& app, const setup_options& o) -> result<void>;
/// The hook as the program runs it.
auto setup_hook(shell::application& app) -> result<void>;

/// The hook's step that the file commands depend on: a configured data folder, with everything
/// below it, joins the file-system scope (a refusal is only logged). Whatever runs commands without
/// the window (zt-invoke) takes this step too.
void open_scope_to_data_folder(shell::application& app);

/// A later launch's arguments reach the running instance: they pass the deep-link rule, one trace
/// line goes to standard output, and the window "main" is unminimised, shown and focused.
void on_second_instance(shell::application& app, std::vector<std::string> arguments, std::string cwd);

/// An argument as the trace prints it: a query or fragment is cut and replaced by "?…" / "#…", so a
/// login link's token never reaches the terminal.
[[nodiscard]] auto redact_argument(const std::string& argument) -> std::string;

/// "a new app instance was opened with [\"…\", …] and the deep link event was already triggered".
[[nodiscard]] auto second_instance_trace(const std::vector<std::string>& arguments) -> std::string;

}  // namespace zt::lib
