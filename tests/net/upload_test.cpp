/*
 * Runs the upload plugin's two commands through a test app against a loopback HTTP server whose
 * handler is scripted in the test. A test sets up its data folder first, then the server and the
 * app, and makes a blocking call. It then checks three things: the answer, the files left in the
 * folder and, where they matter, the progress events the app gathered. Handlers write raw response
 * heads where the length or the framing of the body is the point of the test.
 */
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/atomic_file.hpp"
#include "loopback_server.hpp"
#include "net_fixture.hpp"
#include "temp_dir.hpp"

using namespace zt;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

/// $APPDATA inside a temporary folder, where the file-system scope admits downloads.
struct app_data {
    test::temp_dir root;
    fs::path folder;
    // The variable is process-wide and is not put back, so a test declares this before its
    // net_app, and the app then starts with the temporary folder in place.
    app_data() {
        ::setenv("XDG_DATA_HOME", root.path.c_str(), 1);
        folder = root.path / "com.halvern.zentrove" / "fonts";
        fs::create_directories(folder);
    }
};

// Byte i is i * 7 % 251, so the run starts 0, 7, 14 and wraps at i = 36, where 252 gives 1. It
// repeats only after 251 bytes. As 60000 is no multiple of 251, blocks of that size that are
// swapped or lost change the content and not just the length.
auto body_of(size_t n) -> std::string {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 7 % 251);
    return s;
}

}  // namespace

TEST(upload_download, writes_the_file_whole_with_progress) {
    app_data data;
    const auto payload = body_of(300000);
    test::loopback_server server([&payload](const test::http_request&, test::connection& c) {
        c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(payload.size()) + "\r\nConnection: close\r\n\r\n");
        // Five blocks with a pause after each spread the body over at least 300 ms, which the
        // demand for two or more progress events below relies on.
        for (size_t at = 0; at < payload.size(); at += 60000) {
            c.write(std::string_view(payload).substr(at, 60000));
            std::this_thread::sleep_for(60ms);
        }
    });
    test::net_app app;
    auto target = data.folder / "Font.ttf";
    // An older file is already there, so the download has to replace it and not merely create it.
    ASSERT_TRUE(write_file_atomic(target, "old font"));
    auto a = app.call("plugin:upload|download", {{"id", 7}, {"url", server.url("/font.ttf")}, {"filePath", target.string()}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_TRUE(*read_file(target) == payload);
    EXPECT_EQ(test::temp_dir::entries(data.folder), std::vector<std::string>{"Font.ttf"}) << "no temporary file left";

    auto events = app.events_named("upload://progress");
    ASSERT_GE(events.size(), 2u);
    // Events carry both a step and a running total. The running total may not fall, and it and the
    // sum of the steps must both end at 300000, so a step reported twice or left out shows up.
    uint64_t sum = 0, last = 0;
    for (const auto& e : events) {
        EXPECT_EQ(e["id"], 7);
        EXPECT_EQ(e["total"], payload.size());
        EXPECT_GE(e["progressTotal"].get<uint64_t>(), last);
        last = e["progressTotal"];
        sum += e["progress"].get<uint64_t>();
    }
    EXPECT_EQ(last, payload.size());
    EXPECT_EQ(sum, payload.size());
}

TEST(upload_download, a_download_in_progress_is_a_staged_write_that_start_up_sweeps_when_cut_short) {
    app_data data;
    std::vector<std::string> while_downloading;
    test::loopback_server server([&](const test::http_request&, test::connection& c) {
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 40000\r\nConnection: close\r\n\r\n");
        c.write(std::string(20000, 'a'));
        // The pause gives the client time to store the first half. The folder is listed before the
        // second half is sent, so the download cannot have finished by then.
        std::this_thread::sleep_for(200ms);
        while_downloading = test::temp_dir::entries(data.folder);
        c.write(std::string(20000, 'b'));
    });
    test::net_app app;
    auto target = data.folder / "Font.ttf";
    auto a = app.call("plugin:upload|download", {{"id", 3}, {"url", server.url("/font.ttf")}, {"filePath", target.string()}});
    ASSERT_TRUE(a.ok) << a.value;
    // Font.ttf did not exist beforehand, so the single entry must be the staged file, whose name
    // still tells which target it belongs to.
    ASSERT_EQ(while_downloading.size(), 1u);
    EXPECT_TRUE(is_staged_temporary(while_downloading[0], hex_letters::lower_case)) << while_downloading[0];
    EXPECT_EQ(staged_target_name(while_downloading[0]), "Font.ttf");
    EXPECT_EQ(test::temp_dir::entries(data.folder), std::vector<std::string>{"Font.ttf"});
}

TEST(upload_download, dropped_connection_or_failure_status_leaves_the_old_file) {
    app_data data;
    test::loopback_server server([](const test::http_request& r, test::connection& c) {
        // The cast makes this return void, matching the other path, which ends without a value.
        if (r.target == "/missing") return (void)c.respond(404, "Not Found", "no");
        // The head promises 100000 bytes and 20000 follow, which lets the client tell a cut body
        // from a complete one.
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        c.write(std::string(20000, 'x'));  // then the connection drops
    });
    test::net_app app;
    auto target = data.folder / "Font.ttf";
    ASSERT_TRUE(write_file_atomic(target, "old font"));

    auto dropped = app.call("plugin:upload|download", {{"id", 1}, {"url", server.url("/drop")}, {"filePath", target.string()}});
    EXPECT_FALSE(dropped.ok);
    EXPECT_TRUE(dropped.value.get<std::string>().starts_with("error reading the response body of " + server.url("/drop"))) << dropped.value;

    auto missing = app.call("plugin:upload|download", {{"id", 2}, {"url", server.url("/missing")}, {"filePath", target.string()}});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, "Download failed with status 404: Not Found");

    // Checked after both failures: neither the partial body nor the 404 text may reach the target.
    EXPECT_EQ(*read_file(target), "old font");
    EXPECT_EQ(test::temp_dir::entries(data.folder), std::vector<std::string>{"Font.ttf"});
}

TEST(upload_download, refuses_paths_and_urls_outside_the_scopes) {
    app_data data;
    test::temp_dir elsewhere;
    test::net_app app;
    auto outside = (elsewhere.path / "x.bin").string();
    // The answer names the path and not a failed connection, so the path is refused before a fetch
    // is reported.
    auto a = app.call("plugin:upload|download", {{"id", 1}, {"url", "https://127.0.0.1:1/x"}, {"filePath", outside}});
    EXPECT_EQ(a.value, "forbidden path: " + outside);
    // Here the path lies inside the admitted folder, which leaves the URL as the ground for
    // refusal.
    auto b = app.call("plugin:upload|download", {{"id", 1}, {"url", "http://example.com/x"}, {"filePath", (data.folder / "x").string()}});
    EXPECT_EQ(b.value, "url not allowed on the configured scope: http://example.com/x");
    EXPECT_FALSE(fs::exists(elsewhere.path / "x.bin"));
}

TEST(upload_upload, sends_the_file_with_progress_and_answers_the_response) {
    app_data data;
    const auto payload = body_of(200000);
    auto source = data.folder / "map.json";
    ASSERT_TRUE(write_file_atomic(source, payload));
    test::loopback_server server([](const test::http_request& r, test::connection& c) {
        // Echoing method, body size and header lets one string comparison cover all three. The
        // header is sent as X-Kind but looked up in lower case.
        c.respond(200, "OK", r.method + " " + std::to_string(r.body.size()) + " " + r.headers.at("x-kind"));
    });
    test::net_app app;
    auto a = app.call("plugin:upload|upload", {{"id", "u1"}, {"url", server.url("/up")}, {"filePath", source.string()},
                                               {"headers", {{"X-Kind", "map"}}}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, "POST 200000 map");
    EXPECT_TRUE(server.requests().at(0).body == payload);
    auto events = app.events_named("upload://progress");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["progressTotal"], payload.size());
    EXPECT_EQ(events.back()["total"], payload.size());
    // The id comes back as the string it was sent as, while the downloads use numbers.
    EXPECT_EQ(events.back()["id"], "u1");
}

TEST(upload_download, a_source_without_a_length_reports_a_total_of_zero) {
    app_data data;
    test::loopback_server server([](const test::http_request&, test::connection& c) {
        c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        c.chunk("abc");
        c.chunk("def");
        // An empty chunk ends a chunked body.
        c.chunk("");
    });
    test::net_app app;
    auto target = data.folder / "x.woff2";
    auto a = app.call("plugin:upload|download", {{"id", 3}, {"url", server.url()}, {"filePath", target.string()}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(*read_file(target), "abcdef");
    auto events = app.events_named("upload://progress");
    ASSERT_FALSE(events.empty());
    // With no Content-Length the total stays 0, while the bytes received still add up, 3 + 3 = 6.
    EXPECT_EQ(events.back()["total"], 0);
    EXPECT_EQ(events.back()["progressTotal"], 6);
}
