#include "mcp/router/environment.hpp"

#include <charconv>
#include <cstdlib>

#include "common/log.hpp"

namespace zt::mcp {

auto process_environment() -> env_lookup {
    return [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

auto with_environment(bridge_options options, const env_lookup& env) -> bridge_options {
    auto text = env(port_variable);
    if (!text || text->empty()) return options;
    unsigned value = 0;
    const auto* first = text->data();
    const auto* last = first + text->size();
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || value == 0 || value > 65535) {
        log::warn(router::log_target, "{} is not a port (1 to 65535); serving on {}", port_variable, options.port);
        return options;
    }
    options.port = static_cast<std::uint16_t>(value);
    return options;
}

}  // namespace zt::mcp
