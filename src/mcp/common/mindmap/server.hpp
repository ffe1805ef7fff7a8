#pragma once
//! The per-session server object of the MCP endpoint and its protocol handler.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "common/app_handle.hpp"
#include "mcp/protocol/server_handler.hpp"

namespace zt::mcp::mindmap {

/// Longest wait for the interface's answer to one operation.
inline constexpr std::chrono::milliseconds default_answer_timeout{15'000};

/// The instructions text of the server description.
[[nodiscard]] auto instructions_text() -> const char*;

/// The server description: protocolVersion, capabilities, serverInfo, instructions, in that order.
[[nodiscard]] auto server_info() -> nlohmann::ordered_json;

/// One per session; holds its own clone of the application handle and keeps no request state.
class mindmap_server final : public protocol::server_handler, public std::enable_shared_from_this<mindmap_server> {
public:
    explicit mindmap_server(app_ptr app, std::chrono::milliseconds answer_timeout = default_answer_timeout)
        : app_(std::move(app)), answer_timeout_(answer_timeout) {}

    [[nodiscard]] auto app() const -> const app_ptr& { return app_; }
    [[nodiscard]] auto answer_timeout() const -> std::chrono::milliseconds { return answer_timeout_; }

    /// `mcp_dispatch`: classify, run the method, shape the answer.
    auto handle_request(const protocol::rpc_message& request, protocol::request_context ctx)
        -> boost::asio::awaitable<protocol::rpc_outcome> override;
    void handle_notification(const protocol::rpc_message& notification) override;
    [[nodiscard]] auto find_tool(std::string_view name) -> std::optional<nlohmann::ordered_json> override;

    /// Registers how to end one waiting tool call; answers the id to `forget` it by. After
    /// `abandon_calls`, `end` runs at once. Any thread.
    auto track_call(std::function<void()> end) -> std::uint64_t;
    void forget_call(std::uint64_t id);
    /// Ends every waiting tool call and every later one as if its channel had closed (shutdown).
    void abandon_calls();

private:
    app_ptr app_;
    std::chrono::milliseconds answer_timeout_;
    std::mutex calls_lock_;
    std::uint64_t next_call_ = 1;
    bool abandoned_ = false;
    std::unordered_map<std::uint64_t, std::function<void()>> calls_;
};

}  // namespace zt::mcp::mindmap
