/*
 * Drives mindmap_server::handle_request with whole requests and compares the framed answers,
 * mostly as exact text. The fixture joins a recording app, a server and a session state; its
 * call() builds a request, runs it to the end and turns the outcome into a string. Which rules
 * apply depends on the session's initialize request or on the _meta of the single request, so
 * tests choose them through the fixture's constructor or with_meta. Tool calls reach the app as
 * operations, which the fixture answers at once.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "mcp/common/mindmap/server.hpp"
#include "run_coroutine.hpp"

namespace zt::mcp::mindmap {
namespace {

using json = nlohmann::json;

// A session with a stand-in interface that answers every operation with "ok".
struct fixture {
    std::shared_ptr<recording_app> app = std::make_shared<recording_app>();
    // Declared after app because its initializer reads app, and members are initialized in order
    // of declaration. The 200 ms limit only matters if an operation goes unanswered.
    std::shared_ptr<mindmap_server> server = std::make_shared<mindmap_server>(app, std::chrono::milliseconds(200));
    std::shared_ptr<protocol::session_state> session;

    // With a version, the session begins with a finished initialize. With nullopt it has had no
    // handshake, so a test can send its own initialize or rely on _meta.
    explicit fixture(std::optional<std::string> version, bool without_initialize = false)
        : session(std::make_shared<protocol::session_state>(without_initialize)) {
        // The app stores this handler, so capturing the shared pointer itself would make the app
        // own itself and never be freed.
        std::weak_ptr<recording_app> weak = app;
        app->on_emit = [weak](const recording_app::emitted& e) {
            if (e.event != "operation") return;
            if (auto ui = weak.lock())
                ui->deliver_from_ui("success", json{{"requestId", e.payload["requestId"]}, {"payload", "ok"}});
        };
        if (version) call("initialize", {{"protocolVersion", *version}, {"capabilities", json::object()}});
    }

    // Gives the result as compact JSON, or the error object after the word "error", so that one
    // string comparison covers both outcomes. The request id is 1 each time, which is fine because
    // requests run one after another.
    auto call(const std::string& method, json params = json::object()) -> std::string {
        protocol::rpc_message m{protocol::rpc_message::kind::request, 1, method, params};
        auto outcome = test::run_coroutine(server->handle_request(m, {protocol::meta_of(m.params), session, {}}));
        auto framed = protocol::frame_response(1, outcome);
        return framed.contains("error") ? "error " + framed["error"].dump() : framed["result"].dump();
    }
    auto operations() const -> std::size_t {
        std::size_t n = 0;
        // The comparison adds 1 for an operation and 0 for another event, so other emitted events
        // do not distort the count.
        for (const auto& e : app->events()) n += e.event == "operation";
        return n;
    }
};

// Builds complete params with the per-request metadata. Passing false for caps leaves out
// clientCapabilities, which provokes the missing-field error.
auto with_meta(const char* version, bool caps = true) -> json {
    json meta = {{"io.modelcontextprotocol/protocolVersion", version}};
    if (caps) meta["io.modelcontextprotocol/clientCapabilities"] = json::object();
    return {{"_meta", meta}};
}

TEST(initialize, negotiates_known_earlier_versions_only) {
    struct row {
        const char* asked;
        const char* answered;
    };
    // A version is echoed only on an exact match with one that initialize can agree on. The rest
    // get 2025-11-25: the handshake-free 2026-07-28, the empty string, a known version with an
    // extra letter, and an unknown later date.
    for (auto [asked, answered] : {row{"2025-06-18", "2025-06-18"}, row{"2024-11-05", "2024-11-05"},
                                   row{"2026-07-28", "2025-11-25"}, row{"", "2025-11-25"},
                                   row{"2025-06-18x", "2025-11-25"}, row{"2027-01-01", "2025-11-25"}}) {
        fixture f(std::nullopt);
        auto answer = json::parse(f.call("initialize", {{"protocolVersion", asked}}));
        EXPECT_EQ(answer["protocolVersion"], answered) << asked;
        EXPECT_EQ(answer["capabilities"].dump(), R"({"tools":{}})");
        // size() counts bytes, so any edit of the instructions that changes their length must
        // change this number too.
        EXPECT_EQ(answer["instructions"].get<std::string>().size(), 453u);
    }
}

TEST(initialize, golden_answer_bytes) {
    // Binary mode keeps line endings untouched. The whole file is compared, so even a newline
    // added at its end would fail the test; a missing file reads as empty and fails too.
    std::ifstream in(std::string(ZT_TEST_DATA) + "/initialize_response.json", std::ios::binary);
    std::stringstream golden;
    golden << in.rdbuf();
    fixture f(std::nullopt);
    protocol::rpc_message m{protocol::rpc_message::kind::request, 1, "initialize",
                            json{{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()}}};
    auto outcome = test::run_coroutine(f.server->handle_request(m, {nullptr, f.session, {}}));
    EXPECT_EQ(protocol::dump_compact(protocol::frame_response(1, outcome)), golden.str());
}

struct table_row {
    const char* method;
    const char* expected;
};

TEST(method_table, earlier_rules) {
    fixture f("2025-03-26");
    for (auto [method, expected] : {
             // The first five methods have an answer, empty where there is nothing to list. The
             // others get -32601, JSON-RPC's "method not found", with the method name exactly as
             // sent for the message.
             table_row{"ping", "{}"},
             table_row{"prompts/list", R"({"prompts":[]})"},
             table_row{"resources/list", R"({"resources":[]})"},
             table_row{"resources/templates/list", R"({"resourceTemplates":[]})"},
             table_row{"completion/complete", R"({"completion":{"values":[]}})"},
             table_row{"logging/setLevel", R"(error {"code":-32601,"message":"logging/setLevel"})"},
             table_row{"prompts/get", R"(error {"code":-32601,"message":"prompts/get"})"},
             table_row{"resources/read", R"(error {"code":-32601,"message":"resources/read"})"},
             table_row{"resources/subscribe", R"(error {"code":-32601,"message":"resources/subscribe"})"},
             table_row{"resources/unsubscribe", R"(error {"code":-32601,"message":"resources/unsubscribe"})"},
             table_row{"subscriptions/listen", R"(error {"code":-32601,"message":"subscriptions/listen"})"},
             table_row{"tasks/get", R"(error {"code":-32601,"message":"tasks/get"})"},
             table_row{"tasks/update", R"(error {"code":-32601,"message":"tasks/update"})"},
             table_row{"tasks/cancel", R"(error {"code":-32601,"message":"tasks/cancel"})"},
             table_row{"Some/Unknown Method", R"(error {"code":-32601,"message":"Some/Unknown Method"})"},
         })
        EXPECT_EQ(f.call(method), expected) << method;
    // An unknown cursor is not refused. The members checked for absence include resultType and
    // cacheScope, which belong to the handshake-free answers and must not leak into earlier
    // sessions.
    auto list = json::parse(f.call("tools/list", {{"cursor", "abc"}}));
    EXPECT_FALSE(list.contains("resultType"));
    EXPECT_FALSE(list.contains("cacheScope"));
    EXPECT_FALSE(list.contains("nextCursor"));
}

TEST(method_table, handshake_free_rules) {
    fixture f(std::nullopt);
    // This session never had an initialize, so the version in _meta alone selects the rules, and
    // it has to be sent with each request.
    const auto meta = with_meta("2026-07-28");
    EXPECT_EQ(f.call("ping", meta), R"(error {"code":-32601,"message":"ping"})");
    // An ordered_json is needed to see which key comes first; plain json would sort the keys and
    // hide the order.
    auto list = nlohmann::ordered_json::parse(f.call("tools/list", meta));
    EXPECT_EQ(list.begin().key(), "resultType");
    EXPECT_EQ(list["resultType"], "complete");
    EXPECT_EQ(list["cacheScope"], "public");
    EXPECT_EQ(f.call("prompts/list", meta), R"({"resultType":"complete","prompts":[]})");
    // The payload ok becomes the text "ok" with its quotes, and those are escaped once more when
    // the result is dumped.
    EXPECT_EQ(f.call("tools/call", json{{"_meta", meta["_meta"]}, {"name", "new_mindmap"}}),
              R"({"resultType":"complete","content":[{"type":"text","text":"\"ok\""}],"isError":false})");
}

TEST(classification, metadata_errors) {
    fixture f("2025-06-18");
    // The message lists just the fields that are at fault: one here, both in the next check, where
    // no _meta is sent at all.
    EXPECT_EQ(f.call("tools/list", with_meta("2026-07-28", false)),
              R"(error {"code":-32602,"message":"request _meta is missing or has malformed required fields: io.modelcontextprotocol/clientCapabilities"})");
    EXPECT_EQ(f.call("server/discover"),
              R"(error {"code":-32602,"message":"request _meta is missing or has malformed required fields: io.modelcontextprotocol/protocolVersion, io.modelcontextprotocol/clientCapabilities"})");
    // Both fields are present here, so the version itself is judged, and the error data carries
    // the requested version and the supported ones for the client to choose from.
    EXPECT_EQ(f.call("tools/list", with_meta("2030-01-01")),
              R"(error {"code":-32022,"message":"Unsupported protocol version","data":{"requested":"2030-01-01","supported":["2024-11-05","2025-03-26","2025-06-18","2025-11-25","2026-07-28"]}})");
    json bad_caps = with_meta("2026-07-28");
    // Present but not an object: a malformed field is refused with the same code as a missing one.
    bad_caps["_meta"]["io.modelcontextprotocol/clientCapabilities"] = "none";
    EXPECT_NE(f.call("tools/list", bad_caps).find("-32602"), std::string::npos);
    // Errors leave the session usable and its record unchanged.
    EXPECT_EQ(f.call("ping"), "{}");
}

TEST(classification, session_without_initialize_checks_every_request) {
    // The flag makes metadata compulsory: the same tools/list without _meta that an initialized
    // session accepts is refused here.
    fixture f(std::nullopt, true);
    EXPECT_NE(f.call("tools/list").find("request _meta is missing"), std::string::npos);
    EXPECT_EQ(f.call("ping", with_meta("2026-07-28")), R"(error {"code":-32601,"message":"ping"})");
}

TEST(classification, second_initialize_replaces_the_record) {
    fixture f("2025-03-26");
    // Neither ping carries _meta, so the change between them can come only from the session's
    // record.
    EXPECT_EQ(f.call("ping"), "{}");
    f.call("initialize", {{"protocolVersion", "2026-07-28"}});
    // Asked for the handshake-free revision: answered 2025-11-25, classified by what it asked.
    EXPECT_EQ(f.call("ping"), R"(error {"code":-32601,"message":"ping"})");
}

TEST(discover, answer_shape) {
    fixture f(std::nullopt);
    // Discovery is answered without a handshake, and also when _meta names an earlier version than
    // 2026-07-28.
    auto answer = f.call("server/discover", with_meta("2025-11-25"));
    auto j = nlohmann::ordered_json::parse(answer);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // The order of the keys is part of the expectation, which is why the answer is parsed as
    // ordered_json.
    EXPECT_EQ(keys, (std::vector<std::string>{"resultType", "supportedVersions", "capabilities", "instructions", "ttlMs",
                                              "cacheScope", "_meta"}));
    EXPECT_EQ(j["_meta"].dump(), R"({"io.modelcontextprotocol/serverInfo":{"name":"zt-mcp","version":"1.0.0"}})");
}

TEST(tools_call, unknown_names_and_bad_arguments) {
    fixture f("2025-06-18");
    // Tool names must match exactly: another case, a hyphen, an empty name and a trailing blank
    // are all refused, as a protocol error and not as a tool result.
    for (const char* name : {"Add_Child", "add-child", "", "new_mindmap "})
        EXPECT_EQ(f.call("tools/call", {{"name", name}}), R"(error {"code":-32602,"message":"tool not found"})") << name;
    // Bad arguments to a known tool come back as a normal result with isError set. Leaving out
    // arguments altogether counts as missing the first required field.
    EXPECT_EQ(f.call("tools/call", {{"name", "add_child"}}),
              R"({"content":[{"type":"text","text":"failed to deserialize parameters: missing field `parent_id`"}],"isError":true})");
    // The misspelled nodeId is not reported as such; the error names the required node_id that was
    // not found.
    EXPECT_EQ(f.call("tools/call", {{"name", "edit_topic"}, {"arguments", {{"nodeId", "1"}, {"topic", "t"}}}}),
              R"({"content":[{"type":"text","text":"failed to deserialize parameters: missing field `node_id`"}],"isError":true})");
    // None of the refused calls above may have reached the interface.
    EXPECT_EQ(f.operations(), 0u);
    // An argument the tool does not know is ignored, and the call goes through as the one
    // operation counted below.
    EXPECT_EQ(f.call("tools/call", {{"name", "new_mindmap"}, {"arguments", {{"whatever", json::array()}}}}),
              R"({"content":[{"type":"text","text":"\"ok\""}],"isError":false})");
    EXPECT_EQ(f.operations(), 1u);
}

}  // namespace
}  // namespace zt::mcp::mindmap
