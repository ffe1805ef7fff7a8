/*
 * Checks that a random token has two lower-case hex digits per byte and that repeated draws
 * differ.
 */
#include "common/random_token.hpp"

#include <set>

#include <gtest/gtest.h>

namespace {

TEST(random_hex_token, holds_two_lower_case_hex_digits_per_byte) {
    for (std::size_t bytes : {1u, 16u, 32u}) {
        auto token = zt::random_hex_token(bytes);
        ASSERT_TRUE(token.has_value());
        EXPECT_EQ(token->size(), bytes * 2);
        EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
    }
}

TEST(random_hex_token, differs_from_draw_to_draw) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) seen.insert(zt::random_hex_token(16).value());
    // The set drops duplicates, so 64 entries mean that no two draws were equal.
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
