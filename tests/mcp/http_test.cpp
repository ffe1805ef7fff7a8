/*
 * Runs a real agent_bridge on a loopback port and checks what comes back over the wire: routes,
 * header checks, sessions, tool calls, event streams and limits. Most requests are built as text
 * by send, written by send_raw on a fresh connection and read back as a reply. In the fixture
 * tests a recording_app takes the place of the interface: tests read what the bridge emitted from
 * it and feed answers back through deliver_from_ui. Options must be set before start(), which
 * hands them to the bridge. The last tests call the body and query decoders directly.
 */
#include <poll.h>
#include <sys/socket.h>

#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "mcp/common/mindmap/operations.hpp"
#include "mcp/router/bridge.hpp"
#include "tests/mcp/event_stream.hpp"

namespace zt::mcp {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// The web origin that start() configures. It is accepted on /login and /create-mindmap but refused
// on /mcp, which goes by loopback hosts and a list of its own.
constexpr const char* cloud = "https://cloud.example.test";

// One parsed answer. The status is kept beside the message because a message that never arrived
// would still hold a default result code; 0 marks that case.
struct reply {
    unsigned status = 0;
    http::response<http::string_body> message;
    // A missing header reads as an empty string, so tests compare with "" to check for absence. A
    // header sent with an empty value looks the same.
    [[nodiscard]] auto header(const char* name) const -> std::string {
        auto it = message.find(name);
        return it == message.end() ? "" : std::string(it->value());
    }
    [[nodiscard]] auto body() const -> const std::string& { return message.body(); }
    /// The JSON-RPC messages of an event-stream body.
    [[nodiscard]] auto events() const -> std::vector<json> {
        std::vector<json> out;
        std::size_t pos = 0;
        // Takes one message from each `data: ` line; 6 is the length of that prefix. The search
        // goes on from the end of the line, so the same text inside a JSON string is not taken for
        // another message. A body without such a line gives an empty list, which is how a test
        // sees that no answer was sent.
        while ((pos = body().find("data: ", pos)) != std::string::npos) {
            auto end = body().find('\n', pos);
            out.push_back(json::parse(body().substr(pos + 6, end - pos - 6)));
            pos = end;
        }
        return out;
    }
};

// Sends raw request text on a fresh connection and reads one answer.
auto send_raw(std::uint16_t port, const std::string& text) -> reply {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    boost::system::error_code ec;
    asio::write(socket, asio::buffer(text), ec);  // the server may answer and stop reading early
    boost::beast::flat_buffer buffer;
    reply r;
    http::response_parser<http::string_body> parser;
    // Raises the parser's own default limit, so a long answer is not rejected on the test's side.
    parser.body_limit(64 * 1024 * 1024);
    // The read sets `ec` anew, so a failed write does not count as long as an answer could be
    // read. This is what lets a test see the refusal of a body that was still being sent.
    http::read(socket, buffer, parser, ec);
    r.message = parser.release();
    r.status = ec ? 0 : r.message.result_int();  // 0: no answer came
    return r;
}

// Tests fill this with designated initializers, which must follow the order of the fields here.
// Moving a field breaks the calls that name it together with its neighbours.
struct request_spec {
    std::string method = "POST";
    std::string target = "/mcp";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Adds the Accept and Content-Type pair that the /mcp endpoint asks for. A test that needs
    // other values in their place turns this off, since headers of its own are added to the pair
    // and do not replace it.
    bool default_headers = true;
};

auto send(std::uint16_t port, const request_spec& spec) -> reply {
    std::string text = spec.method + " " + spec.target + " HTTP/1.1\r\n";
    bool has_host = false;
    // Compares the exact spelling `Host`. A caller's own value takes the place of the default, so
    // a request does not carry two.
    for (auto& [k, v] : spec.headers) has_host |= k == "Host";
    if (!has_host) text += "Host: 127.0.0.1\r\n";
    if (spec.default_headers && spec.target.starts_with("/mcp"))
        text += "Accept: application/json, text/event-stream\r\nContent-Type: application/json\r\n";
    for (auto& [k, v] : spec.headers) text += k + ": " + v + "\r\n";
    // The length is sent for an empty body too. `Connection: close` asks the bridge to end the
    // connection after its answer, so that one send does not hold a connection while the next is
    // made.
    text += "Content-Length: " + std::to_string(spec.body.size()) + "\r\nConnection: close\r\n\r\n" + spec.body;
    return send_raw(port, text);
}

// Builds a request, which carries an id; a notification has none, so the tests write those out as
// text. Null params are left out of the message and not sent as null.
auto rpc_body(const char* method, json params = nullptr, int id = 1) -> std::string {
    json m = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) m["params"] = params;
    return m.dump();
}

// Gives each test a fresh app and options but no running bridge, so that a test can change either
// one before it calls start().
struct bridge_fixture : ::testing::Test {
    std::shared_ptr<recording_app> app = std::make_shared<recording_app>();
    std::shared_ptr<agent_bridge> bridge;
    bridge_options options;

    void start() {
        // Port 0 lets the system pick a free port, so the tests do not clash with each other or
        // with a bridge on the default port. The port actually bound is read back through port().
        options.port = 0;
        options.cloud_web_origin = cloud;
        auto created = agent_bridge::create(app, options);
        ASSERT_TRUE(created) << created.error().message;
        bridge = *created;
    }
    void SetUp() override {
        // Short, because a tool call is answered only when a test does it; otherwise the call
        // lasts this long. Tests that need a call to stay open raise the value.
        options.answer_timeout = 300ms;
        options.allowed_mcp_origins = {"https://allowed.example.test"};
    }
    void TearDown() override {
        // The pointer is null when the bridge was never created, or when the test stopped and
        // released it itself.
        if (bridge) bridge->stop();
    }
    auto port() const { return bridge->port(); }

    // Opens a session and returns its id, or an empty string when the bridge gave none. Tests of
    // the session cap rely on that empty string to tell whether there was room.
    auto initialize(const char* version = "2025-06-18") -> std::string {
        auto r = send(port(), {.body = rpc_body("initialize", {{"protocolVersion", version},
                                                                {"capabilities", json::object()},
                                                                {"clientInfo", {{"name", "t"}, {"version", "1"}}}})});
        EXPECT_EQ(r.status, 200u);
        return r.header("Mcp-Session-Id");
    }
    // Sends a POST that belongs to a session. `extra` is taken by value because the session header
    // is appended to it before sending.
    auto in_session(const std::string& sid, std::string body, std::vector<std::pair<std::string, std::string>> extra = {}) {
        extra.emplace_back("Mcp-Session-Id", sid);
        return send(port(), {.headers = extra, .body = std::move(body)});
    }
    // Filters the recorded events anew on each call, so it can be polled while a request is
    // running on another thread.
    auto emitted(const std::string& event) const {
        std::vector<json> out;
        for (const auto& e : app->events())
            if (e.event == event) out.push_back(e.payload);
        return out;
    }
};

TEST_F(bridge_fixture, route_table) {
    start();
    struct row {
        const char* method;
        const char* target;
        unsigned status;
    };
    // A known path with the wrong method gives 405, an unknown path 404. OPTIONS is answered on
    // the three browser routes, whether or not the route takes GET.
    for (auto [method, target, status] : {row{"GET", "/", 404}, row{"GET", "/nothing", 404}, row{"GET", "/login", 405},
                                          row{"POST", "/ping", 405}, row{"GET", "/create-mindmap", 405},
                                          row{"PUT", "/login", 405}, row{"GET", "/ping", 200},
                                          row{"OPTIONS", "/ping", 200}, row{"OPTIONS", "/login", 200},
                                          row{"OPTIONS", "/create-mindmap", 200}}) {
        auto r = send(port(), {.method = method, .target = target});
        EXPECT_EQ(r.status, status) << method << " " << target;
        if (status != 200) {
            // A refusal carries no cross-origin header, so a browser page cannot read it.
            EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "") << target;
        }
    }
    // Every path below "/mcp/" reaches the endpoint, which asks for a session.
    EXPECT_EQ(send(port(), {.target = "/mcp/deeper/path", .body = rpc_body("tools/list")}).status, 200u);
    // PUT on the endpoint itself is a wrong method, not an unknown path.
    EXPECT_EQ(send(port(), {.method = "PUT", .target = "/mcp"}).status, 405u);
}

TEST_F(bridge_fixture, ping_and_preflight_answers) {
    start();
    // The caller's origin is not the configured one, and /ping answers it all the same. The
    // allowed origin in the answer is still the configured one, so the browser keeps the body from
    // that page.
    auto r = send(port(), {.method = "GET", .target = "/ping", .headers = {{"Origin", "https://anyone.example"}}});
    EXPECT_EQ(r.body(), "pong");
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), cloud);
    EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
    EXPECT_EQ(r.header("Access-Control-Allow-Headers"), "Content-Type, Authorization, Cookie");
    EXPECT_EQ(r.header("Access-Control-Allow-Credentials"), "true");
    EXPECT_EQ(r.header("Content-Type"), "");
    // A preflight gets its 200 from a foreign origin too; what holds the browser back is again the
    // fixed origin in the header, not the status.
    auto pre = send(port(), {.method = "OPTIONS", .target = "/create-mindmap", .headers = {{"Origin", "http://x"}}});
    EXPECT_EQ(pre.body(), "");
    EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), cloud);
}

TEST_F(bridge_fixture, host_header_is_checked) {
    start();
    struct row {
        const char* host;
        unsigned status;
    };
    for (auto [host, status] : {row{"localhost", 200}, row{"localhost:6595", 200}, row{"127.0.0.1:1", 200},
                                row{"[::1]:6595", 200}, row{"LOCALHOST", 200}, row{"evil.example", 403},
                                row{"localhost.evil.example", 403}, row{"127.0.0.2", 403}}) {
        // A ping needs no session, so the status here depends on the Host header alone.
        auto r = send(port(), {.headers = {{"Host", host}}, .body = rpc_body("ping")});
        EXPECT_EQ(r.status, status) << host;
        if (status == 403) {
            EXPECT_EQ(r.body(), "Forbidden: Host header is not allowed");
        }
    }
}

TEST_F(bridge_fixture, origin_is_checked_and_never_echoed) {
    start();
    struct row {
        const char* origin;
        unsigned status;
    };
    // Loopback hosts pass with either scheme and with or without a port. One further origin passes
    // because SetUp lists it. A path after the port makes the value no origin, and the text `null`
    // is refused as well.
    for (auto [origin, status] :
         {row{"http://localhost:5173", 200}, row{"http://127.0.0.1", 200}, row{"https://[::1]:8443", 200},
          row{"https://allowed.example.test", 200}, row{"https://evil.example", 403}, row{"null", 403},
          row{"http://localhost.evil.example", 403}, row{"http://localhost:80/path", 403}, row{cloud, 403}}) {
        auto r = send(port(), {.headers = {{"Origin", origin}}, .body = rpc_body("ping")});
        EXPECT_EQ(r.status, status) << origin;
        // The refused origin must not come back in the answer's body.
        EXPECT_EQ(r.body().find("evil"), std::string::npos);
    }
    EXPECT_EQ(emitted("operation").size(), 0u);
}

TEST_F(bridge_fixture, transport_refusals) {
    start();
    auto sid = initialize();
    // The sid is 32 characters long; the made-up one used further down has the same length, so it
    // is refused for being unknown and not for its shape.
    ASSERT_EQ(sid.size(), 32u);
    // The endpoint may answer with an event stream, so a client that accepts only JSON is refused
    // with 406, even for a ping.
    EXPECT_EQ(send(port(), {.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
                            .body = rpc_body("ping"), .default_headers = false})
                  .status,
              406u);
    EXPECT_EQ(send(port(), {.headers = {{"Accept", "application/json, text/event-stream"}, {"Content-Type", "text/plain"}},
                            .body = rpc_body("ping"), .default_headers = false})
                  .status,
              415u);
    auto parse = in_session(sid, "{not json");
    EXPECT_EQ(parse.status, 400u);
    // -32700 is the JSON-RPC code for text that does not parse. The refusal is an HTTP 400 with a
    // plain JSON body, not an event stream.
    EXPECT_EQ(json::parse(parse.body())["error"]["code"], -32700);
    // This is valid JSON but lacks the `jsonrpc` member, so it is no JSON-RPC message.
    EXPECT_EQ(in_session(sid, R"({"id":1,"method":"ping"})").status, 400u);
    // 100000 nested arrays would exhaust the stack of a parser that recurses without a limit. The
    // bridge has to refuse the text and go on serving the requests below.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(in_session(sid, deep).status, 400u);
    EXPECT_EQ(in_session(sid, rpc_body("ping"), {{"MCP-Protocol-Version", "1999-01-01"}}).status, 400u);
    auto unknown = in_session("0123456789abcdef0123456789abcdef", rpc_body("ping"));
    EXPECT_EQ(unknown.status, 404u);
    // Half of the unknown id is enough to look for: the answer must not repeat what the client
    // sent.
    EXPECT_EQ(unknown.body().find("0123456789abcdef"), std::string::npos);
    // A notification outside a session is refused, whereas a ping outside one is answered.
    EXPECT_EQ(send(port(), {.body = R"({"jsonrpc":"2.0","method":"notifications/initialized"})"}).status, 400u);
}

// Reads in binary mode because the bytes are compared exactly. A file that cannot be opened gives
// an empty string, so the comparison fails and shows what the bridge sent.
auto read_data(const std::string& name) -> std::string {
    std::ifstream in(std::string(ZT_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST_F(bridge_fixture, golden_bytes_on_the_wire) {
    start();
    // The request is spelled out and not built by rpc_body, so both sides of the exchange are
    // fixed as text.
    auto init = send(port(), {.body = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"c","version":"1"}}})"});
    // The two newlines that end an event are added here, so the data file must not end with a
    // newline of its own. The order of keys and the spacing in the file count too.
    EXPECT_EQ(init.body(), "event: message\ndata: " + read_data("initialize_response.json") + "\n\n");
    auto list = in_session(init.header("Mcp-Session-Id"), R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    EXPECT_EQ(list.body(), "event: message\ndata: " + read_data("tools_list_response.json") + "\n\n");
}

TEST_F(bridge_fixture, large_bodies_are_refused) {
    start();
    // One byte over the limit: 4 * 1024 * 1024 is the 4194304 named in the answer. The write may
    // fail partway, which send_raw tolerates.
    auto r = send(port(), {.body = std::string(4 * 1024 * 1024 + 1, ' ')});
    EXPECT_EQ(r.status, 413u);
    EXPECT_EQ(r.body(), "Payload Too Large: request body exceeds 4194304 bytes");
}

TEST_F(bridge_fixture, notifications_sessions_and_termination) {
    start();
    auto sid = initialize();
    auto note = in_session(sid, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    // A notification gets no JSON-RPC answer, only a 202 with an empty body. A method the bridge
    // does not know gets the same, since there is no request to attach an error to.
    EXPECT_EQ(note.status, 202u);
    EXPECT_EQ(note.body(), "");
    EXPECT_EQ(in_session(sid, R"({"jsonrpc":"2.0","method":"notifications/whatever","params":{}})").status, 202u);
    auto list = in_session(sid, rpc_body("tools/list", nullptr, 7));
    EXPECT_EQ(list.header("Content-Type"), "text/event-stream");
    ASSERT_EQ(list.events().size(), 1u);
    // The answer must carry the request's own id, here 7 and not the default 1, so that an agent
    // can match the two.
    EXPECT_EQ(list.events()[0]["id"], 7);
    EXPECT_EQ(list.events()[0]["result"]["tools"].size(), 7u);
    EXPECT_EQ(bridge->session_count(), 1u);
    EXPECT_EQ(send(port(), {.method = "DELETE", .headers = {{"Mcp-Session-Id", sid}}}).status, 200u);
    // The session leaves the table at once. From then on its id is treated like one that never
    // existed: 404 for a ping and for a second DELETE. A DELETE that names no session is a
    // malformed request and gets 400.
    EXPECT_EQ(bridge->session_count(), 0u);
    EXPECT_EQ(in_session(sid, rpc_body("ping")).status, 404u);
    EXPECT_EQ(send(port(), {.method = "DELETE", .headers = {{"Mcp-Session-Id", sid}}}).status, 404u);
    EXPECT_EQ(send(port(), {.method = "DELETE"}).status, 400u);
}

TEST_F(bridge_fixture, sessions_are_capped) {
    options.max_sessions = 2;
    // Nothing answers the calls made below, so each keeps its session busy for this long. It has
    // to outlast the 300ms pause before the refused attempt.
    options.answer_timeout = 2s;
    start();
    auto first = initialize();
    auto second = initialize();
    EXPECT_EQ(in_session(first, rpc_body("ping")).status, 200u);  // the second is now idle the longest
    // A full table makes room: the longest-idle session gives way to the new one.
    auto third = initialize();
    EXPECT_FALSE(third.empty());
    EXPECT_EQ(bridge->session_count(), 2u);
    // With two places, first and second filled the table, and the ping on first made second the
    // longest idle. Third therefore took the place of second, not of the older first.
    EXPECT_EQ(in_session(second, rpc_body("ping")).status, 404u);
    EXPECT_EQ(in_session(first, rpc_body("ping")).status, 200u);
    EXPECT_EQ(in_session(third, rpc_body("ping")).status, 200u);
    // A session with a request under way keeps its place; with every one busy, a new one is refused.
    auto call = [&](const std::string& sid) {
        // Each send blocks until its answer, so the calls need threads of their own. The launch
        // policy makes sure they start now and not when get() is called.
        return std::async(std::launch::async, [&, sid] {
            return in_session(sid, rpc_body("tools/call", {{"name", "new_mindmap"}, {"arguments", json::object()}})).status;
        });
    };
    auto busy_first = call(first);
    auto busy_third = call(third);
    // Gives both calls time to reach the bridge. Sent too early, the new request could find a
    // session still idle and take its place.
    std::this_thread::sleep_for(300ms);
    auto refused = send(port(), {.body = rpc_body("initialize", {{"protocolVersion", "2025-06-18"}})});
    EXPECT_EQ(refused.status, 503u);
    // A call that runs out of time is still answered with 200. After both have ended the sessions
    // are idle again, so the last initialize finds room.
    EXPECT_EQ(busy_first.get(), 200u);
    EXPECT_EQ(busy_third.get(), 200u);
    EXPECT_FALSE(initialize().empty());
}

TEST_F(bridge_fixture, sessions_never_deleted_do_not_shut_out_new_agents) {
    start();
    std::vector<std::string> abandoned;
    // 256 fills the table at its default size, as max_sessions is not set here. Sessions are
    // opened one after another, so their idle order is the order in this vector.
    for (int i = 0; i < 256; ++i) abandoned.push_back(initialize());
    EXPECT_EQ(bridge->session_count(), 256u);
    for (int i = 0; i < 8; ++i) {
        auto sid = initialize();
        ASSERT_FALSE(sid.empty());
        EXPECT_EQ(in_session(sid, rpc_body("tools/list")).status, 200u);
    }
    // Eight new sessions took the places of the first eight abandoned ones, so the count has not
    // moved.
    EXPECT_EQ(bridge->session_count(), 256u);
    // The oldest abandoned ones made room.
    EXPECT_EQ(in_session(abandoned.front(), rpc_body("ping")).status, 404u);
    EXPECT_EQ(in_session(abandoned.back(), rpc_body("ping")).status, 200u);
}

TEST_F(bridge_fixture, idle_sessions_expire) {
    options.session_idle = 150ms;
    start();
    auto sid = initialize();
    EXPECT_EQ(in_session(sid, rpc_body("ping")).status, 200u);
    // Four times the idle limit, to leave a wide margin on a slow machine.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(in_session(sid, rpc_body("ping")).status, 404u);
    // The expired session is gone from the table and not merely refused.
    EXPECT_EQ(bridge->session_count(), 0u);
}

TEST_F(bridge_fixture, sessions_without_initialize) {
    start();
    // Before any session, ping is answered without one.
    auto ping = send(port(), {.body = rpc_body("ping")});
    // at(0) throws when no event came, so a missing answer fails the test here and is not read
    // past the end.
    EXPECT_EQ(ping.events().at(0)["result"], json::object());
    EXPECT_EQ(ping.header("Mcp-Session-Id"), "");
    // A request failing the metadata check opens nothing.
    auto refused = send(port(), {.body = rpc_body("tools/list")});
    // The check fails inside JSON-RPC: the error comes as an event with code -32602, and no
    // session header goes with it.
    EXPECT_EQ(refused.events().at(0)["error"]["code"], -32602);
    EXPECT_EQ(refused.header("Mcp-Session-Id"), "");
    EXPECT_EQ(bridge->session_count(), 0u);
    // A version the bridge does not support has a code of its own, which tells it apart from
    // metadata that is absent.
    auto unsupported = send(port(), {.body = rpc_body("tools/list", {{"_meta", {{"io.modelcontextprotocol/protocolVersion", "2030-01-01"}}}})});
    EXPECT_EQ(unsupported.events().at(0)["error"]["code"], -32022);
    // One passing it opens a session marked as such.
    json meta = {{"_meta",
                  {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
                   {"io.modelcontextprotocol/clientCapabilities", json::object()}}}};
    auto opened = send(port(), {.headers = {{"MCP-Protocol-Version", "2026-07-28"}}, .body = rpc_body("tools/list", meta)});
    auto sid = opened.header("Mcp-Session-Id");
    ASSERT_FALSE(sid.empty());
    auto result = opened.events().at(0)["result"];
    // These two members mark the answers of a session opened this way.
    EXPECT_EQ(result["resultType"], "complete");
    EXPECT_EQ(result["cacheScope"], "public");
    // Later requests of that session go through the check too.
    EXPECT_EQ(in_session(sid, rpc_body("tools/list")).events().at(0)["error"]["code"], -32602);
    // The metadata passes, but ping is no method of this kind of session: the error message is the
    // method's name. Without a session, the same ping was answered.
    EXPECT_EQ(in_session(sid, rpc_body("ping", meta)).events().at(0)["error"]["message"], "ping");
    // The copy keeps `_meta` and gains the tool's name beside it. The error about an unknown tool
    // then shows that the request got past the metadata check.
    json call = meta;
    call["name"] = "Nope";
    EXPECT_EQ(in_session(sid, rpc_body("tools/call", call), {{"MCP-Protocol-Version", "2026-07-28"}})
                  .events().at(0)["error"]["message"],
              "tool not found");
}

TEST_F(bridge_fixture, cancelled_call_gets_no_answer) {
    // No interface answers here, so the call waits this long unless the cancellation ends it
    // sooner.
    options.answer_timeout = 1500ms;
    start();
    auto sid = initialize();
    auto pending = std::async(std::launch::async, [&] {
        return in_session(sid, rpc_body("tools/call", {{"name", "new_mindmap"}}, 42));
    });
    // Waits up to a second, 500 steps of 2ms, for the operation to go out. Cancelling before that
    // could arrive ahead of the call and find nothing to cancel.
    for (int i = 0; i < 500 && emitted("operation").empty(); ++i) std::this_thread::sleep_for(2ms);
    // The id is the agent's own, 42, as given to rpc_body above.
    auto cancel = in_session(sid, R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":42}})");
    EXPECT_EQ(cancel.status, 202u);
    auto r = pending.get();
    EXPECT_EQ(r.status, 200u);
    // The HTTP exchange still ends normally: status 200 and a stream without any message.
    EXPECT_TRUE(r.events().empty());
    EXPECT_EQ(emitted("operation").size(), 1u);  // the operation still went out
}

// The agent cancels a waiting call, or ends its session, while the call waits its turn in the
// interface: an unclaimed call is withdrawn at once (the interface's claim is refused, so it
// changes nothing), a claimed one runs to its end. No answer goes out either way.
TEST_F(bridge_fixture, a_cancelled_or_orphaned_call_is_withdrawn_unless_claimed) {
    struct case_ {
        const char* name;
        bool by_delete;
        bool claimed_first;
    };
    for (const auto& c : {case_{"cancel", false, false}, case_{"cancel after claim", false, true},
                          case_{"delete", true, false}, case_{"delete after claim", true, true}}) {
        SCOPED_TRACE(c.name);
        // A new app for each case, because the checks below expect exactly one recorded operation;
        // those of an earlier case would be counted as well.
        app = std::make_shared<recording_app>();
        options.answer_timeout = 20s;  // only the agent's end may end the call
        start();
        auto sid = initialize();
        auto pending = std::async(std::launch::async, [&] {
            return in_session(sid, rpc_body("tools/call", {{"name", "add_child"}, {"arguments", {{"parent_id", "p"}, {"topic", "t"}}}}, 42));
        });
        for (int i = 0; i < 500 && emitted("operation").empty(); ++i) std::this_thread::sleep_for(2ms);
        ASSERT_EQ(emitted("operation").size(), 1u);
        const auto op = emitted("operation")[0];
        // This is the bridge's id for the operation, a string, and not the agent's 42. Claims and
        // answers from the interface go by it.
        const auto id = op["requestId"].get<std::string>();
        // Claiming before the agent's end marks the operation as being carried out, which decides
        // which of the two outcomes follows.
        if (c.claimed_first) EXPECT_TRUE(mindmap::claim_operation(id));
        if (c.by_delete)
            EXPECT_EQ(send(port(), {.method = "DELETE", .headers = {{"Mcp-Session-Id", sid}}}).status, 200u);
        else
            EXPECT_EQ(in_session(sid, R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":42}})").status, 202u);
        if (c.claimed_first) {
            // Still waiting for the interface, which carries the call out and answers it.
            EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
            // A claim on an operation already claimed is granted again, even after the agent has
            // cancelled or left.
            EXPECT_TRUE(mindmap::claim_operation(id));
            // This answer is what ends the waiting call. The agent still gets no message for it,
            // as checked below.
            app->deliver_from_ui("success", json{{"requestId", id}, {"payload", "Done"}});
        } else {
            EXPECT_FALSE(mindmap::claim_operation(id));
        }
        // 5s is well below the answer timeout of 20s, so being ready in time means that the
        // withdrawal or the interface's answer ended the call, not the timeout.
        ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
        auto r = pending.get();
        EXPECT_EQ(r.status, 200u);
        EXPECT_TRUE(r.events().empty());
        // Each case starts its own bridge, so this one must be stopped before the pointer is
        // replaced. TearDown sees null after the last case.
        bridge->stop();
        bridge.reset();
    }
}

TEST_F(bridge_fixture, tool_call_over_http_round_trip) {
    // The callback is stored in the app, so a shared pointer captured in it would keep the app
    // alive for good. A weak one avoids that cycle.
    std::weak_ptr<recording_app> weak = app;
    app->on_emit = [weak](const recording_app::emitted& e) {
        if (e.event != "operation") return;
        // Plays the interface: it sends the operation's own data back as the result, under the
        // bridge's request id, so the answer shows which arguments went out.
        if (auto ui = weak.lock())
            ui->deliver_from_ui("success", json{{"requestId", e.payload["requestId"]}, {"payload", e.payload["data"]}});
    };
    start();
    auto sid = initialize();
    auto r = in_session(sid, rpc_body("tools/call", {{"name", "add_arrow"},
                                                     {"arguments", {{"label", "l"}, {"from", "a"}, {"to", "b"}, {"bidirectional", true}}}}));
    // The payload is JSON text inside a JSON string, hence the escaped quotes. Keys come out
    // sorted, so `bidirectional` is first although `label` was passed first.
    EXPECT_EQ(r.events().at(0)["result"].dump(),
              R"({"content":[{"text":"{\"bidirectional\":true,\"from\":\"a\",\"label\":\"l\",\"to\":\"b\"}","type":"text"}],"isError":false})");
}

TEST_F(bridge_fixture, batch_requests_run_at_the_same_time) {
    options.answer_timeout = 1500ms;
    // Guards `ops`, because the two calls of the batch may emit from different threads.
    std::mutex lock;
    std::vector<json> ops;
    std::weak_ptr<recording_app> weak = app;
    app->on_emit = [&, weak](const recording_app::emitted& e) {
        if (e.event != "operation") return;
        std::vector<json> both;
        {
            std::lock_guard guard(lock);
            ops.push_back(e.payload);
            // Copies the list while the lock is held and delivers after it is released, so no
            // answer is delivered under the lock. The first call leaves `both` empty and delivers
            // nothing.
            if (ops.size() == 2) both = ops;
        }
        // Answered only once both are out, last first: run one after the other, the first would time out.
        if (auto ui = weak.lock())
            for (auto it = both.rbegin(); it != both.rend(); ++it)
                ui->deliver_from_ui("success", json{{"requestId", (*it)["requestId"]}, {"payload", (*it)["data"]["topic"]}});
    };
    start();
    // Batches belong to protocol version 2025-03-26 and were dropped in 2025-06-18, the version
    // initialize() asks for otherwise.
    auto sid = initialize("2025-03-26");
    auto call = [](int id, const char* topic) {
        return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                    {"params", {{"name", "add_child"}, {"arguments", {{"parent_id", "1"}, {"topic", topic}}}}}};
    };
    auto r = in_session(sid, json::array({call(1, "a"), call(2, "b")}).dump());
    auto events = r.events();
    ASSERT_EQ(events.size(), 2u);
    // The answers were delivered in reverse, yet the events follow the order of the batch.
    EXPECT_EQ(events[0]["id"], 1);
    // The payload is a JSON string, so its text keeps the quotes: the topic a becomes "a" with its
    // quotes.
    EXPECT_EQ(events[0]["result"]["content"][0]["text"], "\"a\"");
    EXPECT_EQ(events[1]["result"]["content"][0]["text"], "\"b\"");
}

TEST_F(bridge_fixture, login_route) {
    start();
    // Form decoding turns `%2B` into a plus and a bare plus into a space, so `a%2Bb+c` becomes
    // `a+b c`. The other parameter is ignored.
    auto ok = send(port(), {.target = "/login?token=a%2Bb+c&x=1", .headers = {{"Origin", cloud}}});
    EXPECT_EQ(ok.status, 200u);
    EXPECT_EQ(ok.body(), "OK");
    ASSERT_EQ(emitted("login").size(), 1u);
    EXPECT_EQ(emitted("login")[0], (json{{"token", "a+b c"}}));
    struct row {
        const char* target;
        const char* origin;
        unsigned status;
        const char* body;
    };
    for (auto [target, origin, status, body] :
         {row{"/login?token=x", "https://other.example", 403, ""}, row{"/login?token=x", nullptr, 403, ""},
          row{"/login", cloud, 400, "Failed to deserialize query string: missing field `token`"},
          row{"/login?token=a&token=b", cloud, 400, "Failed to deserialize query string: duplicate field `token`"},
          // An overlong form and a surrogate are no UTF-8 either: the event's JSON could not hold them.
          row{"/login?token=%C0%AF", cloud, 400, "Failed to deserialize query string: invalid UTF-8 in field `token`"},
          row{"/login?token=%ED%A0%80", cloud, 400, "Failed to deserialize query string: invalid UTF-8 in field `token`"}}) {
        request_spec spec{.target = target};
        // A null origin in the table means that the header is not sent at all, which is refused
        // just like a foreign one.
        if (origin) spec.headers.emplace_back("Origin", origin);
        auto r = send(port(), spec);
        EXPECT_EQ(r.status, status) << target;
        EXPECT_EQ(r.body(), body) << target;
    }
    auto empty = send(port(), {.target = "/login?token=", .headers = {{"Origin", cloud}}});
    EXPECT_EQ(empty.status, 200u);
    // An empty token counts as given, unlike a missing one. The count going from 1 to 2 also shows
    // that none of the refused requests above emitted a login.
    EXPECT_EQ(emitted("login").size(), 2u);
}

TEST_F(bridge_fixture, create_mindmap_route) {
    start();
    auto post = [&](std::string body, std::string content_type = "application/json; charset=utf-8",
                    std::string origin = cloud) {
        return send(port(), {.target = "/create-mindmap",
                             .headers = {{"Origin", origin}, {"Content-Type", content_type}},
                             .body = std::move(body)});
    };
    // The mindmap is passed on as an opaque string: `{not parsed}` is no JSON and is accepted all
    // the same. The unknown field `extra` is dropped from the event.
    auto ok = post(R"({"source":"web","mindmap":"{not parsed}","extra":1})");
    EXPECT_EQ(ok.status, 200u);
    EXPECT_EQ(ok.body(), "OK");
    EXPECT_EQ(ok.header("Access-Control-Allow-Origin"), cloud);
    ASSERT_EQ(emitted("create-mindmap").size(), 1u);
    EXPECT_EQ(emitted("create-mindmap")[0], (json{{"mindmap", "{not parsed}"}, {"source", "web"}}));
    // An array is read by position, the mindmap first and then the source.
    EXPECT_EQ(post(R"(["m","s"])").status, 200u);
    // A media type with a `+json` suffix counts as JSON.
    EXPECT_EQ(post(R"({"mindmap":"m","source":"s"})", "application/vnd.example+json").status, 200u);

    struct row {
        std::string body;
        std::string content_type;
        unsigned status;
        // Only the start is compared, because the full message goes on with details such as the
        // position.
        std::string prefix;
    };
    const std::string deser = "Failed to deserialize the JSON body into the target type: ";
    // The status tells the kind of failure: 415 for the content type, 422 for well-formed JSON of
    // the wrong shape, 400 for text that does not parse, 413 for size. An array that is too short
    // is a wrong shape, while one with a third element is a parse failure. 3 MiB is too much here
    // although /mcp takes up to 4 MiB.
    for (const auto& r : {
             row{R"({"mindmap":"m","source":"s"})", "text/plain", 415, "Expected request with `Content-Type: application/json`"},
             row{R"({"mindmap":"m"})", "application/json", 422, deser + "missing field `source`"},
             row{R"({"mindmap":"m","source":null})", "application/json", 422, deser + "source: invalid type: null, expected a string"},
             row{R"({"mindmap":"m","mindmap":"n","source":"s"})", "application/json", 422, deser + "duplicate field `mindmap`"},
             row{R"(["m"])", "application/json", 422, deser + "invalid length 1"},
             row{R"("text")", "application/json", 422, deser + "invalid type: string \"text\""},
             row{R"({"mindmap":"m","source":"s"} x)", "application/json", 400, "Failed to parse the request body as JSON: "},
             row{R"(["m","s","t"])", "application/json", 400, "Failed to parse the request body as JSON: "},
             row{R"({"mindmap":)", "application/json", 400, "Failed to parse the request body as JSON: "},
             row{"\xEF\xBB\xBF{\"mindmap\":\"m\",\"source\":\"s\"}", "application/json", 400, "Failed to parse the request body as JSON: "},
             row{std::string(100000, '[') + std::string(100000, ']'), "application/json", 400,
                 "Failed to parse the request body as JSON: recursion limit exceeded"},
             row{std::string(3 * 1024 * 1024, ' '), "application/json", 413, "Failed to buffer the request body: length limit exceeded"},
         }) {
        auto answer = post(r.body, r.content_type);
        // Only the first 40 characters go into the failure message, as some bodies are very long.
        EXPECT_EQ(answer.status, r.status) << r.body.substr(0, 40);
        EXPECT_TRUE(answer.body().starts_with(r.prefix)) << answer.body();
        EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "");
        if (r.status == 422) {
            EXPECT_NE(answer.body().find(" at line 1 column "), std::string::npos) << answer.body();
        }
    }
    auto foreign = post(R"({"mindmap":"m","source":"s"})", "application/json", "https://other.example");
    EXPECT_EQ(foreign.status, 403u);
    EXPECT_EQ(foreign.body(), "");
    // Unlike the refusals above, this one carries the cross-origin header, with the configured
    // origin and not the caller's.
    EXPECT_EQ(foreign.header("Access-Control-Allow-Origin"), cloud);
    // Just the three accepted posts from the top of the test; the refused ones emitted nothing.
    EXPECT_EQ(emitted("create-mindmap").size(), 3u);
}

TEST_F(bridge_fixture, event_stream_announces_retry_and_ends_with_the_session) {
    // With 100ms between keep-alives, the pause of 350ms below leaves room for about three of
    // them.
    options.keep_alive = 100ms;
    start();
    auto sid = initialize();
    asio::io_context io;
    auto socket = testing::open_event_stream(io, port(), sid);
    std::this_thread::sleep_for(350ms);
    EXPECT_EQ(send(port(), {.method = "DELETE", .headers = {{"Mcp-Session-Id", sid}}}).status, 200u);
    std::string all;
    boost::system::error_code ec;
    // Blocks until the stream ends, so it returns only because the DELETE made the bridge close
    // it. The end of the stream is reported in `ec`, which is expected here.
    asio::read(socket, asio::dynamic_buffer(all), ec);  // until the server closes
    EXPECT_NE(all.find("text/event-stream"), std::string::npos);
    // The retry time is sent in milliseconds: 3000 is the endpoint's default of 3s.
    EXPECT_NE(all.find("retry: 3000"), std::string::npos);
    EXPECT_NE(all.find(": keep-alive"), std::string::npos);
}

TEST_F(bridge_fixture, event_stream_ends_when_the_client_leaves) {
    start();
    auto sid = initialize();
    {
        asio::io_context io;
        auto socket = testing::open_event_stream(io, port(), sid);
        std::this_thread::sleep_for(100ms);
        // A second stream for the same session is refused while the first is open.
        auto second = send(port(), {.method = "GET", .headers = {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", sid}}});
        // The refusal is a conflict with the open stream; the session itself stays valid, as the
        // stream opened later shows.
        EXPECT_EQ(second.status, 409u);
    }
    // Once the client has gone, the session may open a stream again.
    std::this_thread::sleep_for(100ms);
    // The inner block has closed the first socket by going out of scope. The pause lets the bridge
    // notice that and free the session's place for a stream.
    asio::io_context io;
    auto socket = testing::open_event_stream(io, port(), sid);
    std::string head(64, '\0');
    auto n = socket.read_some(asio::buffer(head));
    // Cuts the buffer to the bytes received. A place still taken would show up as another status
    // here.
    EXPECT_TRUE(head.substr(0, n).starts_with("HTTP/1.1 200")) << head;
}

TEST_F(bridge_fixture, connections_are_capped) {
    options.max_connections = 1;
    start();
    asio::io_context io;
    // A connection answering a request keeps its place: an event stream holds its connection.
    auto sid = initialize();
    auto streaming = testing::open_event_stream(io, port(), sid);
    std::string head(64, '\0');
    // Waits for the first bytes of the answer, so the stream surely holds the only place before
    // the second client connects.
    auto n = streaming.read_some(asio::buffer(head));
    ASSERT_TRUE(head.substr(0, n).starts_with("HTTP/1.1 200")) << head;
    tcp::socket second(io);
    // Connecting succeeds even with the bridge full, since the system completes the handshake
    // before the bridge accepts. The refusal therefore shows only when reading.
    second.connect({asio::ip::make_address("127.0.0.1"), port()});
    boost::system::error_code ec;
    asio::write(second, asio::buffer(std::string("GET /ping HTTP/1.1\r\nHost: localhost\r\n\r\n")), ec);
    std::string got(16, '\0');
    second.read_some(asio::buffer(got), ec);
    EXPECT_TRUE(ec);  // closed without an answer
    // Frees the only place; the pause gives the bridge time to see it, and the ping then gets
    // through.
    streaming.close();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(send(port(), {.method = "GET", .target = "/ping"}).status, 200u);
}

TEST_F(bridge_fixture, a_connection_closing_after_its_answer_gives_way) {
    // With a single place, the connection that is still closing is the only one that can make
    // room.
    options.max_connections = 1;
    start();
    asio::io_context io;
    // Answered with "Connection: close", but the client keeps its end open: the bridge lingers.
    tcp::socket lingering(io);
    lingering.connect({asio::ip::make_address("127.0.0.1"), port()});
    asio::write(lingering, asio::buffer(std::string("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")));
    std::string head(64, '\0');
    // Reading the answer first makes sure the request is finished. Until then the connection would
    // count as busy and keep its place.
    auto n = lingering.read_some(asio::buffer(head));
    ASSERT_TRUE(head.substr(0, n).starts_with("HTTP/1.1 200")) << head;
    // The next agent is served at once, not refused for the linger.
    EXPECT_EQ(send(port(), {.method = "GET", .target = "/ping"}).status, 200u);
}

// Whether the server closed `socket` within `wait` (it sends nothing more and reads end).
auto closed_by_server(tcp::socket& socket, std::chrono::milliseconds wait) -> bool {
    // The end of a stream counts as readable, so poll wakes for it. Running out of time or failing
    // to poll gives false.
    pollfd p{socket.native_handle(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char byte;
    // 0 means an orderly end and a negative value a reset; both count as closed. A byte of data
    // gives false.
    return ::recv(socket.native_handle(), &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST_F(bridge_fixture, half_sent_requests_never_lock_agents_out) {
    options.max_connections = 16;
    start();
    asio::io_context io;
    // Many more connections than the bridge serves, each with a request head that never ends.
    std::vector<tcp::socket> half_open;
    // 40 connections compete for 16 places. The head stops in the middle of a header name, so the
    // bridge can only wait for more.
    for (int i = 0; i < 40; ++i) {
        // The reference is used only within this round, as adding the next socket may move the
        // earlier ones.
        auto& s = half_open.emplace_back(io);
        s.connect({asio::ip::make_address("127.0.0.1"), port()});
        asio::write(s, asio::buffer(std::string("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Ty")));
    }
    std::this_thread::sleep_for(100ms);
    // Agents still get in, at once: the connections waiting longest make room.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(send(port(), {.method = "GET", .target = "/ping"}).status, 200u);
    // A full session can be opened too, not only a ping answered.
    EXPECT_FALSE(initialize().empty());
    // A connection that made room closes on the bridge's own threads, a moment after the newcomer
    // was let in: wait for that, never for long.
    const auto settle = std::chrono::steady_clock::now() + 2s;
    while (bridge->connection_count() > 16u && std::chrono::steady_clock::now() < settle) std::this_thread::sleep_for(10ms);
    EXPECT_LE(bridge->connection_count(), 16u);
    // And a head that does not come within a few seconds ends its connection.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // All sockets share one deadline, so the loop as a whole waits about ten seconds at most and
    // not ten for each. Connections that made room earlier are reported closed at once.
    for (auto& s : half_open) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The wait is kept above zero: once the deadline has passed, `left` is negative, and poll
        // takes a negative time as waiting without end.
        EXPECT_TRUE(closed_by_server(s, std::max(left, 1ms)));
    }
}

// An interface that fails on every emit. The counter is atomic because emit runs on the bridge's
// threads.
struct throwing_app final : app_handle {
    std::atomic<int> calls{0};
    auto emit(std::string_view, const nlohmann::ordered_json&) -> result<void> override {
        // Something that is no std::exception, then one that is.
        if (++calls % 2) throw 42;
        throw std::runtime_error("the interface is gone");
    }
};

TEST(bridge_start, a_handler_that_throws_is_answered_and_the_bridge_serves_on) {
    auto app = std::make_shared<throwing_app>();
    bridge_options o;
    o.port = 0;
    // If an exception got out of the handler and ended this thread, nothing would be left to serve
    // the pings below.
    o.io_threads = 1;  // every connection and the accept loop on the same thread
    auto b = agent_bridge::create(app, o);
    ASSERT_TRUE(b);
    const auto port = (*b)->port();
    auto init = send(port, {.body = rpc_body("initialize", {{"protocolVersion", "2025-06-18"}})});
    const auto sid = init.header("Mcp-Session-Id");
    ASSERT_FALSE(sid.empty());
    for (int i = 0; i < 4; ++i) {
        // The same session is used for each round, so a failed call must not cost the agent its
        // session.
        auto r = send(port, {.headers = {{"Mcp-Session-Id", sid}},
                             .body = rpc_body("tools/call", {{"name", "new_mindmap"}, {"arguments", json::object()}})});
        EXPECT_EQ(r.status, 500u) << i;
        EXPECT_EQ(send(port, {.method = "GET", .target = "/ping"}).status, 200u) << i;
    }
    (*b)->stop();
}

TEST(bridge_start, defaults) {
    // Needs no running bridge. These values are relied on elsewhere: the body limit in the 413
    // text, the retry time in the event stream, and the host names in the Host check.
    bridge_options o;
    EXPECT_EQ(o.address, "127.0.0.1");
    EXPECT_EQ(o.port, 6595);
    EXPECT_EQ(o.answer_timeout, 15s);
    EXPECT_EQ(o.keep_alive, 15s);
    EXPECT_TRUE(o.allowed_mcp_origins.empty());
    protocol::endpoint_settings e;
    EXPECT_EQ(e.max_body, 4u * 1024 * 1024);
    EXPECT_EQ(e.retry, 3s);
    EXPECT_EQ(e.allowed_hosts, (std::vector<std::string>{"localhost", "127.0.0.1", "::1"}));
}

TEST(bridge_start, busy_port_ends_the_task_silently) {
    auto app = std::make_shared<recording_app>();
    bridge_options first;
    first.port = 0;
    // Holds the port for the whole test, so that both later attempts to bind it fail.
    auto holder = agent_bridge::create(app, first);
    ASSERT_TRUE(holder);
    bridge_options second;
    second.port = (*holder)->port();
    EXPECT_FALSE(agent_bridge::create(app, second));
    // A promise can be set only once, so the callback has to report the end a single time. Taking
    // the future after the start is fine: the promise keeps a result that is already there.
    std::promise<result<void>> ended;
    start_agent_bridge(app, second, [&](const result<void>& r) { ended.set_value(r); });
    auto future = ended.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(future.get());
    // The failure goes to the callback alone; the interface is sent no event about it.
    EXPECT_TRUE(app->events().empty());

    bridge_options bad;
    // Fails before a port is ever bound, while the address is being resolved.
    bad.address = "not an address";
    auto r = agent_bridge::create(app, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "could not resolve to any address");
}

TEST(bridge_start, stop_refuses_new_connections) {
    auto app = std::make_shared<recording_app>();
    bridge_options o;
    o.port = 0;
    auto b = agent_bridge::create(app, o);
    ASSERT_TRUE(b);
    auto port = (*b)->port();
    // Shows that the port was served before the stop, so the failed connection below is due to
    // stop() alone.
    EXPECT_EQ(send(port, {.method = "GET", .target = "/ping"}).status, 200u);
    (*b)->stop();
    // Gives the bridge's threads time to close the listening socket.
    std::this_thread::sleep_for(100ms);
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    // The connection itself must fail. A listener left open would accept the handshake even with
    // nobody to answer.
    EXPECT_TRUE(ec);
}

}  // namespace
}  // namespace zt::mcp

namespace zt::mcp::router {
namespace {

TEST(create_mindmap_decoding, walks_any_well_formed_body) {
    struct row {
        const char* body;
        unsigned status;  // 0: decodes
        const char* message;
    };
    for (auto [body, status, message] : {
             // The unknown field `x` must be skipped as a whole. It has a quote and brackets
             // inside strings, so a decoder that merely counted brackets would stop in the wrong
             // place.
             row{"{\"x\":{\"a\":[1,-2.5e+3,{\"b\\\"]\":\"}\"}]},\n \"mindmap\" : \"m\\\"\\\\\" ,\r\n\t\"source\":\"s\"}", 0, ""},
             row{" [ \"m\" ,\n\"s\" ] ", 0, ""},
             row{"{\"mindmap\":\"\\u00e9\",\"source\":\"\",\"mindmap2\":null}", 0, ""},
             row{"{\"source\":\"s\",\"mindmap\":{\"nodeData\":{}}}", 422, "mindmap: invalid type: map, expected a string"},
             row{"{\"mindmap\":\"m\",\n\"source\":7}", 422, "source: invalid type: integer `7`, expected a string at line 2 column 10"},
             row{"[1,\"s\"]", 422, "[0]: invalid type: integer `1`, expected a string"},
             row{"[]", 422, "invalid length 0"},
             row{"true", 422, "invalid type: boolean `true`, expected struct CreateMindmapRequest"},
             row{"{\"mindmap\":\"m\",\"source\":\"s\"}{}", 400, ""},
             row{"", 400, ""},
         }) {
        auto r = decode_create_mindmap(body);
        // Success is handled first, because only a failed result has an error to look at.
        if (status == 0) {
            EXPECT_TRUE(r) << body << (r ? "" : r.error().message);
            continue;
        }
        ASSERT_FALSE(r) << body;
        EXPECT_EQ(r.error().status, status) << body;
        // An empty message is found in every text, so the 400 rows check only the status.
        // Positions count from 1: in the second line `"source":7}` the name with its quotes takes
        // columns 1 to 8, the colon 9, and the value 7 stands in column 10.
        EXPECT_NE(r.error().message.find(message), std::string::npos) << r.error().message;
    }
    // The escaped quote comes out as a plain one, so the caller gets the decoded string and not
    // the raw text.
    auto ok = decode_create_mindmap(R"({"mindmap":"m\"q","source":"web"})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->mindmap, "m\"q");
    EXPECT_EQ(ok->source, "web");
}

TEST(login_query_decoding, form_rules) {
    // Both `+` and `%20` become a space, and `%2F` becomes a slash.
    EXPECT_EQ(decode_login_query("token=a+b%20c%2F").value(), "a b c/");
    EXPECT_EQ(decode_login_query("x=1&token=&y").value(), "");
    // A target without any query is refused like a query without the field.
    EXPECT_FALSE(decode_login_query(std::nullopt));
    // The byte FF occurs nowhere in UTF-8. Further down, C0 AF spells the slash in two bytes where
    // one is enough.
    EXPECT_FALSE(decode_login_query("token=%FF"));
    EXPECT_FALSE(decode_login_query("token=%C0%AF"));
    // These bytes would give 0x110000, one past the last code point 0x10FFFF.
    EXPECT_FALSE(decode_login_query("token=%F4%90%80%80"));
    // A percent sign without two hex digits after it is kept as it stands and is no error.
    EXPECT_EQ(decode_login_query("token=100%").value(), "100%");
}

}  // namespace
}  // namespace zt::mcp::router
