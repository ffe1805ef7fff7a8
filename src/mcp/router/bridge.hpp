#pragma once
//! The agent bridge: the local HTTP server with "/mcp", "/login", "/create-mindmap" and "/ping".

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/app_handle.hpp"
#include "common/result.hpp"
#include "mcp/common/mindmap/server.hpp"
#include "mcp/router/routes.hpp"

namespace zt::mcp {

struct bridge_options {
    /// Listen address, taken literally (no name lookup).
    std::string address = "127.0.0.1";
    std::uint16_t port = 6595;  // 0: any free port (tests)
    std::string cloud_web_origin = router::default_cloud_web_origin;
    /// Origins "/mcp" accepts besides loopback sites.
    std::vector<std::string> allowed_mcp_origins;
    std::chrono::milliseconds answer_timeout = mindmap::default_answer_timeout;
    std::chrono::milliseconds session_idle = std::chrono::minutes(30);
    std::chrono::milliseconds keep_alive{15'000};
    /// Longest wait for the next request on an idle connection.
    std::chrono::milliseconds connection_idle{std::chrono::seconds(60)};
    /// Longest time from a connection's start, or from the first byte of a later request, until
    /// the request's head is complete.
    std::chrono::milliseconds header_timeout{std::chrono::seconds(5)};
    /// Connections served at once. A new one beyond it closes the connection that has waited
    /// longest for a request; when every one is answering a request, the new one is closed.
    std::size_t max_connections = 512;
    /// MCP sessions kept at once; a new session beyond it ends the longest-idle one without a
    /// request under way, and only when every one has a request under way is it refused with 503.
    std::size_t max_sessions = 256;
    /// Threads serving connections, each its own event loop (0: up to four, one per core).
    std::size_t io_threads = 0;
    /// How long open requests may still run when the bridge shuts down.
    std::chrono::milliseconds shutdown_grace{1'000};
    /// After SIGINT or SIGTERM has stopped the bridge (open requests given up to a second), the
    /// signal is raised again with its default action, so the program ends as asked.
    bool reraise_signal = true;
};

namespace router {
class io_loops;
}

/// A running server. Created bound and serving on a few event-loop threads of its own; every
/// connection stays on one of them from accept to close.
class agent_bridge : public std::enable_shared_from_this<agent_bridge> {
public:
    /// Builds the routes and the endpoint, binds, and starts serving. Fails with the bind error
    /// ("could not resolve to any address" when the address text is not an address).
    static auto create(app_ptr app, bridge_options options) -> result<std::shared_ptr<agent_bridge>>;
    /// Shuts down as `shutdown` with the configured grace.
    ~agent_bridge();

    [[nodiscard]] auto port() const -> std::uint16_t;
    /// Stops accepting, ends MCP sessions and streams, closes idle connections; open requests
    /// finish. Returns at once. Any thread.
    void stop();
    /// Stops, gives open requests up to `grace` to finish, then ends what is left (a tool call
    /// still waiting for the interface answers that its channel closed; connections are closed)
    /// and joins the bridge's threads. Called on one of those threads, it returns at once and the
    /// rest happens on a thread of its own. Later calls do nothing.
    void shutdown(std::chrono::milliseconds grace);
    [[nodiscard]] auto session_count() const -> std::size_t;
    /// Connections still being served.
    [[nodiscard]] auto connection_count() const -> std::size_t;

    struct impl;

private:
    agent_bridge(std::shared_ptr<router::io_loops> loops, std::shared_ptr<impl> i)
        : loops_(std::move(loops)), impl_(std::move(i)) {}
    // Declared first so it goes last: the loops' end releases what their handlers still hold.
    std::shared_ptr<router::io_loops> loops_;
    std::shared_ptr<impl> impl_;
};

/// Posts the bridge task onto the workers and returns at once. `ZT_AGENT_BRIDGE_PORT` in the
/// environment moves it off 6595. A bind failure ends the task silently; otherwise it serves until
/// SIGINT or SIGTERM.
void start_agent_bridge(app_ptr app);
/// The same with other settings; `on_end` (optional) receives the task's outcome.
void start_agent_bridge(app_ptr app, bridge_options options, std::function<void(const result<void>&)> on_end = {});

}  // namespace zt::mcp
