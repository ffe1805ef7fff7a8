#pragma once
//! A loopback HTTP endpoint that carries the bytes of file reads and writes for the window's page,
//! where the engine takes the command channel's scheme answers in small pieces. The page's channel
//! reads through it; its writes stay on the scheme, which delivers a large body sooner. It only
//! moves bytes: each request becomes the file service's own read_file or write_file call, so the
//! access rule and the scope decide exactly as they do on the channel. A read's bytes go to the
//! socket straight from the file the service opened, never whole through this process (a part of a
//! read in parts is the service's bytes, a few MB at most). Runs on the
//! task runtime's workers, never on the main thread.
//!
//!   POST /read_file                 -> the bytes
//!   POST /write_file  body: the bytes -> null
//!
//! Every request carries the launch's key in `key_header`, the call's arguments as percent-encoded
//! JSON in `args_header` ("data" left out of a write's) and the application's origin; the address
//! stays the same for every file, so the page's preflight is answered once. The answer of the call
//! is 200 (bytes, or JSON) or 400 with the error string as JSON, as on the channel.
//!
//! Connections are capped and timed: a request's head must arrive within a few seconds, an idle
//! connection is closed after a minute, and a transfer that stops moving is given up. A full
//! endpoint closes the connection that has waited longest for a request to make room; the page's
//! read then takes the channel, as for any read the endpoint does not answer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "shell/plugin.hpp"

namespace zt::shell {

class app_core;

/// Limits of the endpoint's connections; the defaults are the program's, tests shorten them.
struct byte_endpoint_options {
    /// Connections served at once (the page opens a handful).
    std::size_t max_connections = 32;
    /// Longest time from a connection's start, or from the first byte of a later request, until the
    /// request's head is complete.
    std::chrono::milliseconds header_timeout{std::chrono::seconds(5)};
    /// Longest wait for the next request on a kept connection.
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
    /// Longest time a transfer's body may go without a byte moving, either way.
    std::chrono::milliseconds stall_timeout{std::chrono::seconds(30)};
};

class byte_endpoint {
public:
    /// Runs an admitted transfer: `command` ("read_file" or "write_file") with its arguments, for a
    /// page of `origin`. Any thread; `answer` may be settled from any thread.
    using runner = std::function<void(const std::string& command, nlohmann::json args, const std::string& origin,
                                      reply answer)>;

    /// The request header that carries the key.
    static constexpr const char* key_header = "X-Zentrove-Key";
    /// The request header that carries the call's arguments.
    static constexpr const char* args_header = "X-Zentrove-Args";

    /// Listens on 127.0.0.1 on a port the system picks, with a new random key.
    static auto start(runner run, byte_endpoint_options options = {}) -> result<std::shared_ptr<byte_endpoint>>;
    ~byte_endpoint();
    byte_endpoint(const byte_endpoint&) = delete;
    auto operator=(const byte_endpoint&) -> byte_endpoint& = delete;

    [[nodiscard]] auto port() const -> std::uint16_t;
    /// "http://127.0.0.1:<port>", the origin the page's policy must admit.
    [[nodiscard]] auto origin() const -> std::string;
    /// What the page is told: {"url", "key"}. Hand it to the application's own page only.
    [[nodiscard]] auto address() const -> nlohmann::ordered_json;
    /// Connections being served now.
    [[nodiscard]] auto connection_count() const -> std::size_t;
    /// Stops taking connections; transfers under way may still finish.
    void stop();

    struct impl;

private:
    explicit byte_endpoint(std::shared_ptr<impl> i) : impl_(std::move(i)) {}
    std::shared_ptr<impl> impl_;
};

/// The runner of the application: the file service's calls as the window "main" makes them,
/// dispatched on the main thread like every call of the channel.
[[nodiscard]] auto file_service_runner(app_core& app) -> byte_endpoint::runner;

/// The core command that answers the endpoint's address to the application's own page.
inline constexpr std::string_view byte_endpoint_command = "byte_endpoint";

}  // namespace zt::shell
