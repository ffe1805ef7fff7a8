#pragma once
//! Argument records of the mind-map tools and the operation envelope sent to the interface.

#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace zt::mcp::mindmap {

struct edit_topic_request {
    std::string node_id;
    std::string topic;
};

struct add_child_request {
    std::string parent_id;
    std::string topic;
};

struct add_node_summary_request {
    std::string text;
    std::string parent;
    std::int8_t start = 0;
    std::int8_t end = 0;
};

struct add_arrow_request {
    std::string label;
    std::string from;
    std::string to;
    bool bidirectional = false;
};

struct generate_mindmap_request {
    std::string mindmap_data;
};

/// Decodes a record from a tools/call arguments object. Members are visited in ascending key
/// order, unknown keys are skipped, and only the first problem is reported (a bad value before a
/// missing field), as "invalid type: …, expected …", "invalid value: …" or "missing field `…`".
template <typename Record>
[[nodiscard]] auto decode_tool_arguments(const nlohmann::json& object) -> tl::expected<Record, std::string>;

namespace event {
struct get_all_nodes {};
struct new_mindmap {};
struct generate_mindmap {
    std::string mindmap_data;
};
struct add_child {
    std::string parent_id;
    std::string topic;
};
struct edit_topic {
    std::string node_id;
    std::string topic;
};
struct create_summary {
    std::string text;
    std::string parent;
    std::int8_t start = 0;
    std::int8_t end = 0;
};
struct create_arrow {
    std::string label;
    std::string from;
    std::string to;
    bool bidirectional = false;
};
}  // namespace event

/// One operation for the interface, in declaration order of its variants.
using mindmap_event = std::variant<event::get_all_nodes, event::new_mindmap, event::generate_mindmap, event::add_child,
                                   event::edit_topic, event::create_summary, event::create_arrow>;

/// The variant's wire name ("getAllNodes", "createSummary", …).
[[nodiscard]] auto event_name(const mindmap_event& e) -> const char*;

/// The envelope {"event": name, "data": payload} with members in wire order; when `request_id` is
/// not empty a third member "requestId" carries it so the interface's answer can be matched.
[[nodiscard]] auto mindmap_event_json(const mindmap_event& e, const std::string& request_id = {})
    -> nlohmann::ordered_json;

/// Compact JSON text of the envelope without a request id.
[[nodiscard]] auto encode_mindmap_event(const mindmap_event& e) -> std::string;

}  // namespace zt::mcp::mindmap
