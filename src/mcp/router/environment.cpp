/*
 * Applies environment variables on top of bridge options the caller has already filled in. The
 * lookup is passed in as a function, so the override logic never calls the process environment
 * itself. An unset or empty variable changes nothing, and a malformed one leaves the earlier value
 * in place with a warning that names it.
 */
#include "mcp/router/environment.hpp"

#include <charconv>
#include <cstdlib>
#include <optional>

#include "common/log.hpp"

namespace zt::mcp {

auto process_environment() -> env_lookup {
    return [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

namespace {

// The whole text as a number from 1 to `most`; none otherwise.
auto whole_number(const std::string& text, unsigned long most) -> std::optional<unsigned long> {
    unsigned long value = 0;
    const auto* first = text.data();
    const auto* last = first + text.size();
    auto [end, ec] = std::from_chars(first, last, value);
    // Rejects overflow, empty text and leftovers: "80a" stops before the end, "0" is no value, and
    // "65536" parses but exceeds the port limit. Signs and leading spaces fail too, since
    // from_chars takes neither here.
    if (ec != std::errc() || end != last || value == 0 || value > most) return std::nullopt;
    return value;
}

}  // namespace

auto with_environment(bridge_options options, const env_lookup& env) -> bridge_options {
    if (auto text = env(port_variable); text && !text->empty()) {
        if (auto port = whole_number(*text, 65535)) {
            options.port = static_cast<std::uint16_t>(*port);
        } else {
            log::warn(router::log_target, "{} is not a port (1 to 65535); serving on {}", port_variable, options.port);
        }
    }
#ifdef ZT_TEST_HOOKS
    if (auto text = env(answer_timeout_variable); text && !text->empty()) {
        if (auto ms = whole_number(*text, 600'000)) {
            options.answer_timeout = std::chrono::milliseconds(*ms);
        } else {
            log::warn(router::log_target, "{} is not a time in milliseconds (1 to 600000); waiting {} ms",
                      answer_timeout_variable, options.answer_timeout.count());
        }
    }
#endif
    return options;
}

}  // namespace zt::mcp
