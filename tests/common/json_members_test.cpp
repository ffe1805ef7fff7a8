/*
 * Checks a reader that splits the text of a JSON object into its top-level members, leaving each
 * value as raw text, and a lookup by name over the result.
 */
#include <gtest/gtest.h>

#include "common/json_members.hpp"

namespace zt {
namespace {

using members = std::vector<std::pair<std::string, std::string>>;

// Copies the members into strings that can be compared. A refused text gives nullopt, which
// differs from the empty list that "{}" gives.
auto read(std::string_view text) -> std::optional<members> {
    auto found = object_members(text);
    if (!found) return std::nullopt;
    members out;
    for (const auto& [name, value] : *found) out.emplace_back(name, std::string(value));
    return out;
}

TEST(object_members, gives_each_value_as_written) {
    struct row {
        const char* text;
        members expected;
    };
    for (const auto& r : {
             row{"{}", {}},
             row{" { } ", {}},
             row{R"({"a":1})", {{"a", "1"}}},
             row{R"( {"a" : -1.5e+3 , "b":true,"c":null} )", {{"a", "-1.5e+3"}, {"b", "true"}, {"c", "null"}}},
             row{R"({"s":"x\"}{,y","t":"\u00e9 \\"})", {{"s", R"("x\"}{,y")"}, {"t", R"("\u00e9 \\")"}}},
             row{R"({"n":[1,{"c":"}"},[[]],{}],"m":{"k":[ ]}})", {{"n", R"([1,{"c":"}"},[[]],{}])"}, {"m", R"({"k":[ ]})"}}},
             row{R"({"\u0061":"é😀"})", {{"a", R"("é😀")"}}},
             row{R"({"a":1,"a":2})", {{"a", "1"}, {"a", "2"}}},
             row{R"({"p":"a run of plain text\\\"\/ then more","q":"\\"})",
                 {{"p", R"("a run of plain text\\\"\/ then more")"}, {"q", R"("\\")"}}},
         }) {
        EXPECT_EQ(read(r.text), r.expected) << r.text;
    }
}

TEST(object_members, refuses_a_text_that_is_no_object) {
    // One error anywhere refuses the whole text, even after complete members, as in {"a":1}x.
    for (const char* text : {"", " ", "[]", "\"x\"", "{", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{\"a\":1}x",
                             "{\"a\":[1,}", "{\"a\":\"x}", "{\"a\":[1}", "{\"a\":{\"b\"}}", "{\"a\":{\"b\":1]}",
                             "{1:2}", "{\"a\":\"\x01\"}", "{\"a\":\"plain\nplain\"}", "{\"a\":\"x\\", "{\"a\":\"x\\\"}",
                             R"({"event":"forged",{"event":"e","payload":1}})"}) {
        EXPECT_EQ(read(text), std::nullopt) << text;
    }
}

TEST(object_members, the_last_of_a_repeated_name_counts) {
    const auto found = object_members(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(found);
    // The list holds both entries for "a", in order; the lookup takes the later one, 3.
    EXPECT_EQ(member_text(*found, "a"), "3");
    EXPECT_EQ(member_text(*found, "b"), "2");
    EXPECT_EQ(member_text(*found, "c"), std::nullopt);
}

}  // namespace
}  // namespace zt
