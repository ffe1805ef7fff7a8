/*
 * Builds the router of the mind-map tools and the JSON schemas they publish. Static field tables
 * describe each argument record; a schema is generated from its table, checked, stripped of its
 * root title and cached per thread. A route pairs a definition with a handler that turns the
 * call's arguments into an event and awaits the interface's answer to it. Tools without arguments
 * share one empty schema and send a fixed event.
 */
#include "mcp/common/mindmap/tools.hpp"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "mcp/common/mindmap/arguments.hpp"
#include "mcp/common/mindmap/operations.hpp"

namespace zt::mcp::mindmap {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Written as "$schema" at the root of each generated schema; validate_root leaves it in the
// published one.
constexpr const char* schema_draft = "https://json-schema.org/draft/2020-12/schema";

// Each value maps to a JSON type in generate_record_schema; i8 also gets a format and limits
// there, so a new value needs its own case.
enum class field_type { text, i8, boolean };

struct field_spec {
    const char* name;
    field_type type;
    const char* description;  // nullptr: mindmap_data_description()
};

// Describes one argument record. The order of `fields` is the order of the published "required"
// array; the properties themselves are sorted by name.
struct record_spec {
    const char* name;
    std::vector<field_spec> fields;
};

// The tables are function statics, so the returned reference stays valid while the program runs.
// The names in them are the JSON keys agents send, and must agree with what decode_tool_arguments
// reads for the same record.
auto spec_of(record_kind kind) -> const record_spec& {
    static const record_spec generate{"GenerateMindmapRequest", {{"mindmap_data", field_type::text, nullptr}}};
    static const record_spec edit{
        "EditTopicRequest",
        {{"node_id", field_type::text, "The unique identifier of the node to edit (e.g., '1', '1-1', '2-3')"},
         {"topic", field_type::text, "The new topic text to replace the current topic"}}};
    static const record_spec child{
        "AddChildRequest",
        {{"parent_id", field_type::text,
          "The unique identifier of the parent node where the new child will be added (e.g., '1', '1-1', '2')"},
         {"topic", field_type::text, "The topic text for the new child node"}}};
    static const record_spec summary{
        "AddNodeSummaryRequest",
        {{"text", field_type::text,
          "Concise summary text that captures the essence of the selected child nodes. Should be informative and "
          "represent the key themes or concepts."},
         {"parent", field_type::text,
          "The unique identifier of the parent node whose children will be summarized (e.g., '1', '2-1')"},
         {"start", field_type::i8,
          "Zero-based index of the first child node to include in the summary (e.g., 0 for first child)"},
         {"end", field_type::i8,
          "Zero-based index of the last child node to include in the summary (inclusive, e.g., 2 to include up to "
          "third child)"}}};
    static const record_spec arrow{
        "AddArrowRequest",
        {{"label", field_type::text,
          "Descriptive label text that explains the relationship (e.g., 'leads to', 'depends on', 'relates to'). "
          "This text will be displayed on or near the arrow."},
         {"from", field_type::text,
          "The unique identifier of the source/starting node for the arrow (e.g., '1-2', '3')"},
         {"to", field_type::text, "The unique identifier of the target/ending node for the arrow (e.g., '2-1', '4')"},
         {"bidirectional", field_type::boolean,
          "Set to true for bidirectional arrows (\u2194) that represent mutual relationships, false for "
          "unidirectional arrows (\u2192)"}}};
    switch (kind) {
        case record_kind::generate_mindmap: return generate;
        case record_kind::edit_topic: return edit;
        case record_kind::add_child: return child;
        case record_kind::add_node_summary: return summary;
        case record_kind::add_arrow: return arrow;
    }
    // Reached only for a value outside the enumeration, since each enumerator returns above.
    return generate;
}

// Per-thread caches, each under its own read-write lock: nothing is shared between threads, and
// after the first use on a thread no schema is generated or validated again there.
struct schema_caches {
    // `generated` holds full schemas with their root title, `input` the outcome of checking and
    // stripping them. Failures are stored too, so a rejected schema is not checked again on that
    // thread. The keys are record_kind values cast to int.
    std::shared_mutex generated_lock;
    std::unordered_map<int, shared_schema> generated;
    std::shared_mutex input_lock;
    std::unordered_map<int, result<shared_schema>> input;
};

// The reference belongs to the calling thread and must not be kept or handed to another one, as
// the caches end with their thread.
auto thread_caches() -> schema_caches& {
    thread_local schema_caches caches;
    return caches;
}

// Accepts a schema only when its root "type" is the text "object"; a missing, non-text or
// different type each gives its own message.
auto validate_root(const ojson& root) -> result<shared_schema> {
    auto type = root.find("type");
    if (type == root.end()) return fail("inputSchema: schema has no \"type\" member");
    if (!type->is_string()) return fail("inputSchema: \"type\" is not a string");
    if (*type != "object") return fail(fmt::format("inputSchema: expected type \"object\", found \"{}\"", type->get<std::string>()));
    // Works on a copy because the generated schema is shared and immutable. Only the root's title
    // and description go; the descriptions of the fields remain.
    auto copy = root;
    copy.erase("title");
    copy.erase("description");
    return std::make_shared<const ojson>(std::move(copy));
}

// Coroutines take everything by value: they must not refer to the route that started them.
template <typename Record, typename MakeEvent>
auto call_with_record(call_context ctx, MakeEvent make_event) -> boost::asio::awaitable<call_outcome> {
    // A call without arguments decodes as an empty object.
    const json args = ctx.arguments.is_object() ? ctx.arguments : json::object();
    // Decoding happens before any event is made, so bad arguments never reach the interface.
    // Arguments of another type, such as an array or a number, were also replaced by an empty
    // object above.
    auto record = decode_tool_arguments<Record>(args);
    if (!record)
        co_return tl::unexpected(protocol::rpc_error{protocol::code::invalid_params,
                                                     "failed to deserialize parameters: " + record.error(), {}});
    co_return co_await await_ui_answer(ctx.server, make_event(*record), ctx.cancel);
}

// Cannot fail on its own: the interface's answer, a timeout text included, comes back as the
// outcome's value.
auto call_plain(call_context ctx, mindmap_event ev) -> boost::asio::awaitable<call_outcome> {
    co_return co_await await_ui_answer(ctx.server, std::move(ev), ctx.cancel);
}

// Joins a record's schema, its decoder and the function that makes its event. `kind` picks the
// schema and `Record` the decoder, and nothing checks that the two belong together, so they must
// be changed as a pair. `name` and `description` are kept as views and must outlive the route;
// string literals do.
template <typename Record, typename MakeEvent>
auto record_route(record_kind kind, std::string_view name, std::string_view description, MakeEvent make_event)
    -> result<tool_route> {
    auto schema = cached_input_schema(kind);
    if (!schema) return fail(fmt::format("Invalid input schema for `app_lib::mcp::common::mindmap::{}`: {}",
                                         spec_of(kind).name, schema.error().message));
    tool_route route{tool_definition{name, description, *schema}, {}};
    // The handler copies `make_event` into each coroutine, so a waiting call holds nothing that
    // belongs to the route.
    route.call = [make_event](call_context ctx) { return call_with_record<Record>(std::move(ctx), make_event); };
    return route;
}

// `ev` is stored once in the handler and copied for each call, so the route can be used any number
// of times. As in record_route, the two views must outlive it.
auto plain_route(std::string_view name, std::string_view description, mindmap_event ev) -> tool_route {
    tool_route route{tool_definition{name, description, empty_input_schema()}, {}};
    // Whatever arguments the call carries are ignored.
    route.call = [ev](call_context ctx) { return call_plain(std::move(ctx), ev); };
    return route;
}

}  // namespace

// Members appear in insertion order, and the schema is copied into the result, so a caller may
// change the returned value without touching the shared schema.
auto tool_definition::to_json() const -> ojson {
    ojson out = ojson::object();
    out["name"] = name;
    out["description"] = description;
    out["inputSchema"] = *input_schema;
    return out;
}

// Kept apart from the field table, where a null description stands for it; the text is built once
// and handed out by reference.
auto mindmap_data_description() -> const std::string& {
    static const std::string text =
        "JSON string containing the mindmap structure. Must follow this exact format:\n"
        "\n"
        "```json\n"
        "{\n"
        "  \"nodeData\": {\n"
        "    \"topic\": \"Root Topic\",\n"
        "    \"id\": \"1\",\n"
        "    \"children\": [\n"
        "      {\n"
        "        \"topic\": \"Child Topic 1\",\n"
        "        \"id\": \"1-1\",\n"
        "        \"children\": []\n"
        "      },\n"
        "      {\n"
        "        \"topic\": \"Child Topic 2\",\n"
        "        \"id\": \"1-2\"\n"
        "      }\n"
        "    ]\n"
        "  }\n"
        "}\n"
        "```\n"
        "\n"
        "Requirements:\n"
        "- Use incrementing numeric IDs (1, 1-1, 1-2, 2, 2-1, etc.)\n"
        "- Each node must have 'topic' (string) and 'id' (string)\n"
        "- 'children' array is optional\n"
        "- Structure represents hierarchical mind map relationships";
    return text;
}

// Walks the record's fields, giving each a property and an entry in "required", so no field is
// optional. For add_arrow, "required" reads label, from, to, bidirectional as in the table, while
// the properties are written bidirectional, from, label, to.
auto generate_record_schema(record_kind kind) -> ojson {
    const auto& spec = spec_of(kind);
    // Built as a sorted-key value: schema members are written in ascending key order.
    json root = {{"type", "object"}};
    for (const auto& f : spec.fields) {
        json field;
        switch (f.type) {
            case field_type::text: field["type"] = "string"; break;
            case field_type::i8:
                // The limits are those of a signed 8-bit integer, so 127 is the highest child
                // index the schema admits.
                field["type"] = "integer";
                field["format"] = "int8";
                field["minimum"] = -128;
                field["maximum"] = 127;
                break;
            case field_type::boolean: field["type"] = "boolean"; break;
        }
        std::string description = f.description ? f.description : mindmap_data_description();
        if (!description.empty()) field["description"] = description;
        // "properties" and "required" are created by the first field, so a record without fields
        // would have neither.
        if (!root.contains("properties")) root["properties"] = json::object();
        root["properties"][f.name] = std::move(field);
        if (!root.contains("required")) root["required"] = json::array();
        root["required"].push_back(f.name);
    }
    if (!root.contains("title")) root["title"] = spec.name;
    root["$schema"] = schema_draft;
    // An ordered value keeps keys as it reads them, so parsing the sorted text fixes the ascending
    // order: $schema, properties, required, title, type.
    return ojson::parse(root.dump());
}

// Looks in two levels: a checked schema is returned at once; otherwise the generated one is found
// or built, then checked and stored. Each lock covers a single lookup or insertion, so the two are
// never held together and no schema is built under a lock.
auto cached_input_schema(record_kind kind) -> result<shared_schema> {
    auto& caches = thread_caches();
    const int key = static_cast<int>(kind);
    {
        std::shared_lock lock(caches.input_lock);
        if (auto it = caches.input.find(key); it != caches.input.end()) return it->second;
    }
    shared_schema generated;
    {
        std::shared_lock lock(caches.generated_lock);
        if (auto it = caches.generated.find(key); it != caches.generated.end()) generated = it->second;
    }
    if (!generated) {
        generated = std::make_shared<const ojson>(generate_record_schema(kind));
        std::unique_lock lock(caches.generated_lock);
        // emplace leaves an existing entry as it is, so a schema already stored for the key is not
        // replaced.
        caches.generated.emplace(key, generated);
    }
    auto outcome = validate_root(*generated);
    {
        std::unique_lock lock(caches.input_lock);
        caches.input.emplace(key, outcome);
    }
    return outcome;
}

// Has neither "$schema" nor "required". One process-wide object serves every caller, which is
// sound because it is const.
auto empty_input_schema() -> shared_schema {
    static const shared_schema schema = std::make_shared<const ojson>(
        ojson{{"properties", ojson::object()}, {"type", "object"}});
    return schema;
}

// Adds the two tools without arguments, then the five with a record. The lambdas fill the events
// by position, and several neighbouring fields are both text, as in node_id and topic: swapping
// two of them could still compile, so their order must follow the event's members.
auto agent_tool_router() -> tool_router {
    tool_router router;
    // The key is an own copy of the name. A second route with the same name would silently replace
    // the first.
    auto add = [&](tool_route route) { router.insert_or_assign(std::string(route.definition.name), std::move(route)); };
    add(plain_route("new_mindmap", "Create a new blank mind map in the application and navigate to the editor page",
                    event::new_mindmap{}));
    add(plain_route("get_all_nodes",
                    "Retrieve all nodes from the current mindmap, returning the complete mindmap structure with all "
                    "topics, IDs, and hierarchical relationships",
                    event::get_all_nodes{}));
    // The five generated schemas are fixed text and always validate; a failure here is a programming error.
    auto must = [](result<tool_route> r) {
        // The exception leaves agent_tool_router, so no partly filled router is ever returned.
        if (!r) throw std::logic_error(r.error().message);
        return std::move(*r);
    };
    add(must(record_route<generate_mindmap_request>(
        record_kind::generate_mindmap, "generate_mindmap",
        "Generate a complete new mindmap from structured data, replacing the current mindmap entirely",
        [](const generate_mindmap_request& r) -> mindmap_event { return event::generate_mindmap{r.mindmap_data}; })));
    add(must(record_route<edit_topic_request>(
        record_kind::edit_topic, "edit_topic",
        "Modify the topic text of an existing mindmap node while preserving its position and relationships",
        [](const edit_topic_request& r) -> mindmap_event { return event::edit_topic{r.node_id, r.topic}; })));
    add(must(record_route<add_child_request>(
        record_kind::add_child, "add_child",
        "Create a new child node under an existing parent node, automatically generating a unique ID",
        [](const add_child_request& r) -> mindmap_event { return event::add_child{r.parent_id, r.topic}; })));
    add(must(record_route<add_node_summary_request>(
        record_kind::add_node_summary, "add_node_summary",
        "Create a summary node that consolidates information from a range of child nodes under a parent",
        [](const add_node_summary_request& r) -> mindmap_event {
            // `start` and `end` are zero-based and both inclusive: 0 and 2 cover the first three
            // children.
            return event::create_summary{r.text, r.parent, r.start, r.end};
        })));
    add(must(record_route<add_arrow_request>(
        record_kind::add_arrow, "add_arrow",
        "Create a visual connection arrow between two nodes to show relationships, dependencies, or associations",
        [](const add_arrow_request& r) -> mindmap_event {
            return event::create_arrow{r.label, r.from, r.to, r.bidirectional};
        })));
    return router;
}

}  // namespace zt::mcp::mindmap
