/*
 * Converts between JSON and the synchronisation's data types. A configuration may arrive as an
 * object with named members or as an array in field order, and both forms fill the same struct
 * through one shared index. All six fields are required and must be strings, though they may be
 * empty; the first problem found ends decoding with an invalid-argument error.
 */
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "common/json_reader.hpp"
#include "s3_sync/s3_sync.hpp"

namespace zt::s3_sync {
namespace {

// The order is part of the format: it gives the array positions and must match the cases in
// `field`, or values would land in the wrong member.
constexpr std::array<const char*, 6> field_names{"endpoint", "region", "access_key", "secret_key", "bucket", "prefix"};

auto field(s3_config& c, std::size_t i) -> std::string& {
    switch (i) {
        case 0: return c.endpoint;
        case 1: return c.region;
        case 2: return c.access_key;
        case 3: return c.secret_key;
        case 4: return c.bucket;
        // Covers index 5, and would also take any larger one, so callers stay within the bounds of
        // `field_names`.
        default: return c.prefix;
    }
}

auto expect_string(const nlohmann::json& v, std::string& into) -> result<void> {
    if (!v.is_string()) return fail(json_reader::invalid_type_text(v, "a string"), error_kind::invalid_argument);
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
            // A key that matches no name falls through the loop, so unknown members are ignored.
            for (std::size_t i = 0; i < field_names.size(); ++i) {
                if (it.key() != field_names[i]) continue;
                if (auto r = expect_string(it.value(), field(c, i)); !r) return fail(r.error());
                seen[i] = true;
            }
        }
        // Missing fields are reported in `field_names` order: without region and bucket, the error
        // names region.
        for (std::size_t i = 0; i < field_names.size(); ++i)
            if (!seen[i]) return fail(fmt::format("missing field `{}`", field_names[i]), error_kind::invalid_argument);
        return c;
    }
    if (value.is_array()) {
        for (std::size_t i = 0; i < field_names.size(); ++i) {
            // At this point `i` equals the array's size: four valid strings give "invalid length
            // 4". A non-string among them would have been reported first.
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
    return fail(json_reader::invalid_type_text(value, "struct S3Config"), error_kind::invalid_argument);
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
