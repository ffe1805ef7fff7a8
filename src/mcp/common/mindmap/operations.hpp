#pragma once
//! The core end of an agent operation: the event goes to the interface as "operation", and the
//! interface's "success" or "error" answer comes back as the tool's text.
//!
//! Every operation carries a fresh "requestId"; only an answer echoing it reaches the call, so
//! concurrent calls and late answers never meet the wrong call (see src/mcp/README.md).

#include <memory>
#include <optional>
#include <string>
#include <cstdint>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "mcp/common/mindmap/arguments.hpp"
#include "mcp/protocol/request_cancel.hpp"

namespace zt::mcp::mindmap {

class mindmap_server;

inline constexpr const char* timeout_text = "Timeout waiting for mindmap operation to complete";
inline constexpr const char* closed_text = "Internal error: channel closed";
inline constexpr const char* withdrawn_text =
    "The call was withdrawn before it was carried out: nothing was changed";
inline constexpr const char* page_gone_text =
    "The window's page was reloaded while it carried out the operation: read the map to see whether it was made";

/// A new request id, unique within the process and hard to guess across processes.
[[nodiscard]] auto new_request_id() -> std::string;

/// Registers the "success" and "error" listeners, emits "operation", waits for the answer,
/// removes the listeners and answers the text (never fails: errors are texts too). Until the
/// interface claims the call, the server's answer time and `cancel` (the agent cancelled the
/// request or its session ended) withdraw it, and the interface then changes nothing; a claimed
/// call waits for its answer (short of it, only the end of the page that claimed it, or the
/// bridge's shutdown, ends it).
[[nodiscard]] auto await_ui_answer(std::shared_ptr<mindmap_server> server, mindmap_event ev,
                                   std::shared_ptr<protocol::request_cancel> cancel = nullptr)
    -> boost::asio::awaitable<std::string>;

/// The interface claims the waiting call `request_id` before it carries the operation out: true
/// when the call still waits (its time limit no longer ends it) or already has the interface's
/// answer, false when it was withdrawn (its time ran out, its agent cancelled it, its session
/// ended), it closed, or it is unknown, and then the operation must change nothing. Any thread.
/// `page` is the page that claims it (0: none known), so that its end ends the call too.
[[nodiscard]] auto claim_operation(std::string_view request_id, std::uint64_t page = 0) -> bool;

/// The page `page` is gone (a reload, a crashed web view): every call it claimed and has not
/// answered ends with `page_gone_text`, since no answer of that page can come any more. Any thread.
void page_ended(std::uint64_t page);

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
