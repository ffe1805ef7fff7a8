#pragma once
//! The edge-to-edge plugin's desktop answers: no on-screen keyboard, no insets, nothing to switch.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zt::plugins::edge_to_edge {

/// The desktop answer of one of the six commands, or none for any other name (exact match).
[[nodiscard]] auto desktop_answer(std::string_view command) -> std::optional<nlohmann::ordered_json>;

}  // namespace zt::plugins::edge_to_edge
