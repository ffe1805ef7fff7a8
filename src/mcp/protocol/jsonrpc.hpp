#pragma once
//! JSON-RPC 2.0 framing for the MCP endpoint.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zt::mcp::protocol {

namespace code {
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
inline constexpr int internal_error = -32603;
inline constexpr int unsupported_protocol_version = -32022;
}  // namespace code

/// An error object of an answer; `data` is written only when present.
struct rpc_error {
    int code = code::internal_error;
    std::string message;
    std::optional<nlohmann::ordered_json> data;

    [[nodiscard]] auto to_json() const -> nlohmann::ordered_json;
};

/// A result or an error for one request.
struct rpc_outcome {
    std::optional<nlohmann::ordered_json> result;
    std::optional<rpc_error> error;
    /// The result already written as compact JSON text, for answers that never change (used
    /// when `result` and `error` are both absent).
    std::shared_ptr<const std::string> result_text;

    static auto ok(nlohmann::ordered_json r) -> rpc_outcome { return {std::move(r), std::nullopt, nullptr}; }
    static auto fail(rpc_error e) -> rpc_outcome { return {std::nullopt, std::move(e), nullptr}; }
    static auto ok_text(std::shared_ptr<const std::string> text) -> rpc_outcome {
        return {std::nullopt, std::nullopt, std::move(text)};
    }
};

/// One incoming message, already checked for shape.
struct rpc_message {
    enum class kind { request, notification, response };
    kind type = kind::request;
    nlohmann::json id;       // request or response id
    std::string method;      // requests and notifications
    nlohmann::json params;   // null when absent
};

/// Checks one decoded JSON value as a JSON-RPC message; answers nullopt when it is not one.
[[nodiscard]] auto parse_message(const nlohmann::json& value) -> std::optional<rpc_message>;

/// Writes {"jsonrpc":"2.0","id":…,"result"|"error":…}.
[[nodiscard]] auto frame_response(const nlohmann::json& id, const rpc_outcome& outcome) -> nlohmann::ordered_json;
/// The same as compact text; a result given as text is copied in as it stands.
[[nodiscard]] auto frame_response_text(const nlohmann::json& id, const rpc_outcome& outcome) -> std::string;

/// Whether arrays and objects in `text` nest at most `limit` deep (strings are skipped). Checked
/// before parsing: the reader and the values it builds recurse per level.
[[nodiscard]] auto nesting_within(std::string_view text, std::size_t limit) -> bool;

/// Compact text that never throws on bad UTF-8 (replaced).
[[nodiscard]] auto dump_compact(const nlohmann::ordered_json& value) -> std::string;
[[nodiscard]] auto dump_compact(const nlohmann::json& value) -> std::string;

}  // namespace zt::mcp::protocol
