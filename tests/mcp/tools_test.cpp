/*
 * Pins the published text of the mind map tools: the tool list, input schemas, server description
 * and response frames. One path sends a tools/list request through a real server and session and
 * compares the framed answer with a stored file. The other tests call the catalogue, schema and
 * framing functions directly. Whole strings, byte counts and key order are compared, so a change
 * of wording or member order fails here even when the JSON means the same.
 */
#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "mcp/common/mindmap/server.hpp"
#include "mcp/common/mindmap/tools.hpp"
#include "run_coroutine.hpp"

namespace zt::mcp::mindmap {
namespace {

using ojson = nlohmann::ordered_json;

// Binary mode leaves line ends as stored, so a comparison covers the exact bytes. A file that
// cannot be opened gives an empty string, and the comparison then fails instead of throwing.
auto read_data(const std::string& name) -> std::string {
    std::ifstream in(std::string(ZT_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Recording the version on the session takes the place of an initialize exchange. The request and
// the frame both use id 2, so the stored answer must carry that id too.
auto list_tools_text(const char* version) -> std::string {
    auto server = std::make_shared<mindmap_server>(std::make_shared<recording_app>());
    auto session = std::make_shared<protocol::session_state>(false);
    session->record_initialize({{"protocolVersion", version}});
    protocol::rpc_message m{protocol::rpc_message::kind::request, 2, "tools/list", nlohmann::json::object()};
    auto outcome = test::run_coroutine(server->handle_request(m, {nullptr, session, {}}));
    return protocol::dump_compact(protocol::frame_response(2, outcome));
}

TEST(catalogue, tools_list_is_byte_for_byte_the_published_one) {
    EXPECT_EQ(list_tools_text("2025-06-18"), read_data("tools_list_response.json"));
    // Two listings give identical bytes.
    EXPECT_EQ(list_tools_text("2025-03-26"), list_tools_text("2025-11-25"));
}

TEST(catalogue, router_has_seven_routes_and_finds_by_exact_name) {
    auto router = agent_tool_router();
    EXPECT_EQ(router.size(), 7u);
    EXPECT_NE(router.find("add_child"), router.end());
    EXPECT_EQ(router.find("Add_Child"), router.end());
    EXPECT_EQ(router.find("add-child"), router.end());
    for (const auto& [name, route] : router) EXPECT_FALSE(route.definition.description.ends_with("."));
}

TEST(schemas, generated_root_has_title_and_published_one_does_not) {
    auto root = generate_record_schema(record_kind::add_child);
    EXPECT_EQ(root["title"], "AddChildRequest");
    EXPECT_EQ(root["$schema"], "https://json-schema.org/draft/2020-12/schema");
    for (auto kind : {record_kind::generate_mindmap, record_kind::edit_topic, record_kind::add_child,
                      record_kind::add_node_summary, record_kind::add_arrow}) {
        auto published = cached_input_schema(kind);
        // The assertion must come before the double dereference below: the star unwraps the lookup
        // result and the arrow then reaches the schema.
        ASSERT_TRUE(published);
        EXPECT_FALSE((*published)->contains("title"));
        EXPECT_FALSE((*published)->contains("$defs"));
        std::vector<std::string> keys;
        for (auto it = (*published)->begin(); it != (*published)->end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "properties", "required", "type"}));
    }
}

TEST(schemas, shared_per_thread_and_empty_one_per_process) {
    auto a = agent_tool_router();
    auto b = agent_tool_router();
    EXPECT_EQ(a.at("add_arrow").definition.input_schema.get(), b.at("add_arrow").definition.input_schema.get());
    EXPECT_EQ(a.at("new_mindmap").definition.input_schema.get(), a.at("get_all_nodes").definition.input_schema.get());
    EXPECT_EQ(empty_input_schema()->dump(), R"({"properties":{},"type":"object"})");
    // The router in a keeps this schema alive, so the other thread cannot be given the same
    // address for its own. The pointer from that thread is compared after the join but never
    // dereferenced, since its router is gone by then.
    const void* here = a.at("edit_topic").definition.input_schema.get();
    const void* there = nullptr;
    const void* empty_there = nullptr;
    std::thread([&] {
        auto r = agent_tool_router();
        there = r.at("edit_topic").definition.input_schema.get();
        empty_there = r.at("new_mindmap").definition.input_schema.get();
    }).join();
    EXPECT_NE(here, there);  // each thread has its own cache
    EXPECT_EQ(empty_there, empty_input_schema().get());
}

TEST(schemas, field_details) {
    auto summary = *cached_input_schema(record_kind::add_node_summary);
    EXPECT_EQ((*summary)["properties"]["start"].dump(),
              R"j({"description":"Zero-based index of the first child node to include in the summary (e.g., 0 for first child)","format":"int8","maximum":127,"minimum":-128,"type":"integer"})j");
    // These sizes count bytes, not characters, so a single non-ASCII character changes them by
    // more than one.
    EXPECT_EQ(mindmap_data_description().size(), 565u);
    EXPECT_EQ(std::count(mindmap_data_description().begin(), mindmap_data_description().end(), '\n'), 26);
    auto arrow = *cached_input_schema(record_kind::add_arrow);
    EXPECT_EQ((*arrow)["properties"]["bidirectional"]["description"].get<std::string>().size(), 117u);
}

TEST(server_description, is_the_same_every_time) {
    EXPECT_EQ(server_info().dump(), server_info().dump());
    EXPECT_EQ(std::string(instructions_text()).size(), 453u);
    auto info = server_info();
    std::vector<std::string> keys;
    for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
    // This order is not alphabetical, so the description has to be built as ordered JSON; a plain
    // nlohmann::json object would put capabilities first.
    EXPECT_EQ(keys, (std::vector<std::string>{"protocolVersion", "capabilities", "serverInfo", "instructions"}));
    EXPECT_EQ(info["capabilities"].dump(), R"({"tools":{}})");
}

TEST(framing, text_form_matches_the_json_form) {
    ojson result = ojson::object();
    // The sample holds a two-byte UTF-8 character and quotes, so both framings must agree on
    // encoding and escaping.
    result["content"] = ojson::array({ojson{{"type", "text"}, {"text", "caf\xc3\xa9 \"q\""}}});
    const auto written = std::make_shared<const std::string>(protocol::dump_compact(result));
    struct row {
        nlohmann::json id;
        protocol::rpc_outcome outcome;
    };
    // The ids cover a positive number, a negative one and a string whose quote needs escaping. The
    // outcomes cover a value, ready-made text, an error and a default-constructed outcome.
    for (const auto& r : std::vector<row>{
             {1, protocol::rpc_outcome::ok(result)},
             {"a\"b", protocol::rpc_outcome::ok_text(written)},
             {-7, protocol::rpc_outcome::ok_text(written)},
             {2, protocol::rpc_outcome::fail({protocol::code::invalid_params, "tool not found", std::nullopt})},
             {3, protocol::rpc_outcome{}},
         }) {
        EXPECT_EQ(protocol::frame_response_text(r.id, r.outcome), protocol::dump_compact(protocol::frame_response(r.id, r.outcome)));
    }
    // A result given as text frames exactly like the same result given as a value.
    EXPECT_EQ(protocol::frame_response_text(5, protocol::rpc_outcome::ok_text(written)),
              protocol::frame_response_text(5, protocol::rpc_outcome::ok(result)));
}

}  // namespace
}  // namespace zt::mcp::mindmap
