#pragma once
//! Strict reading of JSON records with the reader texts the interface and logs show:
//! "missing field `url`", "invalid type: integer `5`, expected a string", "duplicate field `url`".

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace zt::json_reader {

/// How a value is named in a type error: "null", "boolean `true`", "integer `5`",
/// "floating point `1.5`" (plain decimal, always with a point), "string \"x\"" (debug-quoted),
/// "sequence", "map".
[[nodiscard]] auto describe(const nlohmann::json& v) -> std::string;

/// "invalid type: {found}, expected {expected}", the text of every reader's type error.
[[nodiscard]] auto invalid_type_text(const nlohmann::json& found, std::string_view expected) -> std::string;

/// `invalid_type_text` as a parse error.
[[nodiscard]] auto invalid_type(const nlohmann::json& found, std::string_view expected) -> error;

/// A parsed top-level object and the keys that occurred in it more than once.
struct object_doc {
    nlohmann::json value;
    std::set<std::string> repeated;
};

/// Parses a whole text (trailing white space only) and remembers repeated top-level keys.
[[nodiscard]] auto parse(std::string_view bytes) -> result<object_doc>;

/// Parses a text that must hold an object with no repeated keys; otherwise the reader's error.
[[nodiscard]] auto parse_object(std::string_view bytes) -> result<nlohmann::json>;

/// An optional integer member: absent or null gives none; a value outside T is an invalid value.
template <typename T>
[[nodiscard]] auto optional_int(const nlohmann::json& obj, std::string_view key, std::string_view type_name)
    -> result<std::optional<T>> {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::optional<T>{};
    const auto& v = *it;
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return fail(fmt::format("invalid value: integer `{}`, expected {}", u, type_name), error_kind::parse);
        return std::optional<T>(static_cast<T>(u));
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (i > 0 && static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            return fail(fmt::format("invalid value: integer `{}`, expected {}", i, type_name), error_kind::parse);
        return std::optional<T>(static_cast<T>(i));
    }
    return fail(invalid_type(v, type_name));
}

}  // namespace zt::json_reader
