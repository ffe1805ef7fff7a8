/*
 * Turns a command's JSON payload into a typed record, accepting an object with named members or an
 * array read by position. Each decoder first finds a pointer to the one value and then checks its
 * type, so both forms pass the same checks. The pointers refer into the caller's payload, which
 * must stay alive during decoding.
 */
#include "plugins/zentrove/payload.hpp"

#include <fmt/format.h>

#include "common/json_reader.hpp"

namespace zt::plugins::zentrove {
namespace {

// Struct from a JSON array: read by position, one element expected.
auto single_element(const nlohmann::json& payload, std::string_view name) -> result<const nlohmann::json*> {
    // The emptiness check must come first, because the element at index 0 is taken below: `[]`
    // fails with length 0, and `["a","b"]` with length 2.
    if (payload.empty())
        return fail(fmt::format("invalid length 0, expected struct {} with 1 element", name), error_kind::parse);
    if (payload.size() > 1)
        return fail(fmt::format("invalid length {}, expected fewer elements in array", payload.size()), error_kind::parse);
    return &payload[0];
}

}  // namespace

auto decode_open_request(const nlohmann::json& payload) -> result<open_request> {
    const nlohmann::json* url = nullptr;
    if (payload.is_array()) {
        auto el = single_element(payload, "OpenRequest");
        if (!el) return fail(el.error());
        url = *el;
    } else if (payload.is_object()) {
        auto it = payload.find("url");
        if (it == payload.end()) return fail("missing field `url`", error_kind::parse);
        url = &*it;
    } else {
        return fail(json_reader::invalid_type(payload, "struct OpenRequest"));
    }
    if (!url->is_string()) return fail(json_reader::invalid_type(*url, "a string"));
    return open_request{url->get<std::string>()};
}

// Absent and null both mean no duration, so `{}` and `[null]` succeed, while `[]` fails on its
// length.
auto decode_hide_splash_request(const nlohmann::json& payload) -> result<hide_splash_request> {
    const nlohmann::json* fade = nullptr;
    if (payload.is_array()) {
        auto el = single_element(payload, "HideSplashRequest");
        if (!el) return fail(el.error());
        fade = *el;
    } else if (payload.is_object()) {
        auto it = payload.find("fadeDuration");
        if (it != payload.end()) fade = &*it;
    } else {
        return fail(json_reader::invalid_type(payload, "struct HideSplashRequest"));
    }
    if (!fade || fade->is_null()) return hide_splash_request{};
    if (!fade->is_number_integer() && !fade->is_number_unsigned()) return fail(json_reader::invalid_type(*fade, "u32"));
    // The integer reader looks its value up by member name, so a value from the array form is
    // wrapped in an object to get the same u32 reading.
    auto holder = nlohmann::json::object({{"fadeDuration", *fade}});
    auto v = json_reader::optional_int<std::uint32_t>(holder, "fadeDuration", "u32");
    if (!v) return fail(v.error());
    return hide_splash_request{*v};
}

}  // namespace zt::plugins::zentrove
