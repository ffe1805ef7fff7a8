#include <array>
#include <cmath>

#include <fmt/format.h>

#include "s3_sync/s3_sync.hpp"

namespace zt::s3_sync {
namespace {

constexpr std::array<const char*, 6> field_names{"endpoint", "region", "access_key", "secret_key", "bucket", "prefix"};

// How the JSON reader names an unexpected value in its "invalid type" texts.
auto escape_debug(const std::string& s) -> std::string {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
                else out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

auto describe(const nlohmann::json& v) -> std::string {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float: {
            double d = v.get<double>();
            auto text = fmt::format("{}", d);
            if (std::isfinite(d) && text.find_first_of(".eE") == std::string::npos) text += ".0";
            return fmt::format("floating point `{}`", text);
        }
        case nlohmann::json::value_t::string: return "string " + escape_debug(v.get<std::string>());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "unexpected value";
    }
}

auto field(s3_config& c, std::size_t i) -> std::string& {
    switch (i) {
        case 0: return c.endpoint;
        case 1: return c.region;
        case 2: return c.access_key;
        case 3: return c.secret_key;
        case 4: return c.bucket;
        default: return c.prefix;
    }
}

auto expect_string(const nlohmann::json& v, std::string& into) -> result<void> {
    if (!v.is_string()) return fail(fmt::format("invalid type: {}, expected a string", describe(v)), error_kind::invalid_argument);
    into = v.get<std::string>();
    return {};
}

}  // namespace

auto decode_s3_config(const nlohmann::json& value) -> result<s3_config> {
    s3_config c;
    if (value.is_object()) {
        std::array<bool, 6> seen{};
        // Members are visited in the reader's key order; the first bad one is reported.
        for (auto it = value.begin(); it != value.end(); ++it) {
            for (std::size_t i = 0; i < field_names.size(); ++i) {
                if (it.key() != field_names[i]) continue;
                if (auto r = expect_string(it.value(), field(c, i)); !r) return fail(r.error());
                seen[i] = true;
            }
        }
        for (std::size_t i = 0; i < field_names.size(); ++i)
            if (!seen[i]) return fail(fmt::format("missing field `{}`", field_names[i]), error_kind::invalid_argument);
        return c;
    }
    if (value.is_array()) {
        for (std::size_t i = 0; i < field_names.size(); ++i) {
            if (i >= value.size())
                return fail(fmt::format("invalid length {}, expected struct S3Config with 6 elements", i),
                            error_kind::invalid_argument);
            if (auto r = expect_string(value[i], field(c, i)); !r) return fail(r.error());
        }
        if (value.size() > field_names.size())
            return fail(fmt::format("invalid length {}, expected fewer elements in array", value.size()),
                        error_kind::invalid_argument);
        return c;
    }
    return fail(fmt::format("invalid type: {}, expected struct S3Config", describe(value)), error_kind::invalid_argument);
}

auto to_json(const sync_result& r) -> ordered_json {
    ordered_json j = ordered_json::object();
    j["uploaded"] = r.uploaded;
    j["downloaded"] = r.downloaded;
    j["deleted"] = r.deleted;
    j["local_deleted"] = r.local_deleted;
    j["skipped"] = r.skipped;
    j["errors"] = r.errors;
    return j;
}

auto to_json(const remote_file& f) -> ordered_json {
    ordered_json j = ordered_json::object();
    j["key"] = f.key;
    j["size"] = f.size;
    j["last_modified"] = f.last_modified;
    return j;
}

}  // namespace zt::s3_sync
