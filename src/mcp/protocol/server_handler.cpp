/*
 * Decides whether a request's protocol version and client metadata are acceptable and builds the
 * JSON-RPC errors for those that are not. meta_of finds the "_meta" object, and both problem
 * functions take that pointer, null included. They split the work: one judges a version string
 * that is not known, the other reports fields that are missing or of the wrong shape, so a full
 * check needs both.
 */
#include "mcp/protocol/server_handler.hpp"

#include <algorithm>
#include <vector>

namespace zt::mcp::protocol {

auto is_known_version(std::string_view v) -> bool {
    return std::find(known_versions.begin(), known_versions.end(), v) != known_versions.end();
}

auto at_or_after_handshake_free(std::string_view v) -> bool {
    // string_view compares through char_traits<char>, which orders bytes as unsigned values.
    return v.compare(handshake_free_version) >= 0;
}

// Absent and null members pass and unknown keys are ignored, so {} is accepted while {"tasks": 1}
// is refused.
auto is_client_capabilities(const nlohmann::json& value) -> bool {
    if (!value.is_object()) return false;
    for (const char* key : {"roots", "sampling", "elicitation", "experimental", "tasks", "extensions"}) {
        auto it = value.find(key);
        if (it == value.end() || it->is_null()) continue;
        if (!it->is_object()) return false;
    }
    if (auto roots = value.find("roots"); roots != value.end() && roots->is_object()) {
        auto changed = roots->find("listChanged");
        if (changed != roots->end() && !changed->is_boolean() && !changed->is_null()) return false;
    }
    if (auto exp = value.find("experimental"); exp != value.end() && exp->is_object()) {
        // Unlike the top-level keys, a null entry is refused here.
        for (const auto& v : *exp)
            if (!v.is_object()) return false;
    }
    return true;
}

// The pointer leads into params, so it must not be used after params is changed or destroyed.
auto meta_of(const nlohmann::json& params) -> const nlohmann::json* {
    if (!params.is_object()) return nullptr;
    auto it = params.find("_meta");
    if (it == params.end() || !it->is_object()) return nullptr;
    return &*it;
}

// A missing or non-string version gives no error here; metadata_problem reports that case.
auto unsupported_version_problem(const nlohmann::json* meta) -> std::optional<rpc_error> {
    if (!meta) return std::nullopt;
    auto it = meta->find(meta_protocol_version);
    if (it == meta->end() || !it->is_string()) return std::nullopt;
    const auto& requested = it->get_ref<const std::string&>();
    if (is_known_version(requested)) return std::nullopt;
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    data["requested"] = requested;
    data["supported"] = nlohmann::ordered_json::array();
    for (auto v : known_versions) data["supported"].push_back(std::string(v));
    return rpc_error{code::unsupported_protocol_version, "Unsupported protocol version", std::move(data)};
}

auto metadata_problem(const nlohmann::json* meta) -> std::optional<rpc_error> {
    std::vector<std::string> missing;
    // With a null meta the iterators are default-made; the tests below check !meta first, so they
    // are not compared or read.
    auto version = meta ? meta->find(meta_protocol_version) : nlohmann::json::const_iterator{};
    if (!meta || version == meta->end() || !version->is_string()) missing.emplace_back(meta_protocol_version);
    auto caps = meta ? meta->find(meta_client_capabilities) : nlohmann::json::const_iterator{};
    if (!meta || caps == meta->end() || !is_client_capabilities(*caps)) missing.emplace_back(meta_client_capabilities);
    if (missing.empty()) return std::nullopt;
    std::string message = "request _meta is missing or has malformed required fields: ";
    for (std::size_t i = 0; i < missing.size(); ++i) message += (i ? ", " : "") + missing[i];
    return rpc_error{code::invalid_params, std::move(message), std::nullopt};
}

}  // namespace zt::mcp::protocol
