#pragma once
//! The seven mind-map tools: definitions with their input schemas, and the router that maps a
//! tool name to its definition and call handler. The bridge builds one and shares it; the routes never change.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "mcp/protocol/jsonrpc.hpp"
#include "mcp/protocol/request_cancel.hpp"

namespace zt::mcp::mindmap {

class mindmap_server;

/// A published schema: immutable once built, shared between definitions and answers.
using shared_schema = std::shared_ptr<const nlohmann::ordered_json>;

/// The record of one tool as listed: exactly "name", "description" and "inputSchema".
struct tool_definition {
    std::string_view name;
    std::string_view description;
    shared_schema input_schema;

    [[nodiscard]] auto to_json() const -> nlohmann::ordered_json;
};

/// What a call handler receives: the session's server object, the call's "arguments" (null when
/// absent) and the end of its request (its agent cancelled it or its session ended; may be null).
struct call_context {
    std::shared_ptr<mindmap_server> server;
    nlohmann::json arguments;
    std::shared_ptr<protocol::request_cancel> cancel;
};

/// A call's outcome: the tool's answer text, or an error object (only argument decoding gives one).
using call_outcome = tl::expected<std::string, protocol::rpc_error>;

struct tool_route {
    tool_definition definition;
    std::function<boost::asio::awaitable<call_outcome>(call_context)> call;
};

/// Name to route, compared byte for byte.
using tool_router = std::map<std::string, tool_route, std::less<>>;

/// A new router with the seven routes.
[[nodiscard]] auto agent_tool_router() -> tool_router;

/// The record types that have an argument record (by type).
enum class record_kind { generate_mindmap, edit_topic, add_child, add_node_summary, add_arrow };

/// The record's generated root schema, "title" and "$schema" included.
[[nodiscard]] auto generate_record_schema(record_kind kind) -> nlohmann::ordered_json;
/// The published schema of a record, cached per thread.
[[nodiscard]] auto cached_input_schema(record_kind kind) -> result<shared_schema>;
/// The one shared schema of the tools without arguments.
[[nodiscard]] auto empty_input_schema() -> shared_schema;

/// The description of the `mindmap_data` field (27 lines).
[[nodiscard]] auto mindmap_data_description() -> const std::string&;

}  // namespace zt::mcp::mindmap
