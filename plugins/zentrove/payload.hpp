#pragma once
//! Argument records of the Zentrove plugin's commands, read as the shell reads command arguments.

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace zt::plugins::zentrove {

struct open_request {
    std::string url;
};

struct hide_splash_request {
    std::optional<std::uint32_t> fade_duration;  // "fadeDuration"
};

/// An object with a string `url`, or a one-element array holding it.
[[nodiscard]] auto decode_open_request(const nlohmann::json& payload) -> result<open_request>;

/// An object with an optional whole-number `fadeDuration` (0 to 4294967295), or a one-element array.
[[nodiscard]] auto decode_hide_splash_request(const nlohmann::json& payload) -> result<hide_splash_request>;

/// Reads the argument "payload" of a call: "invalid args `payload` for command `{}`: {}" when it is
/// missing or does not decode.
template <typename Decode>
[[nodiscard]] auto read_payload(const nlohmann::json& args, std::string_view command, Decode decode)
    -> decltype(decode(args)) {
    auto wrap = [&](const std::string& why) -> decltype(decode(args)) {
        return fail(fmt::format("invalid args `payload` for command `{}`: {}", command, why), error_kind::invalid_argument);
    };
    if (!args.is_object() || !args.contains("payload"))
        return wrap(fmt::format("command {} missing required key payload", command));
    auto r = decode(args.at("payload"));
    if (!r) return wrap(r.error().message);
    return r;
}

}  // namespace zt::plugins::zentrove
