/*
 * Checks the ASCII helpers at the edges of their ranges and with bytes above 0x7F, which must come
 * through unchanged or be rejected.
 */
#include <gtest/gtest.h>

#include "common/ascii.hpp"

namespace {
namespace ascii = zt::ascii;

TEST(ascii, lower_case_touches_ascii_capitals_only) {
    EXPECT_EQ(ascii::to_lower("Content-TYPE: Text/HTML"), "content-type: text/html");
    EXPECT_EQ(ascii::to_lower("\xC3\x89t\xC3\xA9 \xC4\xB0"), "\xC3\x89t\xC3\xA9 \xC4\xB0");  // UTF-8 bytes unchanged
    // The explicit length carries the text past its NUL, which must not end the conversion.
    EXPECT_EQ(ascii::to_lower(std::string("A\0B", 3)), std::string("a\0b", 3));
    EXPECT_EQ(ascii::to_lower('Z'), 'z');
    // '[' directly follows 'Z' in ASCII, so a range one too wide would change it.
    EXPECT_EQ(ascii::to_lower('['), '[');
    EXPECT_EQ(ascii::to_lower('\xC0'), '\xC0');
}

TEST(ascii, letters_and_digits_are_ascii_ones) {
    for (char c : {'a', 'z', 'A', 'Z'}) EXPECT_TRUE(ascii::is_alpha(c)) << c;
    // '@', '[', '`' and '{' are the direct neighbours of the two letter ranges.
    for (char c : {'0', '@', '[', '`', '{', '\xC0', '\xE9'}) EXPECT_FALSE(ascii::is_alpha(c)) << c;
    for (char c : {'0', '9'}) EXPECT_TRUE(ascii::is_digit(c)) << c;
    for (char c : {'a', '/', ':', '\xB2'}) EXPECT_FALSE(ascii::is_digit(c)) << c;
}

TEST(ascii, trims_the_set_it_is_given) {
    EXPECT_EQ(ascii::trim(" \tapplication/json \t", ascii::blanks), "application/json");
    // The set of blanks holds no line ends, so trimming at the back stops at once and only the
    // leading space goes.
    EXPECT_EQ(ascii::trim(" a b\r\n", ascii::blanks), "a b\r\n");
    EXPECT_EQ(ascii::trim("\v\f a b\r\n", ascii::white_space), "a b");
    EXPECT_EQ(ascii::trim("key = value \r", " \t\r"), "key = value");
    EXPECT_EQ(ascii::trim(" \t ", ascii::blanks), "");
    EXPECT_EQ(ascii::trim("", ascii::blanks), "");
    EXPECT_EQ(ascii::trim("\xC2\xA0x\xC2\xA0", ascii::white_space), "\xC2\xA0x\xC2\xA0");  // no Unicode spaces
}

TEST(ascii, hex_digits_of_either_case) {
    EXPECT_EQ(ascii::hex_value('0'), 0);
    EXPECT_EQ(ascii::hex_value('9'), 9);
    EXPECT_EQ(ascii::hex_value('a'), 10);
    EXPECT_EQ(ascii::hex_value('F'), 15);
    for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\xB9'}) EXPECT_EQ(ascii::hex_value(c), -1) << c;
}

// In "%%41" the first percent sign has no two hex digits after it and stays, then "%41" decodes to
// "A", giving "%A". A plus sign is not turned into a space.
TEST(ascii, percent_decoding_leaves_what_is_no_escape) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {{"a%2Fb%20c", "a/b c"}, {"%e2%82%ac", "\xE2\x82\xAC"}, {"100%", "100%"}, {"%zz%4", "%zz%4"},
                {"%%41", "%A"},       {"a+b", "a+b"},                  {"%4", "%4"},     {"", ""}};
    for (const auto& r : rows) EXPECT_EQ(ascii::percent_decode(r.in), r.out) << r.in;
    // A decoded NUL is an ordinary byte of the result, so the expected string needs its length.
    EXPECT_EQ(ascii::percent_decode("%00"), std::string("\0", 1));
}

}  // namespace
