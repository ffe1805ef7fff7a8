/*
 * Words the mistyped-argument error: json_reader describes the value found, and the caller's
 * phrase for the expected kind is inserted as given.
 */
#include "lib/router/arg_decoding.hpp"

#include <fmt/format.h>

#include "common/json_reader.hpp"

namespace zt::lib::detail {

auto describe_value(const nlohmann::json& v) -> std::string { return json_reader::describe(v); }

auto invalid_type(const nlohmann::json& found, std::string_view expected) -> std::string {
    return fmt::format("invalid type: {}, expected {}", describe_value(found), expected);
}

}  // namespace zt::lib::detail
