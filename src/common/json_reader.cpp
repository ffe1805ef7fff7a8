#include "common/json_reader.hpp"

#include <vector>

namespace zt::json_reader {

auto describe(const nlohmann::json& v) -> std::string {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
        case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
        case nlohmann::json::value_t::string: return fmt::format("string {}", v.dump());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "unknown";
    }
}

auto invalid_type(const nlohmann::json& found, std::string_view expected) -> error {
    return fail(fmt::format("invalid type: {}, expected {}", describe(found), expected), error_kind::parse).value();
}

auto parse(std::string_view bytes) -> result<object_doc> {
    // The reader we model accepts no byte-order mark; nlohmann would skip it silently.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return fail("expected value at line 1 column 1", error_kind::parse);
    object_doc doc;
    // Keys seen per open object; only the outermost object's repeats are reported.
    std::vector<std::set<std::string>> open;
    auto cb = [&](int depth, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
        using e = nlohmann::json::parse_event_t;
        if (ev == e::object_start) open.emplace_back();
        else if (ev == e::object_end && !open.empty()) open.pop_back();
        else if (ev == e::key && !open.empty()) {
            auto key = parsed.get<std::string>();
            if (!open.back().insert(key).second && depth == 1) doc.repeated.insert(key);
        }
        return true;
    };
    try {
        doc.value = nlohmann::json::parse(bytes.begin(), bytes.end(), cb, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    } catch (const nlohmann::json::parse_error& e) {
        std::string what = e.what();
        if (auto p = what.find("] "); p != std::string::npos) what.erase(0, p + 2);
        return fail(what, error_kind::parse);
    }
    return doc;
}

auto parse_object(std::string_view bytes) -> result<nlohmann::json> {
    auto doc = parse(bytes);
    if (!doc) return fail(doc.error());
    if (!doc->value.is_object()) return fail(invalid_type(doc->value, "a map"));
    if (!doc->repeated.empty()) return fail(fmt::format("duplicate field `{}`", *doc->repeated.begin()), error_kind::parse);
    return std::move(doc->value);
}

}  // namespace zt::json_reader
