/*
 * Matches the command name against fixed strings and builds a constant JSON value, holding no
 * state between calls.
 */
#include "plugins/edge-to-edge/edge_to_edge.hpp"

namespace zt::plugins::edge_to_edge {

auto desktop_answer(std::string_view command) -> std::optional<nlohmann::ordered_json> {
    using oj = nlohmann::ordered_json;
    if (command == "get_safe_area_insets") {
        oj insets;
        insets["top"] = 0.0;
        insets["right"] = 0.0;
        insets["bottom"] = 0.0;
        insets["left"] = 0.0;
        return insets;
    }
    if (command == "get_keyboard_info") {
        oj info;
        info["keyboardHeight"] = 0.0;
        info["isVisible"] = false;
        return info;
    }
    // A JSON null is still an answer; only the empty optional below tells the caller that the name
    // is unknown.
    if (command == "enable" || command == "disable" || command == "show_keyboard" || command == "hide_keyboard")
        return oj(nullptr);
    return std::nullopt;
}

}  // namespace zt::plugins::edge_to_edge
