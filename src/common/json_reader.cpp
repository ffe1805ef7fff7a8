/*
 * Parses JSON with nlohmann and words the errors the way a strict reader does. While parsing, a
 * callback tracks the keys of each open object, because the finished value holds one entry per key
 * and no longer shows repeats. parse only records the repeats; parse_object turns them, or a top
 * level that is no object, into an error. Type errors are built up from describe through
 * invalid_type_text to invalid_type.
 */
#include "common/json_reader.hpp"

#include <cmath>
#include <vector>

#include "common/log.hpp"

namespace zt::json_reader {
namespace {

// A float the way the reader prints it: plain decimal digits, always with a decimal point.
auto float_text(double d) -> std::string {
    // NaN and the infinities leave here, since the code below expects digits and would append a
    // point to them.
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    std::string s = fmt::format("{}", d);  // shortest round-trip digits
    auto e = s.find_first_of("eE");
    if (e != std::string::npos) {
        // Expand the exponent: the reader never prints scientific notation.
        int exp = std::stoi(s.substr(e + 1));
        std::string mant = s.substr(0, e);
        bool neg = !mant.empty() && mant[0] == '-';
        if (neg) mant.erase(0, 1);
        auto dot = mant.find('.');
        std::string digits = mant;
        int int_len = static_cast<int>(mant.size());
        if (dot != std::string::npos) {
            digits.erase(dot, 1);
            int_len = static_cast<int>(dot);
        }
        // The place of the decimal point, counted from the start of digits. For 1.5e-07 the digits
        // are "15", int_len is 1 and point is -6, so six zeros follow "0." and the text is
        // 0.00000015. For 1e+16 point is 17, so sixteen zeros are added after the "1".
        int point = int_len + exp;
        std::string out;
        if (point <= 0) out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        else if (point >= static_cast<int>(digits.size()))
            out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
        else out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
        s = (neg ? "-" : "") + out;
    }
    // Whole numbers have no point yet, either from fmt or from the expansion above: 5 becomes 5.0,
    // which tells it from an integer in the message.
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

}  // namespace


// The two integer kinds are read at their own type, so an unsigned value above the signed 64-bit
// maximum prints unchanged. A discarded value leaves the switch and gets the text after it.
auto describe(const nlohmann::json& v) -> std::string {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", float_text(v.get<double>()));
        case nlohmann::json::value_t::string: return "string " + log::quoted(v.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        case nlohmann::json::value_t::binary: return "byte array";
        case nlohmann::json::value_t::discarded: break;
    }
    return "unit value";
}

auto invalid_type_text(const nlohmann::json& found, std::string_view expected) -> std::string {
    return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

// Gives the bare error rather than a failed result, so that a caller can pass it to fail for its
// own result type, as parse_object does.
auto invalid_type(const nlohmann::json& found, std::string_view expected) -> error {
    return fail(invalid_type_text(found, expected), error_kind::parse).value();
}

auto parse(std::string_view bytes) -> result<object_doc> {
    // The reader we model accepts no byte-order mark; nlohmann would skip it silently.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return fail("expected value at line 1 column 1", error_kind::parse);
    object_doc doc;
    // Keys seen per open object; only the outermost object's repeats are reported.
    std::vector<std::set<std::string>> open;
    // Keys of the outermost object arrive at depth 1. In {"a":1,"a":2} the second insert fails and
    // "a" is recorded; in {"a":{"b":1,"b":2}} the repeated "b" comes at depth 2 and is passed
    // over. Each object has its own set, so the same key in two sibling objects is no repeat.
    auto cb = [&](int depth, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
        using e = nlohmann::json::parse_event_t;
        if (ev == e::object_start) open.emplace_back();
        else if (ev == e::object_end && !open.empty()) open.pop_back();
        else if (ev == e::key && !open.empty()) {
            auto key = parsed.get<std::string>();
            if (!open.back().insert(key).second && depth == 1) doc.repeated.insert(key);
        }
        // Returning false would make nlohmann drop the element from the result.
        return true;
    };
    try {
        doc.value = nlohmann::json::parse(bytes.begin(), bytes.end(), cb, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    } catch (const nlohmann::json::parse_error& e) {
        std::string what = e.what();
        // The library's messages begin with a bracketed exception id; the text is cut after the
        // first "] " so that only the description remains.
        if (auto p = what.find("] "); p != std::string::npos) what.erase(0, p + 2);
        return fail(what, error_kind::parse);
    }
    return doc;
}

auto parse_object(std::string_view bytes) -> result<nlohmann::json> {
    auto doc = parse(bytes);
    if (!doc) return fail(doc.error());
    if (!doc->value.is_object()) return fail(invalid_type(doc->value, "a map"));
    // The set is sorted, so with several repeated keys the one named is the first in byte order,
    // not the first in the text.
    if (!doc->repeated.empty()) return fail(fmt::format("duplicate field `{}`", *doc->repeated.begin()), error_kind::parse);
    return std::move(doc->value);
}

}  // namespace zt::json_reader
