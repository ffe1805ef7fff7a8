/*
 * Runs the HTTP plugin commands against loopback servers whose handlers script each answer. A
 * request is first registered with fetch, which returns an id; fetch_send then delivers the status
 * and headers, and repeated fetch_read_body calls deliver the body in base64 pieces until one is
 * marked done. Reading to the end or cancelling removes the id, after which a read reports an
 * unknown request. The tests follow that order and check streaming, cancelling, the URL scope,
 * redirects, error texts, proxies and large bodies.
 */
#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net_fixture.hpp"
#include "loopback_server.hpp"
#include "shell/services/net/transfer.hpp"

using namespace zt;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Body pieces travel as base64 because a JSON string cannot carry arbitrary bytes.
auto decode(const json& chunk) -> std::string { return shell::net::base64_decode(chunk["data"].get<std::string>()).value(); }

// On failure value holds the error alone; the part of the body read before it is dropped.
struct body_result {
    bool ok = false;
    std::string value;  // the body, or the error
};

/// Reads the whole remaining body.
auto read_all(test::net_app& app, uint64_t rid) -> body_result {
    std::string body;
    // The piece is appended before done is checked, so data that comes with the final answer is
    // kept.
    for (;;) {
        auto a = app.call("plugin:http|fetch_read_body", {{"rid", rid}});
        if (!a.ok) return {false, a.value.is_string() ? a.value.get<std::string>() : a.value.dump()};
        body += decode(a.value);
        if (a.value["done"]) return {true, body};
    }
}

// Registers a request and returns its id, or 0 after recording a failure. The check is an EXPECT
// because an ASSERT cannot be used in a function that returns a value.
auto fetch(test::net_app& app, json args) -> uint64_t {
    auto a = app.call("plugin:http|fetch", std::move(args));
    EXPECT_TRUE(a.ok) << a.value;
    return a.ok ? a.value.get<uint64_t>() : 0;
}

}  // namespace

TEST(http_fetch, streamed_body_reaches_the_page_before_the_server_ends) {
    std::promise<void> release;
    // A shared future can be copied into the handler, which a plain future does not allow.
    auto released = release.get_future().share();
    test::loopback_server server([released](const test::http_request&, test::connection& c) {
        c.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        c.chunk("data: {\"n\":1}\n\n");
        released.wait_for(10s);  // the rest only once the page has seen the first event
        c.chunk("data: {\"n\":2}\n\n");
        c.chunk("data: [DONE]\n\n");
        c.chunk("");
    });
    test::net_app app;
    auto rid = fetch(app, {{"method", "POST"}, {"url", server.url("/chat/completions")}, {"body", shell::net::base64_encode("{}")}});
    auto head = app.call("plugin:http|fetch_send", {{"rid", rid}});
    ASSERT_TRUE(head.ok) << head.value;
    EXPECT_EQ(head.value["status"], 200);
    EXPECT_EQ(head.value["statusText"], "OK");
    EXPECT_EQ(head.value["rid"], rid);
    EXPECT_NE(std::find(head.value["headers"].begin(), head.value["headers"].end(), json::array({"Content-Type", "text/event-stream"})),
              head.value["headers"].end());

    // The 5 second limit is shorter than the handler's 10 second wait. A read that held the first
    // event back until more data came would therefore fail here, not pass late.
    auto first = app.call("plugin:http|fetch_read_body", {{"rid", rid}}, 5s);
    ASSERT_TRUE(first.ok) << first.value;
    EXPECT_EQ(decode(first.value), "data: {\"n\":1}\n\n");
    EXPECT_FALSE(first.value["done"]);
    // If an assertion ends the test before this point, the handler still finishes, because its
    // wait is bounded.
    release.set_value();
    auto rest = read_all(app, rid);
    ASSERT_TRUE(rest.ok) << rest.value;
    EXPECT_EQ(rest.value, "data: {\"n\":2}\n\ndata: [DONE]\n\n");
    // Once read to its end the request is gone.
    EXPECT_EQ(app.call("plugin:http|fetch_read_body", {{"rid", rid}}).value, fmt::format("no request with id {}", rid));
}

TEST(http_fetch, request_method_headers_and_body_arrive) {
    test::loopback_server server([](const test::http_request& r, test::connection& c) {
        c.respond(201, "Created", r.method + " " + r.target + " " + r.headers.at("x-test") + " " + r.body);
    });
    test::net_app app;
    // The lower-case method must arrive as PUT. The body ends in the byte 0xff, which is not valid
    // UTF-8, so it shows that the base64 form carries raw bytes through unchanged.
    auto rid = fetch(app, {{"method", "put"},
                           {"url", server.url("/items?a=1")},
                           {"headers", json::array({json::array({"X-Test", "yes"}), json::array({"Content-Type", "text/plain"})})},
                           {"body", shell::net::base64_encode("hello \x01\xff")}});
    auto head = app.call("plugin:http|fetch_send", {{"rid", rid}});
    ASSERT_TRUE(head.ok) << head.value;
    EXPECT_EQ(head.value["status"], 201);
    EXPECT_EQ(head.value["url"], server.url("/items?a=1"));
    EXPECT_EQ(read_all(app, rid).value, "PUT /items?a=1 yes hello \x01\xff");
}

TEST(http_fetch, cancel_stops_the_transfer_and_rejects_the_waiting_read) {
    // Declared before the server because the handler keeps a reference to it.
    std::promise<void> peer_gone;
    test::loopback_server slow([&peer_gone](const test::http_request&, test::connection& c) {
        c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        c.chunk("first");
        // Sends for up to 400 times 25 ms, about 10 seconds, unless a write fails because the peer
        // has closed. The promise is set only on such a failure, so the 5 second wait below
        // succeeds only if cancelling really closed the connection.
        for (int i = 0; i < 400; ++i) {
            std::this_thread::sleep_for(25ms);
            if (!c.chunk("x")) return peer_gone.set_value();
        }
    });
    test::net_app app;
    // An idle stream: the read waits, the cancel answers it.
    test::loopback_server idle([](const test::http_request&, test::connection& c) {
        c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        // Keeps the connection open without data, so the pending read has nothing to return when
        // the cancel comes.
        std::this_thread::sleep_for(1500ms);
    });
    auto idle_rid = fetch(app, {{"url", idle.url()}});
    ASSERT_TRUE(app.call("plugin:http|fetch_send", {{"rid", idle_rid}}).ok);
    auto waiting = app.start("plugin:http|fetch_read_body", {{"rid", idle_rid}});
    // Gives the read time to be waiting before the cancel is sent.
    std::this_thread::sleep_for(100ms);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(app.call("plugin:http|fetch_cancel", {{"rid", idle_rid}}).ok);
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    auto w = waiting.get();
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.value, "Request cancelled");

    auto rid = fetch(app, {{"url", slow.url()}});
    ASSERT_TRUE(app.call("plugin:http|fetch_send", {{"rid", rid}}).ok);
    ASSERT_TRUE(app.call("plugin:http|fetch_read_body", {{"rid", rid}}).ok);
    t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(app.call("plugin:http|fetch_cancel", {{"rid", rid}}).ok);
    EXPECT_EQ(peer_gone.get_future().wait_for(5s), std::future_status::ready) << "the server kept sending";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_EQ(app.call("plugin:http|fetch_read_body", {{"rid", rid}}).value, fmt::format("no request with id {}", rid));
    // Cancelling again, or a request that has ended, is harmless.
    EXPECT_TRUE(app.call("plugin:http|fetch_cancel", {{"rid", rid}}).ok);
}

struct scope_case {
    std::string url;
};
class http_scope : public ::testing::TestWithParam<scope_case> {};

// The refusal comes from fetch itself, so no id is handed out and fetch_send is never reached.
TEST_P(http_scope, url_outside_the_scope_is_refused_with_the_access_rule_text) {
    test::net_app app;
    auto a = app.call("plugin:http|fetch", {{"url", GetParam().url}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "url not allowed on the configured scope: " + GetParam().url);
}

// The cases vary one part at a time: a foreign host, a private address with a port, a loopback
// address under another scheme, and a file URL. The last host merely begins with localhost, so a
// prefix match on the name would wrongly let it through.
INSTANTIATE_TEST_SUITE_P(refused, http_scope,
                         ::testing::Values(scope_case{"http://example.com/"}, scope_case{"http://10.0.0.1:8080/x"},
                                           scope_case{"ftp://127.0.0.1/file"}, scope_case{"file:///etc/passwd"},
                                           scope_case{"http://localhost.example.com/"}));

// The POST to /start gets 302 to /middle, then 303 to the relative "final?x=1", which resolves
// against /middle to /final?x=1. The final answer echoes the method and whether the authorization
// header arrived, so the body shows what the last hop received.
TEST(http_fetch, redirects_are_followed_and_each_hop_checked) {
    test::loopback_server server([](const test::http_request& r, test::connection& c) {
        if (r.target == "/start") return (void)c.respond(302, "Found", "", {"Location: /middle"});
        if (r.target == "/middle") return (void)c.respond(303, "See Other", "", {"Location: final?x=1"});
        if (r.target == "/final?x=1") return (void)c.respond(200, "OK", r.method + (r.headers.count("authorization") ? " auth" : ""));
        if (r.target == "/away") return (void)c.respond(301, "Moved", "", {"Location: http://example.com/stolen"});
        if (r.target == "/loop") return (void)c.respond(307, "Again", "", {"Location: /loop"});
        c.respond(404, "Not Found", "nothing here");
    });
    test::net_app app;

    auto rid = fetch(app, {{"method", "POST"}, {"url", server.url("/start")}, {"body", shell::net::base64_encode("x")},
                           {"headers", json::array({json::array({"Authorization", "Bearer k"})})}});
    auto head = app.call("plugin:http|fetch_send", {{"rid", rid}});
    ASSERT_TRUE(head.ok) << head.value;
    EXPECT_EQ(head.value["status"], 200);
    EXPECT_EQ(head.value["url"], server.url("/final?x=1"));
    EXPECT_EQ(read_all(app, rid).value, "GET auth") << "a POST becomes GET after 302/303; same-origin credentials stay";

    struct failing {
        std::string path;
        std::string error;
    };
    // The start URL passes the scope check in both cases, so fetch succeeds and the error appears
    // only in fetch_send, while the redirects are being followed.
    for (const auto& f : {failing{"/away", "url not allowed on the configured scope: http://example.com/stolen"},
                          failing{"/loop", "too many redirects (more than 20) from " + server.url("/loop")}}) {
        auto r = fetch(app, {{"url", server.url(f.path)}});
        auto h = app.call("plugin:http|fetch_send", {{"rid", r}});
        EXPECT_FALSE(h.ok);
        EXPECT_EQ(h.value, f.error);
    }

    // Not following: the redirect itself is the answer.
    auto manual = fetch(app, {{"url", server.url("/start")}, {"maxRedirections", 0}});
    auto mh = app.call("plugin:http|fetch_send", {{"rid", manual}});
    EXPECT_EQ(mh.value["status"], 302);

    // An HTTP error status is still a successful transfer: the head arrives as usual and the body
    // can be read.
    auto missing = fetch(app, {{"url", server.url("/nope")}});
    auto nh = app.call("plugin:http|fetch_send", {{"rid", missing}});
    EXPECT_EQ(nh.value["status"], 404);
    EXPECT_EQ(nh.value["statusText"], "Not Found");
    EXPECT_EQ(read_all(app, missing).value, "nothing here");
}

TEST(http_fetch, transport_failures_have_clear_messages) {
    unsigned short closed_port = 0;
    {
        // The server lives just long enough to obtain a port number; leaving this block destroys
        // it, so the later connection finds no listener.
        test::loopback_server gone([](const test::http_request&, test::connection&) {});
        closed_port = gone.port();
    }
    test::loopback_server server([](const test::http_request& r, test::connection& c) {
        if (r.target == "/drop") {
            c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
            return;  // the connection closes 90 bytes short
        }
        std::this_thread::sleep_for(1s);  // "/slow" answers too late
    });
    test::net_app app;

    auto refused_url = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
    auto r1 = fetch(app, {{"url", refused_url}});
    auto h1 = app.call("plugin:http|fetch_send", {{"rid", r1}});
    EXPECT_FALSE(h1.ok);
    EXPECT_TRUE(h1.value.get<std::string>().starts_with("error sending request for url (" + refused_url + "): ")) << h1.value;
    // Leaving out the first letter matches both "Connect" and "connect".
    EXPECT_NE(h1.value.get<std::string>().find("onnect"), std::string::npos) << h1.value;

    auto r2 = fetch(app, {{"url", server.url("/drop")}});
    // The head is complete and therefore succeeds; the missing bytes can only be noticed while
    // reading the body.
    ASSERT_TRUE(app.call("plugin:http|fetch_send", {{"rid", r2}}).ok);
    auto body = read_all(app, r2);
    EXPECT_FALSE(body.ok);
    EXPECT_TRUE(body.value.starts_with("error reading the response body of " + server.url("/drop"))) << body.value;

    // The timeout is in milliseconds: 300 runs out well before the handler's one second sleep
    // ends.
    auto r3 = fetch(app, {{"url", server.url("/slow")}, {"timeout", 300}});
    auto h3 = app.call("plugin:http|fetch_send", {{"rid", r3}});
    EXPECT_FALSE(h3.ok);
    EXPECT_NE(h3.value.get<std::string>().find("timed out"), std::string::npos) << h3.value;
}

TEST(http_fetch, bad_arguments_are_refused_before_any_traffic) {
    test::net_app app;
    struct bad {
        json args;
        std::string starts;
    };
    // Names under .test are reserved and do not resolve. A header or method that got past its
    // check would thus end in a connection error, whose text does not begin with "invalid".
    for (const auto& b : {bad{{{"url", "https://x.test/"}, {"headers", json::array({json::array({"Bad Name", "v"})})}}, ""},
                          bad{{{"url", "https://x.test/"}, {"headers", json::array({json::array({"X", "a\r\nInjected: 1"})})}}, ""},
                          bad{{{"url", "https://x.test/"}, {"body", "not base64!"}}, "invalid args `body` for command `fetch`"},
                          bad{{{"url", "https://x.test/"}, {"method", "GET /x"}}, ""},
                          bad{json::object(), "invalid args `url` for command `fetch`"}}) {
        auto a = app.call("plugin:http|fetch", b.args);
        // Refusal may come at either stage, so a case that receives an id must still fail in
        // fetch_send.
        if (a.ok) {
            // Header and method checks run with the transfer: the head is refused.
            auto h = app.call("plugin:http|fetch_send", {{"rid", a.value}});
            EXPECT_FALSE(h.ok) << b.args;
            EXPECT_TRUE(h.value.get<std::string>().starts_with("invalid")) << h.value;
        } else {
            EXPECT_TRUE(a.value.get<std::string>().starts_with(b.starts)) << a.value;
        }
    }
}

TEST(http_fetch, proxy_is_used_only_when_asked) {
    test::loopback_server target([](const test::http_request&, test::connection& c) { c.respond(200, "OK", "direct"); });
    // A proxy receives the absolute URL as its request target, so echoing the target proves which
    // way the request went.
    test::loopback_server proxy([](const test::http_request& r, test::connection& c) { c.respond(200, "OK", "via proxy " + r.target); });
    // An environment proxy must never be picked up.
    ::setenv("http_proxy", proxy.url().c_str(), 1);
    ::setenv("HTTP_PROXY", proxy.url().c_str(), 1);
    ::setenv("ALL_PROXY", proxy.url().c_str(), 1);
    test::net_app app;
    auto direct = fetch(app, {{"url", target.url("/a")}});
    ASSERT_TRUE(app.call("plugin:http|fetch_send", {{"rid", direct}}).ok);
    EXPECT_EQ(read_all(app, direct).value, "direct");

    auto via = fetch(app, {{"url", target.url("/b")}, {"proxy", {{"all", proxy.url()}}}});
    ASSERT_TRUE(app.call("plugin:http|fetch_send", {{"rid", via}}).ok);
    EXPECT_EQ(read_all(app, via).value, "via proxy " + target.url("/b"));
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("ALL_PROXY");
}

TEST(http_fetch, large_bodies_arrive_whole_through_the_bounded_buffer) {
    std::string big(5 << 20, '\0');
    // The 26-letter pattern does not line up with power-of-two block sizes. A lost 65536-byte
    // block, for example, shifts the letters after it by 16, so a gap shows in the content as well
    // as in the length.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    test::loopback_server server([&big](const test::http_request&, test::connection& c) { c.respond(200, "OK", big); });
    test::net_app app;
    auto rid = fetch(app, {{"url", server.url()}});
    ASSERT_TRUE(app.call("plugin:http|fetch_send", {{"rid", rid}}).ok);
    std::this_thread::sleep_for(300ms);  // let the unread part fill up and pause the transfer
    auto body = read_all(app, rid);
    ASSERT_TRUE(body.ok);
    EXPECT_EQ(body.value.size(), big.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 5242880 bytes.
    EXPECT_TRUE(body.value == big);
}
