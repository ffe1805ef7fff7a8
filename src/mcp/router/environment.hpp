#pragma once
//! Settings of the agent bridge taken from the environment, so tests and a second program on one
//! machine can serve on another port than 6595.

#include <functional>
#include <optional>
#include <string>

#include "mcp/router/bridge.hpp"

namespace zt::mcp {

/// Name of the variable that moves the bridge to another port (1 to 65535).
inline constexpr const char* port_variable = "ZT_AGENT_BRIDGE_PORT";

/// Name of the variable that shortens the wait for the interface's answer (milliseconds, 1 to
/// 600000), so desktop tests of a time-out need not wait 15 s. Read only by test builds.
inline constexpr const char* answer_timeout_variable = "ZT_AGENT_ANSWER_TIMEOUT_MS";

/// Reads one environment variable; absent when unset.
using env_lookup = std::function<std::optional<std::string>(const char*)>;

/// The process environment.
auto process_environment() -> env_lookup;

/// `options` with the environment's settings applied. A value that is not a port is logged and
/// the configured port stays; so is an answer time that is not a whole number in range.
auto with_environment(bridge_options options, const env_lookup& env) -> bridge_options;

}  // namespace zt::mcp
