#include "common/json_members.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace zt {

namespace {

// The characters that end a run of plain ones inside a string: the quote, the escape, controls.
constexpr auto string_stops = [] {
    std::array<bool, 256> stop{};
    for (int c = 0; c < 0x20; ++c) stop[c] = true;
    stop['"'] = true;
    stop['\\'] = true;
    return stop;
}();
constexpr const bool* string_stop = string_stops.data();

struct cursor {
    std::string_view text;
    std::size_t at = 0;

    void skip_space() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    }
    [[nodiscard]] auto next_is(char c) -> bool {
        skip_space();
        return at < text.size() && text[at] == c;
    }
    // A string token, quotes included; its escapes are left as written. The plain characters
    // between the special ones are passed with one table look-up each: strings are most of a tree.
    auto string() -> bool {
        if (at >= text.size() || text[at] != '"') return false;
        const auto* data = reinterpret_cast<const unsigned char*>(text.data());
        const auto size = text.size();
        for (++at; at < size; ++at) {
            while (at < size && !string_stop[data[at]]) ++at;
            if (at >= size) return false;
            const auto c = data[at];
            if (c == '"') {
                ++at;
                return true;
            }
            if (c < 0x20) return false;
            ++at;  // past the escaped character
        }
        return false;
    }
    // A number or a literal: the characters they may hold; their reader checks the rest.
    auto scalar() -> bool {
        const auto from = at;
        while (at < text.size()) {
            const char c = text[at];
            const bool part = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' || c == '.' ||
                              c == 'E';
            if (!part) break;
            ++at;
        }
        return at > from;
    }
    // One value of any kind; nesting is counted, not recursed into.
    auto value() -> bool {
        std::vector<char> open;
        for (;;) {
            skip_space();
            if (at >= text.size()) return false;
            const char c = text[at];
            if (c == '{' || c == '[') {
                open.push_back(c == '{' ? '}' : ']');
                ++at;
                if (next_is(open.back())) {
                    ++at;
                    open.pop_back();
                } else {
                    if (open.back() == '}' && !member_name()) return false;
                    continue;
                }
            } else if (!(c == '"' ? string() : scalar())) {
                return false;
            }
            // After a value: the next of its list, or the end of one or more lists.
            for (;;) {
                if (open.empty()) return true;
                skip_space();
                if (at >= text.size()) return false;
                if (text[at] == ',') {
                    ++at;
                    if (open.back() == '}' && !member_name()) return false;
                    break;
                }
                if (text[at] != open.back()) return false;
                ++at;
                open.pop_back();
            }
        }
    }
    // A member's name and its colon.
    auto member_name() -> bool {
        skip_space();
        if (!string()) return false;
        if (!next_is(':')) return false;
        ++at;
        return true;
    }
};

}  // namespace

auto object_members(std::string_view text) -> std::optional<std::vector<json_member>> {
    cursor c{text};
    if (!c.next_is('{')) return std::nullopt;
    ++c.at;
    std::vector<json_member> members;
    if (c.next_is('}')) {
        ++c.at;
    } else {
        for (;;) {
            c.skip_space();
            const auto name_from = c.at;
            if (!c.member_name()) return std::nullopt;
            const auto name_text = text.substr(name_from, text.find_last_of(':', c.at - 1) - name_from);
            auto name = nlohmann::json::parse(name_text, nullptr, false);
            if (!name.is_string()) return std::nullopt;
            c.skip_space();
            const auto value_from = c.at;
            if (!c.value()) return std::nullopt;
            members.emplace_back(name.get<std::string>(), text.substr(value_from, c.at - value_from));
            if (c.next_is(',')) {
                ++c.at;
                continue;
            }
            if (!c.next_is('}')) return std::nullopt;
            ++c.at;
            break;
        }
    }
    c.skip_space();
    if (c.at != text.size()) return std::nullopt;
    return members;
}

auto member_text(const std::vector<json_member>& members, std::string_view name) -> std::optional<std::string_view> {
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->first == name) return it->second;
    return std::nullopt;
}

}  // namespace zt
