/*
 * Reads and writes JSON-RPC 2.0 messages. Incoming JSON is sorted into request, notification or
 * response, and an outcome is framed with its id as a JSON value or directly as text. A result
 * that is already text can be spliced in without being parsed, and a separate scan measures how
 * deeply a text nests without parsing it.
 */
#include "mcp/protocol/jsonrpc.hpp"

namespace zt::mcp::protocol {

// "data" is left out entirely when there is none, rather than written as null.
auto rpc_error::to_json() const -> nlohmann::ordered_json {
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    e["code"] = code;
    e["message"] = message;
    if (data) e["data"] = *data;
    return e;
}

// A method makes the message a request when it has an id and a notification when not; without a
// method, an id plus "result" or "error" makes a response. Anything else gives none.
auto parse_message(const nlohmann::json& value) -> std::optional<rpc_message> {
    if (!value.is_object()) return std::nullopt;
    auto version = value.find("jsonrpc");
    if (version == value.end() || *version != "2.0") return std::nullopt;
    rpc_message m;
    auto method = value.find("method");
    auto id = value.find("id");
    // An id that is null or fractional, such as 1.5, rejects the whole message instead of turning
    // it into a notification.
    if (id != value.end() && !(id->is_string() || id->is_number_integer() || id->is_number_unsigned()))
        return std::nullopt;
    if (method != value.end()) {
        if (!method->is_string()) return std::nullopt;
        m.method = method->get<std::string>();
        if (auto params = value.find("params"); params != value.end()) {
            // An explicit "params": null is refused too; only leaving the member out means no
            // params.
            if (!params->is_object() && !params->is_array()) return std::nullopt;
            m.params = *params;
        }
        if (id != value.end()) {
            m.type = rpc_message::kind::request;
            m.id = *id;
        } else {
            m.type = rpc_message::kind::notification;
        }
        return m;
    }
    // Only the id is kept; the response's result or error is not copied into the message.
    if (id != value.end() && (value.contains("result") || value.contains("error"))) {
        m.type = rpc_message::kind::response;
        m.id = *id;
        return m;
    }
    return std::nullopt;
}

// The first one present wins: error, result, result text, then an empty object, so the frame
// always has either an error or a result.
auto frame_response(const nlohmann::json& id, const rpc_outcome& outcome) -> nlohmann::ordered_json {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = nlohmann::ordered_json::parse(id.dump());
    if (outcome.error) out["error"] = outcome.error->to_json();
    else if (outcome.result) out["result"] = *outcome.result;
    else if (outcome.result_text) out["result"] = nlohmann::ordered_json::parse(*outcome.result_text);
    else out["result"] = nlohmann::ordered_json::object();
    return out;
}

// Splices the prepared text in unparsed, so it must already be valid JSON. Errors, structured
// results and empty outcomes take the slower path through frame_response.
auto frame_response_text(const nlohmann::json& id, const rpc_outcome& outcome) -> std::string {
    if (outcome.error || outcome.result || !outcome.result_text) return dump_compact(frame_response(id, outcome));
    const auto id_text = dump_compact(id);
    std::string out;
    out.reserve(32 + id_text.size() + outcome.result_text->size());
    out += R"({"jsonrpc":"2.0","id":)";
    out += id_text;
    out += R"(,"result":)";
    out += *outcome.result_text;
    out += '}';
    return out;
}

// Counts open brackets outside strings: "[[1]]" fails a limit of 1 at its second bracket, while
// {"a":"[["} passes. It does not check that the text is valid JSON or that brackets match in kind.
auto nesting_within(std::string_view text, std::size_t limit) -> bool {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the escaped character, so an escaped quote does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // `depth` is unsigned; the guard below keeps a surplus closing bracket from wrapping
            // it round to a huge value.
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

// Writes one line without spaces. Invalid UTF-8 is replaced with U+FFFD, where the default handler
// would throw.
auto dump_compact(const nlohmann::ordered_json& value) -> std::string {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The same for a plain json value, whose keys come out sorted instead of in insertion order.
auto dump_compact(const nlohmann::json& value) -> std::string {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zt::mcp::protocol
