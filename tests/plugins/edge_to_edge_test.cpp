/*
 * Pins the exact JSON text, key order and "0.0" included, that desktop_answer gives for known
 * commands.
 */
#include "plugins/edge-to-edge/edge_to_edge.hpp"

#include <gtest/gtest.h>

using zt::plugins::edge_to_edge::desktop_answer;

TEST(EdgeToEdge, DesktopAnswersAsWritten) {
    EXPECT_EQ(desktop_answer("get_safe_area_insets")->dump(), R"({"top":0.0,"right":0.0,"bottom":0.0,"left":0.0})");
    EXPECT_EQ(desktop_answer("get_keyboard_info")->dump(), R"({"keyboardHeight":0.0,"isVisible":false})");
    for (auto c : {"enable", "disable", "show_keyboard", "hide_keyboard"}) EXPECT_EQ(desktop_answer(c)->dump(), "null") << c;
    // Names must match exactly: another case, a trailing space or a mere prefix yields no answer.
    for (auto c : {"Enable", "enable ", "get_keyboard", ""}) EXPECT_FALSE(desktop_answer(c)) << c;
}
