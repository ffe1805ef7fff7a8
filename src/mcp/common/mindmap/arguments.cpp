/*
 * Turns the JSON arguments of mind-map tool calls into typed records, and mind-map operations into
 * the JSON envelope the interface receives. On the way in, each record type has a static table
 * pairing JSON keys with converters, and one shared loop walks the object against that table and
 * returns either a full record or one refusal message. On the way out, the variant's index picks
 * the wire name and a visitor fills the payload. The two directions share no state; copying a
 * record's values into an event is left to the caller.
 */
#include "mcp/common/mindmap/arguments.hpp"

#include <array>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "common/json_reader.hpp"

namespace zt::mcp::mindmap {

namespace {

using json = nlohmann::json;

using json_reader::invalid_type_text;

// Field converters: each sets `out` or answers the refusal message.
auto to_text(const json& v, std::string& out) -> std::optional<std::string> {
    if (!v.is_string()) return invalid_type_text(v, "a string");
    out = v.get<std::string>();
    return std::nullopt;
}

// nlohmann::json reports unsigned numbers as integers too, so the two kinds are split before
// reading. Read as signed, 18446744073709551615 would become -1 and pass the range check; in the
// unsigned branch it is refused as above 127. A fraction such as 3.0 matches neither branch and
// gets the type message.
auto to_i8(const json& v, std::int8_t& out) -> std::optional<std::string> {
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        auto n = v.get<std::int64_t>();
        if (n < -128 || n > 127) return fmt::format("invalid value: {}, expected i8", json_reader::describe(v));
        out = static_cast<std::int8_t>(n);
        return std::nullopt;
    }
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > 127) return fmt::format("invalid value: {}, expected i8", json_reader::describe(v));
        out = static_cast<std::int8_t>(n);
        return std::nullopt;
    }
    return invalid_type_text(v, "i8");
}

auto to_bool(const json& v, bool& out) -> std::optional<std::string> {
    if (!v.is_boolean()) return invalid_type_text(v, "a boolean");
    out = v.get<bool>();
    return std::nullopt;
}

// One row of a decoding table. `convert` is a plain function pointer, so only a lambda without
// captures fits.
template <typename Record>
struct field {
    const char* name;
    std::optional<std::string> (*convert)(const json&, Record&);
};

// Runs the decoding algorithm over a table of fields in declaration order.
template <typename Record, std::size_t N>
auto decode_with(const json& object, const std::array<field<Record>, N>& fields) -> tl::expected<Record, std::string> {
    Record record{};
    std::array<bool, N> present{};
    // A value that is no object is not refused by type: nothing gets marked present, so the answer
    // names the first field of the table as missing.
    if (object.is_object()) {
        // nlohmann::json keeps object keys in std::less order, which is byte order.
        for (auto it = object.begin(); it != object.end(); ++it) {
            for (std::size_t i = 0; i < N; ++i) {
                if (it.key() != fields[i].name) continue;
                if (auto problem = fields[i].convert(it.value(), record)) return tl::unexpected(std::move(*problem));
                present[i] = true;
                break;
            }
        }
    }
    // Table order decides which absence is reported: an empty object for edit_topic_request
    // answers "missing field `node_id`", never `topic`.
    for (std::size_t i = 0; i < N; ++i)
        if (!present[i]) return tl::unexpected(fmt::format("missing field `{}`", fields[i].name));
    return record;
}

// The member's name doubles as the JSON key, so renaming a record member also changes the key that
// callers must send.
#define ZT_FIELD(Record, name, conv) \
    field<Record> { #name, [](const json& v, Record& r) { return conv(v, r.name); } }

}  // namespace


template <>
auto decode_tool_arguments<edit_topic_request>(const json& o) -> tl::expected<edit_topic_request, std::string> {
    static const std::array fields{ZT_FIELD(edit_topic_request, node_id, to_text),
                                   ZT_FIELD(edit_topic_request, topic, to_text)};
    return decode_with(o, fields);
}

template <>
auto decode_tool_arguments<add_child_request>(const json& o) -> tl::expected<add_child_request, std::string> {
    static const std::array fields{ZT_FIELD(add_child_request, parent_id, to_text),
                                   ZT_FIELD(add_child_request, topic, to_text)};
    return decode_with(o, fields);
}

template <>
auto decode_tool_arguments<add_node_summary_request>(const json& o)
    -> tl::expected<add_node_summary_request, std::string> {
    static const std::array fields{
        ZT_FIELD(add_node_summary_request, text, to_text), ZT_FIELD(add_node_summary_request, parent, to_text),
        ZT_FIELD(add_node_summary_request, start, to_i8), ZT_FIELD(add_node_summary_request, end, to_i8)};
    return decode_with(o, fields);
}

template <>
auto decode_tool_arguments<add_arrow_request>(const json& o) -> tl::expected<add_arrow_request, std::string> {
    // All four are required: the record's default of false for `bidirectional` does not make that
    // key optional.
    static const std::array fields{
        ZT_FIELD(add_arrow_request, label, to_text), ZT_FIELD(add_arrow_request, from, to_text),
        ZT_FIELD(add_arrow_request, to, to_text), ZT_FIELD(add_arrow_request, bidirectional, to_bool)};
    return decode_with(o, fields);
}

template <>
auto decode_tool_arguments<generate_mindmap_request>(const json& o)
    -> tl::expected<generate_mindmap_request, std::string> {
    // The mind map stays an opaque string here; its content is not parsed or checked.
    static const std::array fields{ZT_FIELD(generate_mindmap_request, mindmap_data, to_text)};
    return decode_with(o, fields);
}

#undef ZT_FIELD

namespace {

// Writes through a reference, so the target object must outlive the visit. std::visit needs an
// overload for each alternative, hence the empty ones for operations without a payload.
struct payload_writer {
    nlohmann::ordered_json& data;
    void operator()(const event::get_all_nodes&) const {}
    void operator()(const event::new_mindmap&) const {}
    void operator()(const event::generate_mindmap& e) const { data["mindmapData"] = e.mindmap_data; }
    void operator()(const event::add_child& e) const {
        data["parentId"] = e.parent_id;
        data["topic"] = e.topic;
    }
    void operator()(const event::edit_topic& e) const {
        data["nodeId"] = e.node_id;
        data["topic"] = e.topic;
    }
    void operator()(const event::create_summary& e) const {
        data["text"] = e.text;
        data["parent"] = e.parent;
        data["start"] = static_cast<int>(e.start);
        data["end"] = static_cast<int>(e.end);
    }
    void operator()(const event::create_arrow& e) const {
        data["label"] = e.label;
        data["from"] = e.from;
        data["to"] = e.to;
        data["bidirectional"] = e.bidirectional;
    }
};

}  // namespace

auto event_name(const mindmap_event& e) -> const char* {
    // Indexed by the variant's position, so this list must follow the order of `mindmap_event`:
    // add_child is index 3 and gives "addChild". A new alternative needs its name at the same
    // position.
    static constexpr std::array<const char*, 7> names{"getAllNodes", "newMindmap",    "generateMindmap", "addChild",
                                                      "editTopic",   "createSummary", "createArrow"};
    return names[e.index()];
}

auto mindmap_event_json(const mindmap_event& e, const std::string& request_id) -> nlohmann::ordered_json {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["event"] = event_name(e);
    auto data = nlohmann::ordered_json::object();  // never null, also for the empty payloads
    // Must run before `data` is moved into the envelope, as the visitor fills that very object.
    std::visit(payload_writer{data}, e);
    out["data"] = std::move(data);
    if (!request_id.empty()) out["requestId"] = request_id;
    return out;
}

auto encode_mindmap_event(const mindmap_event& e) -> std::string { return mindmap_event_json(e).dump(); }

}  // namespace zt::mcp::mindmap
