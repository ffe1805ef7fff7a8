#pragma once
//! The members of a JSON object as spans of its text, so a value can be handed on as it was written
//! instead of being parsed and written again.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zt {

/// One member: its name, decoded, and its value's own text.
using json_member = std::pair<std::string, std::string_view>;

/// The members of `text`, one JSON object with white space around it, in their order. None when
/// the text is no object. Only the structure is checked (strings, brackets, commas and colons);
/// a value's text is handed on unread.
[[nodiscard]] auto object_members(std::string_view text) -> std::optional<std::vector<json_member>>;

/// The text of the last member named `name` (a repeated name counts as JSON readers take it).
[[nodiscard]] auto member_text(const std::vector<json_member>& members, std::string_view name)
    -> std::optional<std::string_view>;

}  // namespace zt
