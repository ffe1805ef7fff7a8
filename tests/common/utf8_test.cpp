#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utf8.hpp"

namespace {
namespace utf8 = zt::utf8;

// Bytes that are no well-formed UTF-8, each of them alone: every function must agree on them.
const std::vector<std::string> malformed = {
    "\x80",              // a continuation byte alone
    "\xC0\xAF",          // overlong "/"
    "\xC1\xBF",          // overlong, two bytes
    "\xE0\x80\xAF",      // overlong, three bytes
    "\xF0\x80\x80\xAF",  // overlong, four bytes
    "\xED\xA0\x80",      // a surrogate
    "\xF4\x90\x80\x80",  // above U+10FFFF
    "\xF5\x80\x80\x80",  // a byte that leads nothing
    "\xE2\x82",          // cut short
    "\xFF",
};

TEST(utf8, validity_refuses_every_malformed_form) {
    for (std::string ok : {"", "ascii", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
                           "\xED\x9F\xBF", "\xEF\xBF\xBD"})
        EXPECT_TRUE(utf8::is_valid(ok)) << ok;
    for (const auto& bad : malformed) {
        EXPECT_FALSE(utf8::is_valid(bad)) << bad;
        EXPECT_FALSE(utf8::is_valid("a" + bad + "b")) << bad;
    }
}

TEST(utf8, replacement_takes_one_byte_at_a_time) {
    EXPECT_EQ(utf8::replace_invalid("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(utf8::replace_invalid("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8::replace_invalid("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf8::replace_invalid("\xE2\x82" "x"), "\xEF\xBF\xBD\xEF\xBF\xBD" "x");
    for (const auto& bad : malformed) {
        const auto out = utf8::replace_invalid(bad);
        EXPECT_TRUE(utf8::is_valid(out)) << bad;
        EXPECT_EQ(out.size(), bad.size() * 3) << bad;
    }
}

TEST(utf8, code_points_step_over_bad_bytes) {
    const std::string text = "a\xC3\xA9\xFF\xF0\x9F\x98\x80";
    std::vector<char32_t> got;
    for (std::size_t pos = 0; pos < text.size();) got.push_back(utf8::next_code_point(text, pos));
    EXPECT_EQ(got, (std::vector<char32_t>{U'a', 0xE9, 0xFFFD, 0x1F600}));
}

TEST(utf8, trimming_stops_at_bytes_that_are_no_characters) {
    // A stray byte or an overlong form whose value would be white space is no white space.
    EXPECT_EQ(utf8::trim_white_space("x\x85"), "x\x85");
    EXPECT_EQ(utf8::trim_white_space("\xA0x"), "\xA0x");
    EXPECT_EQ(utf8::trim_white_space("\xC0\xA0x\xC0\xA0"), "\xC0\xA0x\xC0\xA0");
    EXPECT_EQ(utf8::trim_white_space("\xC2\x85 x \xE3\x80\x80"), "x");
    EXPECT_EQ(utf8::trim_white_space(" \xE2\x80 "), "\xE2\x80");
}

TEST(utf8, counts_and_cuts_whole_characters) {
    const std::string text = "\xC3\xA9" "ab\xFF" "c\xE2\x82\xAC";  // é a b <FF> c €
    EXPECT_EQ(utf8::length(text), 6u);
    EXPECT_EQ(utf8::head(text, 1), "\xC3\xA9");
    EXPECT_EQ(utf8::head(text, 4), "\xC3\xA9" "ab\xFF");
    EXPECT_EQ(utf8::head(text, 9), text);
    EXPECT_EQ(utf8::tail(text, 1), "\xE2\x82\xAC");
    EXPECT_EQ(utf8::tail(text, 3), "\xFF" "c\xE2\x82\xAC");
    EXPECT_EQ(utf8::tail(text, 9), text);
    EXPECT_EQ(utf8::tail(text, 0), "");
    EXPECT_EQ(utf8::length("\xC0\xAF"), 2u);  // an overlong form is two stray bytes
}

TEST(utf8, byte_order_mark) {
    EXPECT_EQ(utf8::strip_bom("\xEF\xBB\xBFx"), "x");
    EXPECT_EQ(utf8::strip_bom("x\xEF\xBB\xBF"), "x\xEF\xBB\xBF");
    EXPECT_EQ(utf8::strip_bom("\xEF\xBB"), "\xEF\xBB");
}

}  // namespace
