#pragma once
//! Reading one named argument of a core command from the call's payload, with the texts the
//! interface shows for a missing or mistyped argument.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <fmt/format.h>
#include <tl/expected.hpp>

#include "common/json_reader.hpp"
#include "lib/router/command_router.hpp"

namespace zt::lib::detail {

/// Per-kind conversion of a member's value; the error is the reader's text.
template <typename T>
struct value_decoder;

template <>
struct value_decoder<std::string> {
    static auto decode(const nlohmann::json& v) -> tl::expected<std::string, std::string> {
        if (!v.is_string()) return tl::unexpected(json_reader::invalid_type_text(v, "a string"));
        return v.get<std::string>();
    }
};

template <>
struct value_decoder<bool> {
    static auto decode(const nlohmann::json& v) -> tl::expected<bool, std::string> {
        if (!v.is_boolean()) return tl::unexpected(json_reader::invalid_type_text(v, "a boolean"));
        return v.get<bool>();
    }
};

template <>
struct value_decoder<std::vector<std::string>> {
    static auto decode(const nlohmann::json& v) -> tl::expected<std::vector<std::string>, std::string> {
        if (!v.is_array()) return tl::unexpected(json_reader::invalid_type_text(v, "a sequence"));
        std::vector<std::string> out;
        for (const auto& item : v) {
            auto s = value_decoder<std::string>::decode(item);
            if (!s) return tl::unexpected(std::move(s.error()));
            out.push_back(std::move(*s));
        }
        return out;
    }
};

/// Looks `key` up in the call's payload and converts it; the error is the whole
/// "invalid args `{}` for command `{}`: {}" text.
template <typename T>
auto decode_arg(const command_call& call, std::string_view key) -> tl::expected<T, std::string> {
    auto wrap = [&](const std::string& why) {
        return tl::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", key, call.name, why));
    };
    if (call.raw_bytes)
        return wrap(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                call.name, key));
    const nlohmann::json* member = nullptr;
    if (call.payload.is_object()) {
        auto it = call.payload.find(key);
        if (it != call.payload.end()) member = &*it;
    }
    if (!member) return wrap(fmt::format("command {} missing required key {}", call.name, key));
    auto value = value_decoder<T>::decode(*member);
    if (!value) return wrap(value.error());
    return std::move(*value);
}

}  // namespace zt::lib::detail
