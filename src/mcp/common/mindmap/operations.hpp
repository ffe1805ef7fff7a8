#pragma once
//! The core end of an agent operation: the event goes to the interface as "operation", and the
//! interface's "success" or "error" answer comes back as the tool's text.
//!
//! Every operation carries a fresh "requestId"; only an answer echoing it reaches the call, so
//! concurrent calls and late answers never meet the wrong call (see src/mcp/README.md).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "mcp/common/mindmap/arguments.hpp"

namespace zt::mcp::mindmap {

class mindmap_server;

inline constexpr const char* timeout_text = "Timeout waiting for mindmap operation to complete";
inline constexpr const char* closed_text = "Internal error: channel closed";

/// A new request id, unique within the process and hard to guess across processes.
[[nodiscard]] auto new_request_id() -> std::string;

/// Registers the "success" and "error" listeners, emits "operation", waits at most the server's
/// answer time, removes the listeners and answers the text (never fails: errors are texts too).
[[nodiscard]] auto await_ui_answer(std::shared_ptr<mindmap_server> server, mindmap_event ev)
    -> boost::asio::awaitable<std::string>;

/// An answer's payload {"requestId", "payload"}: the id, and the text of "payload" as the interface
/// wrote it ("null" when it has none), a view into the payload's text.
struct answer_text {
    std::string request_id;
    std::string_view value;
};

/// Reads an answer's payload text once; none when it is no object or has no text "requestId".
[[nodiscard]] auto read_answer(std::string_view payload_text) -> std::optional<answer_text>;

/// When `payload_text`, the JSON text of an answer's payload {"requestId", "payload"}, answers
/// `request_id`: the text of its "payload" as the interface wrote it ("null" when it has none).
[[nodiscard]] auto answer_for(std::string_view payload_text, const std::string& request_id)
    -> std::optional<std::string>;

}  // namespace zt::mcp::mindmap
