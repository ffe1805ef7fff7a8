/*
 * Reads typed values out of a call's JSON arguments and turns a missing key or a wrong type into
 * an error that names both key and command. The readers look keys up through `find` and report
 * through `error`. Required readers refuse a null, while optional ones treat it like a missing
 * key. File bytes can also be moved out with `take_bytes`, and base directories are resolved from
 * their number through a table.
 */
#include "shell/services/args.hpp"

#include <fmt/format.h>

#include "common/json_reader.hpp"

#include "shell/access/access.hpp"

namespace zt::shell::services {

auto invalid_args(std::string_view key, std::string_view command, std::string_view reason) -> std::string {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

namespace {
using json_reader::invalid_type_text;
}  // namespace

// Arguments that are not an object hold no keys, so required readers then report a missing key and
// optional ones come back empty. The pointer refers into the arguments and is good only while they
// stay unchanged.
auto args_reader::find(std::string_view key) const -> const nlohmann::json* {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
}

auto args_reader::error(std::string_view key, std::string_view reason) const -> tl::unexpected<zt::error> {
    // For a nested object the parent takes the key's place and the key moves into the reason:
    // parent "options", key "mode" and command "open" give "invalid args `options` for command
    // `open`: `mode`: ...".
    if (!parent_.empty())
        return fail(invalid_args(parent_, command_, fmt::format("`{}`: {}", key, reason)), error_kind::invalid_argument);
    return fail(invalid_args(key, command_, reason), error_kind::invalid_argument);
}

auto args_reader::string(std::string_view key) const -> result<std::string> {
    const auto* v = find(key);
    if (!v) return error(key, fmt::format("command {} missing required key {}", command_, key));
    if (!v->is_string()) return error(key, invalid_type_text(*v, "a string"));
    return v->get<std::string>();
}

auto args_reader::optional_string(std::string_view key) const -> result<std::optional<std::string>> {
    const auto* v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return error(key, invalid_type_text(*v, "a string"));
    return std::optional<std::string>(v->get<std::string>());
}

auto args_reader::boolean(std::string_view key) const -> result<bool> {
    const auto* v = find(key);
    if (!v) return error(key, fmt::format("command {} missing required key {}", command_, key));
    if (!v->is_boolean()) return error(key, invalid_type_text(*v, "a boolean"));
    return v->get<bool>();
}

auto args_reader::optional_boolean(std::string_view key) const -> result<std::optional<bool>> {
    const auto* v = find(key);
    if (!v || v->is_null()) return std::optional<bool>{};
    if (!v->is_boolean()) return error(key, invalid_type_text(*v, "a boolean"));
    return std::optional<bool>(v->get<bool>());
}

auto args_reader::integer(std::string_view key) const -> result<int64_t> {
    const auto* v = find(key);
    if (!v) return error(key, fmt::format("command {} missing required key {}", command_, key));
    auto r = optional_integer(key);
    if (!r) return fail(r.error());
    // The key exists, so an empty optional here can only mean null, which a required integer
    // refuses.
    if (!*r) return error(key, invalid_type_text(*v, "an integer"));
    return **r;
}

auto args_reader::optional_integer(std::string_view key) const -> result<std::optional<int64_t>> {
    const auto* v = find(key);
    if (!v || v->is_null()) return std::optional<int64_t>{};
    // Unsigned values come first because the library's `is_number_integer` is true for them as
    // well. Without the range check 9223372036854775808 would turn negative in the cast. Numbers
    // stored as floating point, even 1.0, fall through to the error.
    if (v->is_number_unsigned()) {
        if (v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return error(key, invalid_type_text(*v, "an integer"));
        return std::optional<int64_t>(static_cast<int64_t>(v->get<uint64_t>()));
    }
    if (v->is_number_integer()) return std::optional<int64_t>(v->get<int64_t>());
    return error(key, invalid_type_text(*v, "an integer"));
}

auto args_reader::optional_object(std::string_view key) const -> result<nlohmann::json> {
    const auto* v = find(key);
    if (!v || v->is_null()) return nlohmann::json::object();
    if (!v->is_object()) return error(key, invalid_type_text(*v, "a map"));
    return *v;
}

auto args_reader::strings(std::string_view key) const -> result<std::vector<std::string>> {
    const auto* v = find(key);
    if (!v) return error(key, fmt::format("command {} missing required key {}", command_, key));
    if (!v->is_array()) return error(key, invalid_type_text(*v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v->size());
    // One element of another type fails the whole list; an empty array gives an empty vector.
    for (const auto& e : *v) {
        if (!e.is_string()) return error(key, invalid_type_text(e, "a string"));
        out.push_back(e.get<std::string>());
    }
    return out;
}

auto args_reader::bytes(std::string_view key) const -> result<std::string> {
    const auto* v = find(key);
    if (!v) return error(key, fmt::format("command {} missing required key {}", command_, key));
    // The page's channel hands raw bytes over as they came; JSON callers send a list of numbers.
    if (v->is_binary()) {
        const auto& b = v->get_binary();
        return std::string(b.begin(), b.end());
    }
    if (!v->is_array()) return error(key, invalid_type_text(*v, "a sequence of bytes"));
    std::string out;
    out.reserve(v->size());
    for (const auto& e : *v) {
        // A number built from a signed C++ integer is not stored as unsigned, so non-negative
        // signed values are accepted too. -1 and 1.5 fail here as a wrong type, while 256 passes
        // and is refused by the range check below.
        if (!e.is_number_unsigned() && !(e.is_number_integer() && e.get<int64_t>() >= 0))
            return error(key, invalid_type_text(e, "u8"));
        const auto n = e.get<uint64_t>();
        if (n > 255) return error(key, fmt::format("invalid value: integer `{}`, expected u8", n));
        out.push_back(static_cast<char>(static_cast<unsigned char>(n)));
    }
    return out;
}

// Takes the bytes out of `args` without copying when they are binary, so that argument can be read
// only once. A list of numbers, a missing key or a wrong type goes through `args_reader::bytes`,
// which gives the same errors as elsewhere.
auto take_bytes(nlohmann::json& args, const std::string& command, std::string_view key)
    -> result<std::vector<std::uint8_t>> {
    if (args.is_object()) {
        auto it = args.find(key);
        if (it != args.end() && it->is_binary()) {
            // The library's binary type derives from the byte vector, and the cast to that base
            // lets its buffer be moved. The argument then becomes null, so a second read reports a
            // wrong type instead of passing off an emptied buffer as the data.
            std::vector<std::uint8_t> out = std::move(static_cast<std::vector<std::uint8_t>&>(it->get_binary()));
            *it = nullptr;
            return out;
        }
    }
    auto listed = args_reader(args, command).bytes(key);
    if (!listed) return fail(listed.error());
    // Converting each char back to an unsigned byte restores its value, so 200 stays 200 even
    // where char is signed.
    return std::vector<std::uint8_t>(listed->begin(), listed->end());
}

// Returns a pointer into the table itself, or null for a number it does not list.
auto find_base_directory(int64_t number) -> const base_directory* {
    for (const auto& d : base_directories)
        if (d.number == number) return &d;
    return nullptr;
}

auto resolve_base_directory_number(int64_t number) -> result<std::string> {
    const auto* d = find_base_directory(number);
    if (!d) return fail(fmt::format("unknown base directory {}", number), error_kind::invalid_argument);
    // An unlisted number fails above as an invalid argument; a listed one can still fail here, and
    // that error is passed on as it is.
    auto folder = resolve_base_directory(d->variable);
    if (!folder) return fail(folder.error());
    return folder->string();
}

}  // namespace zt::shell::services
