#include "lib/router/arg_decoding.hpp"

#include <cmath>

#include <fmt/format.h>

namespace zt::lib::detail {
namespace {

// A string as the reader quotes it in its messages: between double quotes, with escapes.
auto debug_quoted(const std::string& s) -> std::string {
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

// A float the way the reader prints it: plain decimal digits, always with a decimal point.
auto float_text(double d) -> std::string {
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
        int point = int_len + exp;
        std::string out;
        if (point <= 0) out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        else if (point >= static_cast<int>(digits.size()))
            out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
        else out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
        s = (neg ? "-" : "") + out;
    }
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

}  // namespace

auto describe_value(const nlohmann::json& v) -> std::string {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", float_text(v.get<double>()));
        case nlohmann::json::value_t::string: return "string " + debug_quoted(v.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        case nlohmann::json::value_t::binary: return "byte array";
        case nlohmann::json::value_t::discarded: break;
    }
    return "unit value";
}

auto invalid_type(const nlohmann::json& found, std::string_view expected) -> std::string {
    return fmt::format("invalid type: {}, expected {}", describe_value(found), expected);
}

}  // namespace zt::lib::detail
