/*
 * Pins down the two directions of the mind map tools' JSON: decoding the arguments of a call into
 * typed requests, and encoding events for the editor. The decoding table gives each input the
 * exact error text expected, or a marker when it decodes. The encoding table compares whole
 * strings, so key order, spacing and escapes count as part of the format.
 */
#include <gtest/gtest.h>

#include "common/json_reader.hpp"
#include "mcp/common/mindmap/arguments.hpp"

namespace zt::mcp::mindmap {
namespace {

using json = nlohmann::json;

// Folds both outcomes into one string so that a table can hold them. The text has to be valid
// JSON: json::parse throws on anything else, before the decoder is reached.
template <typename R>
auto error_of(const char* text) -> std::string {
    auto r = decode_tool_arguments<R>(json::parse(text));
    return r ? std::string("<decoded>") : r.error();
}

// One row: record is the short name that decode_error maps to a request type, input the JSON
// arguments, and expected the full error text.
struct decode_case {
    const char* record;
    const char* input;
    const char* expected;  // "<decoded>" when it decodes
};

// A name that matches none of the four falls through to the generate request, so a misspelt row is
// decoded as the wrong type instead of being reported as unknown.
auto decode_error(const decode_case& c) -> std::string {
    std::string r = c.record;
    if (r == "edit") return error_of<edit_topic_request>(c.input);
    if (r == "child") return error_of<add_child_request>(c.input);
    if (r == "summary") return error_of<add_node_summary_request>(c.input);
    if (r == "arrow") return error_of<add_arrow_request>(c.input);
    return error_of<generate_mindmap_request>(c.input);
}

class decoding : public ::testing::TestWithParam<decode_case> {};

TEST_P(decoding, reports_the_first_problem) { EXPECT_EQ(decode_error(GetParam()), GetParam().expected); }

// Several rows have more than one problem and so fix which is reported. With "text":5 and
// "end":"x" it is end, because nlohmann::json keeps object keys sorted and end comes before text.
// A wrong type wins over a missing field: "start":true is reported although parent is absent.
// Unknown keys are ignored, so nodeId counts as a missing node_id. The i8 rows take both limits,
// 127 and -128, refuse 128 and -129, and refuse 1.0 although it is whole.
INSTANTIATE_TEST_SUITE_P(
    records, decoding,
    ::testing::Values(
        decode_case{"edit", R"({})", "missing field `node_id`"},
        decode_case{"edit", R"({"nodeId":"1","topic":"t"})", "missing field `node_id`"},
        decode_case{"edit", R"({"node_id":"1","topic":"t","extra":[1,{}]})", "<decoded>"},
        decode_case{"edit", R"({"node_id":5,"topic":"t"})", "invalid type: integer `5`, expected a string"},
        decode_case{"edit", R"({"node_id":null,"topic":"t"})", "invalid type: null, expected a string"},
        decode_case{"edit", R"({"node_id":"","topic":""})", "<decoded>"},
        decode_case{"child", R"({"topic":"t"})", "missing field `parent_id`"},
        decode_case{"summary", R"({"text":"s","parent":"p","start":127,"end":-128})", "<decoded>"},
        decode_case{"summary", R"({"text":"s","parent":"p","start":128,"end":0})",
                    "invalid value: integer `128`, expected i8"},
        decode_case{"summary", R"({"text":"s","parent":"p","start":-129,"end":0})",
                    "invalid value: integer `-129`, expected i8"},
        decode_case{"summary", R"({"text":"s","parent":"p","start":1.0,"end":0})",
                    "invalid type: floating point `1.0`, expected i8"},
        decode_case{"summary", R"({"text":"s","parent":"p","start":"2","end":0})",
                    "invalid type: string \"2\", expected i8"},
        decode_case{"summary", R"({"text":5,"parent":"p","start":0,"end":"x"})",
                    "invalid type: string \"x\", expected i8"},
        decode_case{"summary", R"({"text":"s","start":true,"end":0})", "invalid type: boolean `true`, expected i8"},
        decode_case{"arrow", R"({"label":"l","from":"a","to":"b","bidirectional":1})",
                    "invalid type: integer `1`, expected a boolean"},
        decode_case{"arrow", R"({"label":"l","from":"a","to":"b","bidirectional":"true"})",
                    "invalid type: string \"true\", expected a boolean"},
        decode_case{"arrow", R"({"label":"l","from":"a","to":"b"})", "missing field `bidirectional`"},
        decode_case{"arrow", R"({"label":"l","from":[],"to":{},"bidirectional":false})",
                    "invalid type: sequence, expected a string"},
        decode_case{"generate", R"({"mindmap_data":{"nodeData":{}}})", "invalid type: map, expected a string"},
        decode_case{"generate", R"({"mindmap_data":"a\"b\\c\n"})", "<decoded>"},
        decode_case{"generate", R"({"mindmap_data":7})", "invalid type: integer `7`, expected a string"}));

// Values that are easily mistaken for absent ones, an empty text and a zero end, must arrive as
// given, and an unknown key holding null must not disturb them.
TEST(decoding, keeps_values_unchanged) {
    auto r = decode_tool_arguments<add_node_summary_request>(
        json::parse(R"({"text":"","parent":"2-1","start":-1,"end":0,"zzz":null})"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "");
    EXPECT_EQ(r->parent, "2-1");
    EXPECT_EQ(r->start, -1);
    EXPECT_EQ(r->end, 0);
}

// The input is a, a quote, b, a backslash and a line feed; the last three special characters come
// back as escapes, which keeps an error message on one line.
TEST(describing, quotes_strings_with_escapes) {
    EXPECT_EQ(zt::json_reader::describe(json("a\"b\\\n")), "string \"a\\\"b\\\\\\n\"");
    EXPECT_EQ(zt::json_reader::describe(json(false)), "boolean `false`");
    EXPECT_EQ(zt::json_reader::describe(json(2.5)), "floating point `2.5`");
}

struct encode_case {
    mindmap_event event;
    const char* expected;
};

class encoding : public ::testing::TestWithParam<encode_case> {};

TEST_P(encoding, writes_compact_text_in_wire_order) { EXPECT_EQ(encode_mindmap_event(GetParam().event), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    variants, encoding,
    ::testing::Values(
        encode_case{event::get_all_nodes{}, R"({"event":"getAllNodes","data":{}})"},
        encode_case{event::new_mindmap{}, R"({"event":"newMindmap","data":{}})"},
        encode_case{event::generate_mindmap{"{\"x\":1}"}, R"({"event":"generateMindmap","data":{"mindmapData":"{\"x\":1}"}})"},
        encode_case{event::add_child{"1", "a\"b\\c\nd"}, R"({"event":"addChild","data":{"parentId":"1","topic":"a\"b\\c\nd"}})"},
        encode_case{event::edit_topic{"1-1", "\xc3\xa9t\xc3\xa9"}, "{\"event\":\"editTopic\",\"data\":{\"nodeId\":\"1-1\",\"topic\":\"\xc3\xa9t\xc3\xa9\"}}"},
        encode_case{event::create_summary{"s", "p", -1, 0},
                    R"({"event":"createSummary","data":{"text":"s","parent":"p","start":-1,"end":0}})"},
        encode_case{event::create_arrow{"l", "a", "b", false},
                    R"({"event":"createArrow","data":{"label":"l","from":"a","to":"b","bidirectional":false}})"}));

// event, data, requestId is not alphabetical, so the returned value has to keep the order of
// insertion; a type that sorts its keys would put data first.
TEST(encoding, adds_the_request_id_last) {
    auto j = mindmap_event_json(event::get_all_nodes{}, "abc-1");
    EXPECT_EQ(j.dump(), R"({"event":"getAllNodes","data":{},"requestId":"abc-1"})");
}

// Compares the value after parsing, not the text, so it holds however a character is escaped. The
// \x01 matters because JSON forbids raw control characters inside strings: written unescaped, it
// would make the parse throw.
TEST(encoding, round_trips_awkward_text) {
    const std::string topic = "quote \" back \\ line\n tab\t \x01";
    auto parsed = json::parse(encode_mindmap_event(event::edit_topic{"1", topic}));
    EXPECT_EQ(parsed["data"]["topic"], topic);
}

}  // namespace
}  // namespace zt::mcp::mindmap
