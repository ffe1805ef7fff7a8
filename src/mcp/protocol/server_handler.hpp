#pragma once
//! What the streamable-HTTP endpoint needs of a protocol handler, and the per-session state the
//! endpoint keeps for it (the recorded "initialize" parameters, under a read-write lock).

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "mcp/protocol/jsonrpc.hpp"
#include "mcp/protocol/request_cancel.hpp"

namespace zt::mcp::protocol {

/// The library's own name and version, answered as server information.
inline constexpr const char* library_name = "zt-mcp";
inline constexpr const char* library_version = "1.0.0";
/// Log target of the library's own records.
inline constexpr const char* log_target = "zt_mcp::protocol";

/// Known protocol revisions, oldest first.
inline constexpr std::array<std::string_view, 5> known_versions{"2024-11-05", "2025-03-26", "2025-06-18",
                                                                 "2025-11-25", "2026-07-28"};
/// The first revision without an initialize handshake.
inline constexpr std::string_view handshake_free_version = "2026-07-28";

inline constexpr const char* meta_protocol_version = "io.modelcontextprotocol/protocolVersion";
inline constexpr const char* meta_client_capabilities = "io.modelcontextprotocol/clientCapabilities";

[[nodiscard]] auto is_known_version(std::string_view v) -> bool;
/// Byte-wise comparison; a prefix sorts first.
[[nodiscard]] auto at_or_after_handshake_free(std::string_view v) -> bool;

/// Whether a value decodes as client capabilities.
[[nodiscard]] auto is_client_capabilities(const nlohmann::json& value) -> bool;

/// The error of the metadata check: the keys that are missing or malformed in `meta`, or nullopt.
[[nodiscard]] auto metadata_problem(const nlohmann::json* meta) -> std::optional<rpc_error>;

/// The error answered for a "_meta" version that is not known, or nullopt.
[[nodiscard]] auto unsupported_version_problem(const nlohmann::json* meta) -> std::optional<rpc_error>;

/// Per-session state kept by the endpoint.
class session_state {
public:
    explicit session_state(bool opened_without_initialize) : without_initialize_(opened_without_initialize) {}

    /// Replaces the recorded "initialize" parameters.
    void record_initialize(nlohmann::json params) {
        std::unique_lock lock(lock_);
        init_params_ = std::move(params);
    }
    /// The recorded "protocolVersion" when it is a string.
    [[nodiscard]] auto recorded_version() const -> std::optional<std::string> {
        std::shared_lock lock(lock_);
        if (!init_params_ || !init_params_->is_object()) return std::nullopt;
        auto v = init_params_->find("protocolVersion");
        if (v == init_params_->end() || !v->is_string()) return std::nullopt;
        return v->get<std::string>();
    }
    [[nodiscard]] auto opened_without_initialize() const -> bool { return without_initialize_; }

private:
    mutable std::shared_mutex lock_;
    std::optional<nlohmann::json> init_params_;
    bool without_initialize_;
};

/// What a handler receives with a request.
struct request_context {
    const nlohmann::json* meta = nullptr;  // the params' "_meta", when it is present
    std::shared_ptr<session_state> session;
    std::string peer;
    /// Fired when the client cancels the request or its session ends; never null from the endpoint.
    std::shared_ptr<request_cancel> cancel;
};

/// The program's side of the protocol, one object per session.
class server_handler {
public:
    virtual ~server_handler() = default;
    /// Answers one request; several may run at the same time.
    virtual auto handle_request(const rpc_message& request, request_context ctx) -> boost::asio::awaitable<rpc_outcome> = 0;
    /// Takes one notification (cancellation is handled by the endpoint itself).
    virtual void handle_notification(const rpc_message& notification) = 0;
    /// A tool's listed definition by exact name, or nullopt.
    [[nodiscard]] virtual auto find_tool(std::string_view name) -> std::optional<nlohmann::ordered_json> = 0;
};

using session_factory = std::function<std::shared_ptr<server_handler>()>;

/// The "_meta" member of a request's params, or nullptr.
[[nodiscard]] auto meta_of(const nlohmann::json& params) -> const nlohmann::json*;

}  // namespace zt::mcp::protocol
