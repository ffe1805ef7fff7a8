#pragma once
//! The streamable-HTTP transport of the MCP endpoint: sessions named by "Mcp-Session-Id",
//! POST for client messages (answered as an event stream), GET for the server's event stream,
//! DELETE to end a session. Host and Origin are checked before any work.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "mcp/protocol/server_handler.hpp"

namespace zt::mcp::protocol {

using http_request = boost::beast::http::request<boost::beast::http::string_body>;
using http_response = boost::beast::http::response<boost::beast::http::string_body>;

struct endpoint_settings {
    /// Host header values accepted (without port), compared case-insensitively.
    std::vector<std::string> allowed_hosts{"localhost", "127.0.0.1", "::1"};
    /// Origins accepted besides loopback ones (exact text, e.g. "https://app.example").
    std::vector<std::string> allowed_origins;
    std::size_t max_body = 4 * 1024 * 1024;
    std::chrono::milliseconds keep_alive{15'000};
    std::chrono::milliseconds retry{3'000};
    /// A session without requests or an open stream for this long is ended.
    std::chrono::milliseconds session_idle{std::chrono::minutes(30)};
    /// Sessions kept at once. A request that would open one more ends the session idle the longest
    /// (one without a request under way; an open event stream does not keep it), and is refused
    /// with 503 only when every session has a request under way. Sessions that agents never
    /// delete thus cannot shut new agents out.
    std::size_t max_sessions = 256;
};

/// Whether an Origin header value names a loopback site (http or https on localhost, 127.0.0.1 or [::1]).
[[nodiscard]] auto is_loopback_origin(std::string_view origin) -> bool;
/// The host part of a Host header value, without port and brackets.
[[nodiscard]] auto host_without_port(std::string_view host) -> std::string;

class streamable_http_endpoint {
public:
    streamable_http_endpoint(session_factory factory, endpoint_settings settings);
    ~streamable_http_endpoint();

    /// Largest accepted request body and the text of its 413 answer.
    [[nodiscard]] auto max_body() const -> std::size_t { return settings_.max_body; }
    [[nodiscard]] auto payload_too_large() const -> http_response;

    /// Answers one request. Answers nullopt when it wrote to the stream itself (event streams);
    /// the connection is then closed.
    auto handle(http_request& request, boost::beast::tcp_stream& stream) -> boost::asio::awaitable<std::optional<http_response>>;

    /// Ends idle sessions every so often until `shutdown`.
    auto run_sweeper() -> boost::asio::awaitable<void>;
    /// Ends every session and stream; later requests are refused.
    void shutdown();
    /// Ends sessions idle for longer than the setting; answers how many were ended.
    auto sweep_idle() -> std::size_t;
    [[nodiscard]] auto session_count() const -> std::size_t;

private:
    struct session;
    struct pending;

    auto handle_post(http_request& request, const std::string& peer) -> boost::asio::awaitable<http_response>;
    auto handle_get(http_request& request, boost::beast::tcp_stream& stream) -> boost::asio::awaitable<std::optional<http_response>>;
    auto handle_delete(http_request& request) -> http_response;
    /// One request of a POST: its event text, or nullopt when the client cancelled it.
    auto run_request(std::shared_ptr<session> s, rpc_message m, bool new_header_rules, std::string peer)
        -> boost::asio::awaitable<std::optional<std::string>>;
    auto find_session(const std::string& id) -> std::shared_ptr<session>;
    auto add_session(std::shared_ptr<server_handler> handler, bool without_initialize) -> std::shared_ptr<session>;
    /// Room for one more session: at once below the limit, else by ending the longest-idle session
    /// without a request under way. False when there is none.
    auto make_room() -> bool;
    void end_session(const std::shared_ptr<session>& s);
    auto cached_tool_known(const std::string& name) -> bool;

    session_factory factory_;
    endpoint_settings settings_;
    std::atomic<bool> stopped_{false};
    mutable std::shared_mutex sessions_lock_;
    std::unordered_map<std::string, std::shared_ptr<session>> sessions_;
    std::mutex tools_lock_;
    std::unordered_map<std::string, nlohmann::ordered_json> tool_cache_;
    std::shared_ptr<std::function<void()>> sweeper_wake_;
    std::mutex sweeper_lock_;
};

}  // namespace zt::mcp::protocol
