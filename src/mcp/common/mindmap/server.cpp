/*
 * Answers the MCP requests of a session: a request is routed by its method name, and its result is
 * shaped to the protocol version it counts under. Outside "initialize", that version comes from
 * the request's own metadata first and from the session's record otherwise. Tool calls go through
 * one router shared by the whole process, and the handler's coroutine waits there for the tool's
 * text. Apart from requests, a table under a mutex holds one ending function per waiting call;
 * shutdown empties the table and runs them.
 */
#include "mcp/common/mindmap/server.hpp"

#include <algorithm>
#include <vector>

#include "common/log.hpp"
#include "mcp/common/mindmap/tools.hpp"

namespace zt::mcp::mindmap {

namespace {

using ojson = nlohmann::ordered_json;
using protocol::rpc_error;
using protocol::rpc_outcome;
namespace code = protocol::code;

// The error's message is the bare method name, with no further data.
auto not_found(const std::string& method) -> rpc_outcome {
    return rpc_outcome::fail(rpc_error{code::method_not_found, method, std::nullopt});
}

// "resultType" goes in first, so it leads the ordered text; answers for earlier versions drop it
// again before they leave.
auto complete_result() -> ojson {
    ojson r = ojson::object();
    r["resultType"] = "complete";
    return r;
}

// Echoes the asked version only when it is known and still uses the handshake. Everything else,
// such as params that are an array, a version that is a number or an unknown one, gets
// "2025-11-25".
auto negotiate(const nlohmann::json& params) -> std::string {
    if (params.is_object()) {
        auto v = params.find("protocolVersion");
        if (v != params.end() && v->is_string()) {
            const auto& asked = v->get_ref<const std::string&>();
            // The handshake-free revision cannot be agreed through "initialize".
            if (!protocol::at_or_after_handshake_free(asked) && protocol::is_known_version(asked)) return asked;
        }
    }
    return "2025-11-25";
}

// The routes are fixed; built once and shared by every session.
auto shared_router() -> const tool_router& {
    // Initialisation of a local static is thread-safe, so sessions on several threads may race to
    // the first call; after it the router is only read and needs no lock.
    static const tool_router router = agent_tool_router();
    return router;
}

// Sorting by name gives the list one fixed order, whatever order the router yields.
auto build_tools_list() -> ojson {
    const auto& router = shared_router();
    std::vector<tool_definition> defs;
    defs.reserve(router.size());
    for (const auto& [_, route] : router) defs.push_back(route.definition);
    std::sort(defs.begin(), defs.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    auto result = complete_result();
    result["tools"] = ojson::array();
    for (const auto& d : defs) result["tools"].push_back(d.to_json());
    return result;
}

// The catalogue never changes while the program runs: both shapes of the answer are written once.
auto tools_list_text(bool new_shape) -> const std::shared_ptr<const std::string>& {
    static const auto earlier = [] {
        auto list = build_tools_list();
        list.erase("resultType");  // earlier revisions never see it
        return std::make_shared<const std::string>(protocol::dump_compact(list));
    }();
    // Keeps "resultType" and adds "cacheScope" last, the two differences from the earlier shape.
    static const auto handshake_free = [] {
        auto list = build_tools_list();
        list["cacheScope"] = "public";
        return std::make_shared<const std::string>(protocol::dump_compact(list));
    }();
    return new_shape ? handshake_free : earlier;
}

// Both success and failure carry their text as a single content item; only "isError" tells them
// apart.
auto tool_result(const std::string& text, bool is_error) -> ojson {
    auto result = complete_result();
    ojson item = ojson::object();
    item["type"] = "text";
    item["text"] = text;
    result["content"] = ojson::array({std::move(item)});
    result["isError"] = is_error;
    return result;
}

// Reuses server_info() but leaves out its single "protocolVersion", listing every known version
// instead. The caller returns this directly, past the final shaping step, so "resultType" stays
// even when the session's version is an earlier one.
auto discover() -> ojson {
    auto info = server_info();
    ojson r = ojson::object();
    r["resultType"] = "complete";
    r["supportedVersions"] = ojson::array();
    for (auto v : protocol::known_versions) r["supportedVersions"].push_back(std::string(v));
    r["capabilities"] = info["capabilities"];
    r["instructions"] = info["instructions"];
    r["ttlMs"] = 0;
    r["cacheScope"] = "private";
    r["_meta"] = ojson::object();
    r["_meta"]["io.modelcontextprotocol/serverInfo"] = info["serverInfo"];
    return r;
}

}  // namespace

auto instructions_text() -> const char* {
    return "Mind Map Controller - A comprehensive tool for creating, editing, and managing hierarchical mind maps. "
           "Use this to build visual knowledge structures with topics, subtopics, relationships, and summaries. "
           "Perfect for organizing ideas, planning projects, note-taking, and knowledge mapping. All operations work "
           "with the currently active mindmap in the application (if not currently on the mindmap editing page, a "
           "new mindmap will automatically be created).";
}

auto server_info() -> ojson {
    ojson info = ojson::object();
    info["protocolVersion"] = "2025-11-25";
    info["capabilities"] = ojson::object();
    info["capabilities"]["tools"] = ojson::object();
    info["serverInfo"] = ojson::object();
    info["serverInfo"]["name"] = protocol::library_name;
    info["serverInfo"]["version"] = protocol::library_version;
    info["instructions"] = instructions_text();
    return info;
}

// The order matters: "initialize" is answered before any version check, because it is what sets
// the session's version. Every other method first passes the version and metadata checks, then
// runs, and results that reach the end are shaped there. Branches that co_return early skip that
// shaping and must already have their final form.
auto mindmap_server::handle_request(const protocol::rpc_message& request, protocol::request_context ctx)
    -> boost::asio::awaitable<rpc_outcome> {
    const auto& method = request.method;
    const auto& params = request.params;

    if (method == "initialize") {
        // Recorded first and unconditionally; a later "initialize" replaces the record.
        ctx.session->record_initialize(params.is_null() ? nlohmann::json::object() : params);
        auto info = server_info();
        // Assigning to an existing key of an ordered object keeps its position, so
        // "protocolVersion" still comes first.
        info["protocolVersion"] = negotiate(params);
        co_return rpc_outcome::ok(std::move(info));
    }

    // Classify the request.
    std::optional<std::string> meta_version;
    if (ctx.meta) {
        auto v = ctx.meta->find(protocol::meta_protocol_version);
        if (v != ctx.meta->end() && v->is_string()) meta_version = v->get<std::string>();
    }
    // The request's own version wins over the recorded one; with neither, `version` is empty and
    // the request is treated as an earlier revision for shaping.
    const std::optional<std::string> version = meta_version ? meta_version : ctx.session->recorded_version();
    if (auto problem = protocol::unsupported_version_problem(ctx.meta)) co_return rpc_outcome::fail(*problem);
    // The full metadata check covers "server/discover", sessions that never sent "initialize", and
    // requests that themselves name a handshake-free version. A session opened by "initialize"
    // whose request names no version skips it.
    const bool check_applies = method == "server/discover" || ctx.session->opened_without_initialize() ||
                               (meta_version && protocol::at_or_after_handshake_free(*meta_version));
    bool new_rules = false;
    if (check_applies) {
        if (auto problem = protocol::metadata_problem(ctx.meta)) co_return rpc_outcome::fail(*problem);
        new_rules = true;
    } else {
        new_rules = version && protocol::at_or_after_handshake_free(*version);
    }
    // Separate from `new_rules`, which can be true through the metadata check alone: `new_rules`
    // decides whether "ping" exists, `new_shape` decides how results are written.
    const bool new_shape = version && protocol::at_or_after_handshake_free(*version);

    // Run the method.
    ojson result;
    bool shaped = true;
    if (method == "ping") {
        if (new_rules) co_return not_found(method);
        co_return rpc_outcome::ok(ojson::object());
    } else if (method == "server/discover") {
        co_return rpc_outcome::ok(discover());
    } else if (method == "tools/list") {
        co_return rpc_outcome::ok_text(tools_list_text(new_shape));
    } else if (method == "tools/call") {
        const auto& router = shared_router();
        // Reading a missing key through a const json is undefined, so contains() must come before
        // the index. A missing or non-text name ends in the same "tool not found" as an unknown
        // one.
        const nlohmann::json* name = params.is_object() && params.contains("name") ? &params["name"] : nullptr;
        auto route = name && name->is_string() ? router.find(name->get_ref<const std::string&>()) : router.end();
        if (route == router.end())
            co_return rpc_outcome::fail(rpc_error{code::invalid_params, "tool not found", std::nullopt});
        // shared_from_this() keeps this server alive while the coroutine is suspended in the tool;
        // it requires that the server is owned by a shared_ptr.
        call_context call{shared_from_this(), nlohmann::json(), ctx.cancel};
        if (params.contains("arguments")) call.arguments = params["arguments"];
        auto outcome = co_await route->second.call(std::move(call));
        if (outcome) {
            result = tool_result(*outcome, false);
        } else {
            const auto& e = outcome.error();
            static constexpr std::string_view prefix = "failed to deserialize parameters:";
            // The prefix must match the text that call_with_record in tools.cpp writes. Such an
            // error becomes a normal result with "isError" true, so bad arguments reach the agent
            // as tool text; any other error stays a protocol error.
            if (e.code == code::invalid_params && e.message.size() >= prefix.size() && e.message.starts_with(prefix))
                result = tool_result(e.message, true);
            else
                co_return rpc_outcome::fail(e);
        }
    } else if (method == "completion/complete") {
        result = complete_result();
        result["completion"] = ojson::object();
        result["completion"]["values"] = ojson::array();
    } else if (method == "prompts/list") {
        result = complete_result();
        result["prompts"] = ojson::array();
    } else if (method == "resources/list") {
        result = complete_result();
        result["resources"] = ojson::array();
    } else if (method == "resources/templates/list") {
        result = complete_result();
        result["resourceTemplates"] = ojson::array();
    } else {
        // logging/setLevel, prompts/get, resources/read|subscribe|unsubscribe, subscriptions/listen,
        // tasks/get|update|cancel and every unknown method: the name as sent.
        co_return not_found(method);
    }

    // Shape the answer: earlier revisions never see "resultType".
    if (shaped && !new_shape) {
        auto it = result.find("resultType");
        if (it != result.end() && *it == "complete") result.erase(it);
    }
    co_return rpc_outcome::ok(std::move(result));
}

void mindmap_server::handle_notification(const protocol::rpc_message& notification) {
    if (notification.method == "notifications/initialized") zt::log::info(protocol::log_target, "client initialized");
}

// The router's transparent comparison lets the string_view be looked up without building a string.
auto mindmap_server::find_tool(std::string_view name) -> std::optional<ojson> {
    const auto& router = shared_router();
    auto it = router.find(name);
    if (it == router.end()) return std::nullopt;
    return it->second.definition.to_json();
}

// The flag is tested and the entry added under one lock, so a call racing with abandon_calls is
// either in the table when it is emptied or sees the flag here; its `end` is not lost in between.
auto mindmap_server::track_call(std::function<void()> end) -> std::uint64_t {
    {
        std::lock_guard guard(calls_lock_);
        if (!abandoned_) {
            const auto id = next_call_++;
            calls_.emplace(id, std::move(end));
            return id;
        }
    }
    // Runs outside the lock, so `end` may itself call forget_call. The returned 0 is never a real
    // id, since ids start at 1.
    end();
    return 0;
}

// Unknown ids, including 0 and those already taken out by abandon_calls, are ignored.
void mindmap_server::forget_call(std::uint64_t id) {
    std::lock_guard guard(calls_lock_);
    calls_.erase(id);
}

void mindmap_server::abandon_calls() {
    std::unordered_map<std::uint64_t, std::function<void()>> ending;
    {
        std::lock_guard guard(calls_lock_);
        abandoned_ = true;
        // Taking the whole table out under the lock lets the functions run after it is released;
        // run under it, an `end` that calls forget_call would deadlock on the non-recursive mutex.
        ending.swap(calls_);
    }
    for (auto& [_, end] : ending) end();
}

}  // namespace zt::mcp::mindmap
