// The page fetch against a real HTTP server on loopback: URL checks, redirects, status
// texts, time limits, body limits and character-set handling.

#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <string>

#include "doc_convert/doc_convert.hpp"
#include "doc_convert/detail/url.hpp"
#include "loopback_server.hpp"

namespace {

using zt::doc_convert::convert_url_to_markdown;
using zt::doc_convert::fetch_options;
using zt::test::loopback_server;
using namespace std::chrono_literals;

// The short limit keeps the silent and dripping cases quick, since the server would hold those
// connections for about ten seconds.
auto quick() -> fetch_options {
    fetch_options o;
    o.time_limit = 1500ms;
    return o;
}

// Serves canned answers chosen by the request target, so a test picks a behaviour by the path it
// fetches. Unknown paths get status 500, which makes a mistyped path fail instead of passing as an
// empty page.
auto page_server() -> loopback_server {
    return loopback_server([](const loopback_server::exchange& ex) {
        const std::string& t = ex.target;
        if (t == "/page") {
            ex.send(loopback_server::response(200, "OK", "<html><body><h1>Hello</h1><p>World of pages.</p></body></html>",
                                              "Content-Type: text/html\r\n"));
        } else if (t.rfind("/hop/", 0) == 0) {
            // The number is how many redirects are still to come: /hop/3 goes through 2 and 1 to
            // 0, which answers with the page, so three redirects are followed.
            const int n = std::stoi(t.substr(5));
            if (n == 0) {
                ex.send(loopback_server::response(200, "OK", "<p>final stop</p>"));
            } else {
                ex.send(loopback_server::response(302, "Found", "", "Location: /hop/" + std::to_string(n - 1) + "\r\n"));
            }
        } else if (t == "/missing") {
            // The reason sent is "Nope", while the test expects "Not Found", so the text in the
            // error must derive from the code and not from the server's line.
            ex.send(loopback_server::response(404, "Nope", "<p>plenty of text in the error page</p>"));
        } else if (t == "/missing-and-huge") {
            // Announces 30,000,000 bytes, more than the body limit, and sends about a thousand.
            // The status has to be judged first, or the error would be about size or time.
            ex.send("HTTP/1.1 404 Not Found\r\nContent-Length: 30000000\r\n\r\n<p>" + std::string(1000, 'x'));
        } else if (t == "/odd-status") {
            ex.send(loopback_server::response(599, "Whatever", ""));
        } else if (t == "/silent") {
            ex.wait(10s);
        } else if (t == "/drip") {
            ex.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<p>");
            // One byte every 100 ms for up to 10 seconds. Data keeps arriving, so a limit on idle
            // time would not end this; a limit on the whole request does.
            for (int i = 0; i < 100 && ex.wait(100ms); ++i) ex.send("a");
        } else if (t == "/latin1") {
            // The byte E9 is a valid letter in the declared character set but does not form valid
            // UTF-8 before "<".
            ex.send(loopback_server::response(200, "OK", "<p>caf\xE9</p>", "Content-Type: text/html; charset=iso-8859-1\r\n"));
        } else if (t == "/bom") {
            ex.send(loopback_server::response(200, "OK", "\xEF\xBB\xBF<p>caf\xC3\xA9</p>"));
        } else if (t == "/zip-looking") {
            ex.send(loopback_server::response(200, "OK", std::string("PK\x03\x04 not a package", 18)));
        } else if (t.rfind("/size/", 0) == 0 || t.rfind("/chunked/", 0) == 0) {
            // Both paths share the size parsing and the body; the letter after the first slash
            // tells them apart.
            const bool chunked = t[1] == 'c';
            const std::size_t size = std::stoul(t.substr(t.find('/', 1) + 1));
            std::string body = "<p>";
            // Fills up with x and leaves room for the four bytes of the closing tag, so the body
            // has exactly size bytes and its text size - 7.
            body.resize(size - 4, 'x');
            body += "</p>";
            body.resize(size, ' ');
            if (!chunked) {
                ex.send(loopback_server::response(200, "OK", body));
            } else {
                // No Content-Length is sent, so the client cannot refuse the body up front and has
                // to count the bytes as they come.
                ex.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
                for (std::size_t at = 0; at < body.size(); at += 65536) {
                    const std::string piece = body.substr(at, 65536);
                    char len[32];
                    // Chunked transfer coding gives the length of a chunk in hexadecimal: a full
                    // piece of 65,536 bytes is announced as 10000.
                    std::snprintf(len, sizeof len, "%zx\r\n", piece.size());
                    // A client that reaches its limit may hang up in the middle of the body, so
                    // the handler stops at the first failed send.
                    if (!ex.send(len) || !ex.send(piece) || !ex.send("\r\n")) return;
                }
                // A chunk of length zero marks the proper end of the body; without it the transfer
                // would count as cut off.
                ex.send("0\r\n\r\n");
            }
        } else {
            ex.send(loopback_server::response(500, "Internal Server Error", ""));
        }
    });
}

TEST(UrlChecks, RefusesTextsThatAreNoHttpUrls) {
    struct row {
        std::string url;
        std::string error;
    };
    const row rows[] = {
        {"example.com", "invalid URL"},
        {"", "invalid URL"},
        {"   ", "invalid URL"},
        {"http://", "invalid URL"},
        {"http://exa mple.com/", "invalid URL"},
        {"http://example.com:99999/", "invalid URL"},
        {"http://example.com:12ab/", "invalid URL"},
        {"http://[::1/", "invalid URL"},
        {"http://1.2.3.256/", "invalid URL"},
        {"https://user@/", "invalid URL"},
        {"ftp://example.com/file", "only http/https URLs are supported"},
        {"file:///etc/passwd", "only http/https URLs are supported"},
        {"data:text/html,<p>hi</p>", "only http/https URLs are supported"},
        {"javascript:alert(1)", "only http/https URLs are supported"},
        {"localhost:8080", "only http/https URLs are supported"},
    };
    for (const auto& r : rows) {
        const auto result = convert_url_to_markdown(r.url, quick());
        // ASSERT is needed here, as the next line reads the error, which exists only when the call
        // failed.
        ASSERT_FALSE(result) << r.url;
        EXPECT_EQ(result.error().message, r.error) << r.url;
    }
}

TEST(UrlChecks, NormalisesHttpUrlsByTheUrlRules) {
    using zt::doc_convert::detail::parse_url;
    struct row {
        std::string in;
        std::string out;
    };
    // In the first row the dot segments fold /a/./b/../c into /a/c, the blank becomes %20 and the
    // fragment is gone, since it is not part of a request. Port 80 is the default for http and is
    // dropped, while 8080 stays. In 0x7f.1 the first part is hexadecimal 127 and the last one
    // fills the remaining three bytes, giving 127.0.0.1. A tab inside the text is removed, and the
    // non-ASCII host turns into its Punycode form.
    const row rows[] = {
        {"HTTPS://Example.COM/a/./b/../c?q=1 2#frag", "https://example.com/a/c?q=1%202"},
        {"  http://example.com  ", "http://example.com/"},
        {"http:\\\\example.com\\x\\y", "http://example.com/x/y"},
        {"http://example.com:80/", "http://example.com/"},
        {"http://example.com:8080", "http://example.com:8080/"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://[0:0::1]:81/", "http://[::1]:81/"},
        {"http://ex\tample.com/", "http://example.com/"},
        {"http://b\xC3\xBC" "cher.example/", "http://xn--bcher-kva.example/"},
        {"http://u:p@host/", "http://u:p@host/"},
    };
    for (const auto& r : rows) {
        const auto parsed = parse_url(r.in);
        ASSERT_TRUE(parsed) << r.in;
        EXPECT_EQ(parsed->request_url, r.out) << r.in;
    }
}

TEST(UrlFetch, ConvertsAPageAndAcceptsAnUpperCaseScheme) {
    auto server = page_server();
    std::string url = server.url("/page");
    // Swaps the first four letters, so the scheme reads HTTP while host, port and path stay as the
    // server gave them.
    url.replace(0, 4, "HTTP");
    const auto result = convert_url_to_markdown(url, quick());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->markdown, "# Hello\n\nWorld of pages.\n");
    EXPECT_FALSE(result->sparse);
    EXPECT_NE(server.last_request().find("User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 "
                                        "(KHTML, like Gecko) Chrome/126.0 Safari/537.36\r\n"),
              std::string::npos);
    // Position 0 means that the recorded request begins with this line, so the path arrived
    // unchanged.
    EXPECT_EQ(server.last_request().find("GET /page HTTP/1.1\r\n"), 0u);
}

TEST(UrlFetch, FollowsTheSystemProxySettings) {
    auto server = page_server();
    const char* names[] = {"http_proxy", "https_proxy", "ALL_PROXY", "all_proxy", "no_proxy", "NO_PROXY"};
    // A proxy that answers nothing: the fetch fails when it goes there ...
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    const auto via_proxy = convert_url_to_markdown(server.url("/page"), quick());
    // EXPECT and not ASSERT, because an early return here would leave the proxy variable set for
    // the tests that follow in this process.
    EXPECT_FALSE(via_proxy);
    // ... and goes direct to hosts the settings exempt.
    ::setenv("no_proxy", "127.0.0.1", 1);
    const auto direct = convert_url_to_markdown(server.url("/page"), quick());
    // The variables belong to the whole process, so they are cleared before the ASSERT below can
    // leave the test.
    for (const char* name : names) ::unsetenv(name);
    ASSERT_TRUE(direct) << direct.error().message;
    EXPECT_EQ(direct->markdown, "# Hello\n\nWorld of pages.\n");
}

TEST(UrlFetch, SerialisesMarkdownBeforeSparse) {
    // ordered_json keeps the order of insertion, so the dump shows the order in which the
    // conversion writes the two fields.
    nlohmann::ordered_json j = zt::doc_convert::url_markdown{"# Hi\n", true};
    EXPECT_EQ(j.dump(), R"({"markdown":"# Hi\n","sparse":true})");
}

TEST(UrlFetch, FollowsRedirectsUpToTen) {
    auto server = page_server();
    const auto three = convert_url_to_markdown(server.url("/hop/3"), quick());
    ASSERT_TRUE(three) << three.error().message;
    EXPECT_EQ(three->markdown, "final stop\n");
    // Ten redirects are still followed and eleven are not, which fixes the limit as inclusive.
    const auto ten = convert_url_to_markdown(server.url("/hop/10"), quick());
    EXPECT_TRUE(ten) << ten.error().message;
    const auto eleven = convert_url_to_markdown(server.url("/hop/11"), quick());
    ASSERT_FALSE(eleven);
    EXPECT_EQ(eleven.error().message.rfind("fetch failed: ", 0), 0u) << eleven.error().message;
    // The prefix must be followed by some reason; its wording is left open.
    EXPECT_NE(eleven.error().message, "fetch failed: ");
}

TEST(UrlFetch, StatusOutsideSuccessNamesCodeAndReason) {
    auto server = page_server();
    const auto missing = convert_url_to_markdown(server.url("/missing"), quick());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "fetch failed: HTTP 404 Not Found");
    const auto huge = convert_url_to_markdown(server.url("/missing-and-huge"), quick());
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message, "fetch failed: HTTP 404 Not Found");
    // Code 599 has no standard reason phrase, so a fixed text takes its place and the server's
    // "Whatever" is not shown.
    const auto odd = convert_url_to_markdown(server.url("/odd-status"), quick());
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().message, "fetch failed: HTTP 599 <unknown status code>");
}

TEST(UrlFetch, ConnectionFailureIsAFetchFailure) {
    int port = 0;
    {
        // The inner scope ends the server and keeps its port number, so the fetch below goes to a
        // port on which this server no longer listens.
        auto server = page_server();
        port = server.port();
    }
    const auto result = convert_url_to_markdown("http://127.0.0.1:" + std::to_string(port) + "/", quick());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message.rfind("fetch failed: ", 0), 0u) << result.error().message;
}

TEST(UrlFetch, SilentServerAndDrippedBodyEndInFailures) {
    auto server = page_server();
    const auto start = std::chrono::steady_clock::now();
    const auto silent = convert_url_to_markdown(server.url("/silent"), quick());
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().message.rfind("fetch failed: ", 0), 0u) << silent.error().message;
    // The body had begun: the client's text alone, without the prefix.
    const auto drip = convert_url_to_markdown(server.url("/drip"), quick());
    ASSERT_FALSE(drip);
    EXPECT_EQ(drip.error().message.find("fetch failed"), std::string::npos) << drip.error().message;
    EXPECT_FALSE(drip.error().message.empty());
    // Two limits of 1.5 seconds add up to about 3. Either path left to run its course would take
    // around 10 seconds, so staying below 8 shows that the limit ended both.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
}

TEST(UrlFetch, BodyLimitIsTwentyMebibytesInclusive) {
    auto server = page_server();
    // This is 20 * 1024 * 1024 bytes.
    constexpr std::size_t limit = 20'971'520;
    for (const char* kind : {"/size/", "/chunked/"}) {
        // Default options replace quick() here, so that the short time limit does not interfere
        // with a transfer of 20 MiB.
        const auto exact = convert_url_to_markdown(server.url(kind + std::to_string(limit)), fetch_options{});
        ASSERT_TRUE(exact) << kind << exact.error().message;
        EXPECT_EQ(exact->markdown.size(), limit - 7 + 1) << kind;  // the x run and its newline
        // The text is a single unbroken word on a page far above 10,000 bytes, so it counts as
        // sparse.
        EXPECT_TRUE(exact->sparse);
        // One byte more must fail with the same message for both kinds, whether the size was
        // announced or had to be counted.
        const auto over = convert_url_to_markdown(server.url(kind + std::to_string(limit + 1)), fetch_options{});
        ASSERT_FALSE(over) << kind;
        EXPECT_EQ(over.error().message, "input too large") << kind;
    }
}

TEST(UrlFetch, BytesMustBeUtf8WhateverTheDeclaredCharset) {
    auto server = page_server();
    const auto latin1 = convert_url_to_markdown(server.url("/latin1"), quick());
    // The declared character set does not lead to a conversion: bytes that are not UTF-8 are
    // refused.
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error().message, "invalid UTF-8 content");
    const auto bom = convert_url_to_markdown(server.url("/bom"), quick());
    ASSERT_TRUE(bom) << bom.error().message;
    // The three bytes of the byte order mark must not show up in the text.
    EXPECT_EQ(bom->markdown, "caf\xC3\xA9\n");
    // A page is read as HTML even when it starts like a zip archive.
    const auto zipish = convert_url_to_markdown(server.url("/zip-looking"), quick());
    ASSERT_TRUE(zipish) << zipish.error().message;
}

}  // namespace
