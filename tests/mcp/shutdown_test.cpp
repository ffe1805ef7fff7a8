// The bridge's own event loops: one thread per connection for its whole life, and a shutdown that
// ends open requests, sessions and streams without hanging, from any thread.

#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "mcp/common/mindmap/operations.hpp"
#include "mcp/router/bridge.hpp"
#include "mcp/router/io_loops.hpp"
#include "tests/mcp/event_stream.hpp"

namespace zt::mcp {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// One client connection that keeps its socket between requests.
struct client {
    asio::io_context io;
    tcp::socket socket{io};
    boost::beast::flat_buffer buffer;

    explicit client(std::uint16_t port) { socket.connect({asio::ip::make_address("127.0.0.1"), port}); }

    auto post(const std::string& body, const std::string& sid = {}) -> http::response<http::string_body> {
        http::request<http::string_body> req{http::verb::post, "/mcp", 11};
        req.set(http::field::host, "localhost");
        req.set(http::field::accept, "application/json, text/event-stream");
        req.set(http::field::content_type, "application/json");
        if (!sid.empty()) req.set("Mcp-Session-Id", sid);
        req.body() = body;
        req.prepare_payload();
        boost::system::error_code ec;
        http::write(socket, req, ec);
        http::response<http::string_body> res;
        if (!ec) http::read(socket, buffer, res, ec);
        return res;  // result 0 when the connection ended without an answer
    }
};

auto initialize_body() -> std::string {
    return json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"},
                {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()},
                            {"clientInfo", {{"name", "t"}, {"version", "1"}}}}}}.dump();
}

auto call_body(int id, const char* topic) -> std::string {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                {"params", {{"name", "add_child"}, {"arguments", {{"parent_id", "1"}, {"topic", topic}}}}}}.dump();
}

// The text of the single tool result in an event-stream answer.
auto result_text(const http::response<http::string_body>& res) -> std::string {
    auto pos = res.body().find("data: ");
    if (pos == std::string::npos) return {};
    auto end = res.body().find('\n', pos);
    return json::parse(res.body().substr(pos + 6, end - pos - 6))["result"]["content"][0]["text"];
}

auto start(std::shared_ptr<recording_app> app, bridge_options o) -> std::shared_ptr<agent_bridge> {
    o.port = 0;
    auto b = agent_bridge::create(std::move(app), o);
    EXPECT_TRUE(b) << b.error().message;
    return b ? *b : nullptr;
}

TEST(event_loops, a_connection_stays_on_one_thread_and_answers_arrive_from_another) {
    auto app = std::make_shared<recording_app>();
    std::mutex lock;
    std::vector<std::thread::id> emitted_on;
    std::vector<std::thread> ui_threads;
    std::weak_ptr<recording_app> weak = app;
    app->on_emit = [&, weak](const recording_app::emitted& e) {
        if (e.event != "operation") return;
        std::lock_guard guard(lock);
        emitted_on.push_back(std::this_thread::get_id());
        // The interface answers from a thread of its own.
        ui_threads.emplace_back([weak, id = e.payload["requestId"], topic = e.payload["data"]["topic"]] {
            if (auto ui = weak.lock()) ui->deliver_from_ui("success", json{{"requestId", id}, {"payload", topic}});
        });
    };
    bridge_options o;
    o.io_threads = 2;
    auto bridge = start(app, o);
    ASSERT_TRUE(bridge);
    client a(bridge->port());
    const std::string sid(a.post(initialize_body())["Mcp-Session-Id"]);
    ASSERT_FALSE(sid.empty());
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(result_text(a.post(call_body(i, "on a"), sid)), "\"on a\"");
    client b(bridge->port());
    EXPECT_EQ(result_text(b.post(call_body(4, "on b"), sid)), "\"on b\"");

    std::lock_guard guard(lock);
    ASSERT_EQ(emitted_on.size(), 4u);
    EXPECT_EQ(emitted_on[0], emitted_on[1]);
    EXPECT_EQ(emitted_on[1], emitted_on[2]);
    EXPECT_NE(emitted_on[2], emitted_on[3]);  // the next connection went to the other loop
    EXPECT_EQ(std::set(emitted_on.begin(), emitted_on.end()).count(std::this_thread::get_id()), 0u);
    for (auto& t : ui_threads) t.join();
}

TEST(event_loops, finish_ends_idle_loops_and_stops_work_that_outlives_the_wait) {
    router::io_loops loops(2);
    std::promise<bool> inside;
    asio::post(loops.at(1), [&] { inside.set_value(loops.on_loop_thread()); });
    EXPECT_TRUE(inside.get_future().get());
    EXPECT_FALSE(loops.on_loop_thread());
    EXPECT_NE(&loops.next(), &loops.next());

    // A timer far in the future keeps its loop busy; finish gives up on it after the wait.
    asio::steady_timer timer(loops.at(0), std::chrono::hours(1));
    timer.async_wait([](const boost::system::error_code&) {});
    auto finished = std::async(std::launch::async, [&] { loops.finish(50ms); });
    EXPECT_EQ(finished.wait_for(5s), std::future_status::ready);
    loops.finish(0ms);  // a second finish does nothing
}

struct shutdown_case {
    const char* name;
    bool from_a_loop_thread;
};

class bridge_shutdown : public ::testing::TestWithParam<shutdown_case> {};

TEST_P(bridge_shutdown, ends_open_calls_sessions_streams_and_idle_connections) {
    const auto param = GetParam();
    auto app = std::make_shared<recording_app>();
    bridge_options o;
    o.answer_timeout = 30s;  // never answered: only the shutdown can end the call
    o.shutdown_grace = 100ms;
    o.io_threads = 2;
    auto bridge = start(app, o);
    ASSERT_TRUE(bridge);
    const auto port = bridge->port();

    std::promise<void> call_out;
    std::once_flag once;
    std::weak_ptr<agent_bridge> weak_bridge = bridge;
    app->on_emit = [&, weak_bridge](const recording_app::emitted& e) {
        if (e.event != "operation") return;
        std::call_once(once, [&] {
            // On the connection's own loop: shutdown must hand its waiting to another thread.
            if (param.from_a_loop_thread)
                if (auto b = weak_bridge.lock()) b->shutdown(o.shutdown_grace);
            call_out.set_value();
        });
    };

    client session(port);
    const std::string sid(session.post(initialize_body())["Mcp-Session-Id"]);
    ASSERT_FALSE(sid.empty());

    // An event stream, an idle keep-alive connection and a tool call left waiting.
    auto stream = testing::open_event_stream(session.io, port, sid);
    std::string seen;
    boost::system::error_code ec;
    while (!ec && seen.find("retry: 3000") == std::string::npos) {
        char chunk[512];
        seen.append(chunk, stream.read_some(asio::buffer(chunk), ec));
    }
    ASSERT_FALSE(ec);  // the stream is open before anything else happens
    tcp::socket idle(session.io);
    idle.connect({asio::ip::make_address("127.0.0.1"), port});
    auto waiting = std::async(std::launch::async, [&] {
        client c(port);
        return c.post(call_body(7, "late"), sid);
    });
    ASSERT_EQ(call_out.get_future().wait_for(5s), std::future_status::ready);
    if (!param.from_a_loop_thread) {
        for (int i = 0; i < 500 && bridge->connection_count() < 4; ++i) std::this_thread::sleep_for(2ms);
        EXPECT_EQ(bridge->connection_count(), 4u);
        EXPECT_EQ(bridge->session_count(), 1u);
        auto done = std::async(std::launch::async, [&] { bridge->shutdown(o.shutdown_grace); });
        ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    }
    // The waiting call is answered as a closed channel once the grace has passed.
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    auto answer = waiting.get();
    EXPECT_EQ(answer.result_int(), 200u);
    EXPECT_EQ(result_text(answer), mindmap::closed_text);
    for (int i = 0; i < 2500 && bridge->connection_count() > 0; ++i) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(bridge->connection_count(), 0u);
    EXPECT_EQ(bridge->session_count(), 0u);

    // The stream and the idle connection were ended by the server.
    std::string rest;
    asio::read(stream, asio::dynamic_buffer(rest), ec);
    EXPECT_EQ(ec, asio::error::eof);
    EXPECT_NE(rest.find("0\r\n\r\n"), std::string::npos);  // the last chunk: the stream ended cleanly
    char byte;
    idle.read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof);
    // Nothing listens any more, and a second shutdown does nothing.
    tcp::socket late(session.io);
    late.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    EXPECT_TRUE(ec);
    bridge->shutdown(o.shutdown_grace);
    bridge.reset();
}

INSTANTIATE_TEST_SUITE_P(threads, bridge_shutdown,
                         ::testing::Values(shutdown_case{"from_the_caller", false}, shutdown_case{"from_a_loop_thread", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zt::mcp
