// The loopback byte endpoint on the real assembly: who it refuses, and that its reads and writes are
// the file service's own calls, refused and written exactly as on the channel.
#include <poll.h>
#include <sys/socket.h>

#include <future>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "common/atomic_file.hpp"
#include "shell/byte_endpoint.hpp"
#include "tests/common/temp_home.hpp"
#include "tests/services/fixture.hpp"

using namespace zt::test;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Sent as baseDir by in_app_data, while the tests create and check the same files directly under
// env.app_data(). Both must name one folder, or the checks on disk would look in the wrong place.
constexpr int app_data = 14;
// The one origin these tests expect to be served. page_headers sends it, and the answers must
// repeat it in Access-Control-Allow-Origin.
constexpr auto app_origin = "zentrove-app://localhost";

struct http_answer {
    int status = 0;
    // Keyed by the spelling on the wire, so a lookup is case-sensitive, unlike Beast's own fields.
    // A name that comes twice keeps its last value.
    std::map<std::string, std::string> headers;
    std::string body;
};

using header_list = std::vector<std::pair<std::string, std::string>>;

// Letters, digits and - _ . ~ pass through; any other byte becomes a percent sign and two
// uppercase hex digits, so {" turns into %7B%22. That lets JSON travel in a header line whatever
// quotes or line breaks it holds. Reading each byte as unsigned keeps bytes above 127 valid for
// isalnum and two digits wide.
auto percent_encode(std::string_view text) -> std::string {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

/// Runs `f` on a thread of its own while this thread turns the main loop, as the window's does.
template <typename F>
auto beside_main_loop(F f) {
    // The async policy forces a real thread. With a deferred task wait_for would never report
    // ready, and the loop below would turn until its time ran out.
    auto done = std::async(std::launch::async, std::move(f));
    EXPECT_TRUE(pump_until([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                           std::chrono::seconds(30)));
    // Hands over the result of f, or rethrows here what f threw on its thread.
    return done.get();
}

auto send(std::uint16_t port, http::verb method, const std::string& target, const header_list& headers,
          std::string body = {}) -> http_answer {
    // Everything is captured by copy because the lambda runs on another thread; mutable allows the
    // copied body to be moved into the request.
    return beside_main_loop([=]() mutable {
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect({asio::ip::address_v4::loopback(), port});
        http::request<http::string_body> req{method, target, 11};
        req.set(http::field::host, fmt::format("127.0.0.1:{}", port));
        // set replaces a field of the same name, so a header given twice in the list goes out
        // once, with the later value.
        for (const auto& [k, v] : headers) req.set(k, v);
        req.body() = std::move(body);
        // Derives Content-Length from the body, so it has to come after the body is in place.
        req.prepare_payload();
        http::write(socket, req);
        boost::beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // Beast caps the size of a parsed body by default. Lifting the cap keeps a large file from
        // failing in the client instead of testing the endpoint.
        parser.body_limit(boost::none);
        http::read(socket, buffer, parser);
        http_answer a;
        a.status = static_cast<int>(parser.get().result_int());
        for (const auto& field : parser.get()) a.headers[std::string(field.name_string())] = std::string(field.value());
        a.body = parser.get().body();
        return a;
    });
}

// Starts an endpoint over the file service of a real app and keeps its key for the requests. The
// app is declared before the endpoint, so it is also destroyed after it.
struct endpoint_fixture {
    app_fixture f;
    std::shared_ptr<zt::shell::byte_endpoint> endpoint;
    std::string key;

    explicit endpoint_fixture(zt::shell::byte_endpoint_options options = {}) {
        auto started = zt::shell::byte_endpoint::start(zt::shell::file_service_runner(*f.app), options);
        EXPECT_TRUE(started) << (started ? "" : started.error().message);
        if (started) endpoint = *started;
        // The key is taken from address(), the same JSON object that carries the url.
        key = endpoint->address()["key"].get<std::string>();
    }
    // Runs before any member is destroyed, so the endpoint stops while the app whose file service
    // it calls still exists.
    ~endpoint_fixture() { endpoint->stop(); }

    [[nodiscard]] auto page_headers() const -> header_list {
        return {{"Origin", app_origin}, {zt::shell::byte_endpoint::key_header, key}};
    }
    // Makes one call as the page would: the command is the path, the arguments are percent-encoded
    // JSON in a header, and the body is nothing but the file's bytes.
    auto transfer(const std::string& command, const json& args, std::string body = {}) -> http_answer {
        auto headers = page_headers();
        headers.emplace_back(zt::shell::byte_endpoint::args_header, percent_encode(args.dump()));
        return send(endpoint->port(), http::verb::post, "/" + command, headers, std::move(body));
    }
};

// Builds the arguments for a path relative to the app data folder: "m.json" gives
// {"path":"m.json","options":{"baseDir":14}}.
auto in_app_data(const std::string& path) -> json { return {{"path", path}, {"options", {{"baseDir", app_data}}}}; }

// Names of the .tmp files lying directly in the folder; subfolders are not searched. An empty
// result after a write shows that no temporary file stayed behind.
auto leftovers(const fs::path& folder) -> std::vector<std::string> {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".tmp") names.push_back(e.path().filename().string());
    return names;
}

/// Descriptors this process holds now.
auto open_descriptors() -> std::size_t {
    // Listing the folder holds a descriptor itself, which is counted too. It is in every count, so
    // it cancels out when two counts are subtracted.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

/// Whether the endpoint closed `socket` within `wait`.
auto closed_by_endpoint(tcp::socket& socket, std::chrono::milliseconds wait) -> bool {
    pollfd p{socket.native_handle(), POLLIN, 0};
    // At least 1 ms is waited: a negative timeout would make poll wait without end, and a deadline
    // already past still gets one look at the socket.
    if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(wait.count(), 1))) <= 0) return false;
    char byte;
    // Zero means the other side closed in order, a negative result that the connection was reset.
    // If a byte arrives the answer is false, so anything the endpoint sent earlier must have been
    // read before this is called.
    return ::recv(socket.native_handle(), &byte, 1, MSG_DONTWAIT) <= 0;
}

// Breaks off inside a header name, without the blank line that ends a head, so a server has to go
// on waiting for the rest.
auto partial_head(std::uint16_t port) -> std::string {
    return fmt::format("POST /read_file HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nOrigin: {}\r\nX-Zen", port, app_origin);
}

}  // namespace

TEST(byte_endpoint, connections_that_send_nothing_cannot_take_the_descriptors_or_the_page_s_reads) {
    endpoint_fixture e;
    ASSERT_TRUE(zt::write_file_atomic(e.f.env.app_data() / "m.json", "the map"));
    const auto port = e.endpoint->port();
    // Counted once the endpoint runs and the file is written, so that what is added later comes
    // from the flood.
    const auto before = open_descriptors();
    asio::io_context io;
    // Far more connections than the page ever opens: silent ones, and ones whose head never ends.
    constexpr std::size_t flood = 300;
    std::vector<tcp::socket> held;
    for (std::size_t i = 0; i < flood; ++i) {
        auto& s = held.emplace_back(io);
        s.connect({asio::ip::address_v4::loopback(), port});
        // Odd connections send the unfinished head and even ones stay silent, 150 of each.
        if (i % 2) asio::write(s, asio::buffer(partial_head(port)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Each held socket is one descriptor here; the endpoint's own side stays within its cap.
    const auto endpoint_side = open_descriptors() - before - flood;
    EXPECT_LE(endpoint_side, 40u);
    // The page still reads: its new connection takes the place of one waiting longest.
    auto r = e.transfer("read_file", in_app_data("m.json"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "the map");
    // A request head that does not come within a few seconds ends its connection.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t closed = 0;
    for (auto& s : held) {
        // One deadline is shared by all sockets, so the whole loop waits about ten seconds and not
        // ten for each. Connections dropped earlier to make room count as closed too.
        closed += closed_by_endpoint(s, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    }
    EXPECT_EQ(closed, flood);
}

TEST(byte_endpoint, idle_and_stalled_connections_are_closed) {
    // Short limits let the test see each timeout quickly; the ordinary transfer below must still
    // finish within them.
    zt::shell::byte_endpoint_options options;
    options.header_timeout = std::chrono::milliseconds(300);
    options.idle_timeout = std::chrono::milliseconds(300);
    options.stall_timeout = std::chrono::milliseconds(300);
    endpoint_fixture e(options);
    const auto port = e.endpoint->port();
    ASSERT_EQ(e.transfer("write_file", in_app_data("kept.bin"), "old contents").status, 200);
    beside_main_loop([&] {
        asio::io_context io;
        // A write whose body stops after its first bytes.
        tcp::socket stalled(io);
        stalled.connect({asio::ip::address_v4::loopback(), port});
        const std::string head = fmt::format(
            "POST /write_file HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: {}\r\n{}: {}\r\n{}: {}\r\nContent-Length: 1048576\r\n\r\n",
            app_origin, zt::shell::byte_endpoint::key_header, e.key, zt::shell::byte_endpoint::args_header,
            percent_encode(in_app_data("kept.bin").dump()));
        // Sends 1000 of the 1048576 bytes the head promises, then leaves the socket open, so only
        // a timeout can end the request.
        asio::write(stalled, asio::buffer(head + std::string(1000, 'x')));
        // A kept connection after one request, then nothing.
        tcp::socket idle(io);
        idle.connect({asio::ip::address_v4::loopback(), port});
        http::request<http::string_body> req{http::verb::post, "/read_file", 11};
        req.set(http::field::host, "127.0.0.1");
        req.set("Origin", app_origin);
        req.set(zt::shell::byte_endpoint::key_header, e.key);
        req.set(zt::shell::byte_endpoint::args_header, percent_encode(in_app_data("kept.bin").dump()));
        req.prepare_payload();
        http::write(idle, req);
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> res;
        // Reads the complete answer, which closed_by_endpoint needs: a leftover byte would look
        // like a connection still in use.
        http::read(idle, buffer, res);
        EXPECT_EQ(res.body(), "old contents");
        EXPECT_TRUE(closed_by_endpoint(stalled, std::chrono::seconds(5)));
        EXPECT_TRUE(closed_by_endpoint(idle, std::chrono::seconds(5)));
        return 0;
    });
    // The stalled write named this very file, so its 1000 bytes must not have replaced any of it.
    EXPECT_EQ(zt::testing::read_text(e.f.env.app_data() / "kept.bin"), "old contents");
    // The count is polled while the main loop turns, as it need not be zero at the moment the
    // client sees the close.
    EXPECT_TRUE(pump_until([&] { return e.endpoint->connection_count() == 0; }, std::chrono::seconds(5)));
    EXPECT_TRUE(leftovers(e.f.env.app_data()).empty());
}

TEST(byte_endpoint, address_is_loopback_with_a_fresh_key_of_256_bits) {
    endpoint_fixture a, b;
    const auto address = a.endpoint->address();
    EXPECT_EQ(address["url"], fmt::format("http://127.0.0.1:{}", a.endpoint->port()));
    EXPECT_EQ(a.endpoint->origin(), address["url"]);
    // 64 hex digits of 4 bits each make 256 bits.
    EXPECT_EQ(a.key.size(), 64u);
    EXPECT_EQ(a.key.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Both endpoints run at once in one process, so the key has to differ per endpoint and not per
    // process.
    EXPECT_NE(a.key, b.key);
}

TEST(byte_endpoint, refuses_requests_without_the_key_or_the_application_origin) {
    endpoint_fixture e;
    const auto port = e.endpoint->port();
    std::string wrong = e.key;
    // Changes only the last digit, so the key keeps its length and alphabet and a comparison that
    // stops early would let it through.
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    const std::string target = "/read_file";
    const std::string key_header = zt::shell::byte_endpoint::key_header;
    struct row {
        const char* what;
        header_list headers;
        http::verb method;
        std::string target;
        int status;
        bool cors;  // whether the page may read the refusal
    };
    // Key failures from the right origin give 401 with the CORS header. A wrong or missing origin
    // gives 403 without it, even when the key is right. The last four rows carry correct page
    // headers, so only their path or method can be what is refused.
    const std::vector<row> rows = {
        {"no key", {{"Origin", app_origin}}, http::verb::post, target, 401, true},
        {"wrong key", {{"Origin", app_origin}, {key_header, wrong}}, http::verb::post, target, 401, true},
        {"key cut short", {{"Origin", app_origin}, {key_header, e.key.substr(0, 32)}}, http::verb::post, target, 401, true},
        {"another origin", {{"Origin", "http://evil.example"}, {key_header, e.key}}, http::verb::post, target, 403, false},
        {"loopback origin", {{"Origin", "http://127.0.0.1:5174"}, {key_header, e.key}}, http::verb::post, target, 403, false},
        {"no origin", {{key_header, e.key}}, http::verb::post, target, 403, false},
        {"preflight of another origin", {{"Origin", "http://evil.example"}}, http::verb::options, target, 403, false},
        {"a folder listing", e.page_headers(), http::verb::post, "/read_dir", 404, true},
        {"arguments in the address", e.page_headers(), http::verb::post, "/read_file?%7B%7D", 404, true},
        {"a channel command", e.page_headers(), http::verb::post, "/invoke", 404, true},
        {"GET", e.page_headers(), http::verb::get, target, 405, true},
    };
    for (const auto& r : rows) {
        auto a = send(port, r.method, r.target, r.headers);
        EXPECT_EQ(a.status, r.status) << r.what << ": " << a.body;
        // A browser hides an answer without this header from the page, so its presence decides
        // whether the page can read the refusal.
        EXPECT_EQ(a.headers.count("Access-Control-Allow-Origin"), r.cors ? 1u : 0u) << r.what;
        EXPECT_EQ(a.body.find(e.key), std::string::npos) << r.what;
    }
    // The page's own preflight is answered for its origin, with the key's header allowed.
    auto pre = send(port, http::verb::options, target, {{"Origin", app_origin}, {"Access-Control-Request-Method", "POST"}});
    EXPECT_EQ(pre.status, 204);
    EXPECT_EQ(pre.headers["Access-Control-Allow-Origin"], app_origin);
    EXPECT_NE(pre.headers["Access-Control-Allow-Headers"].find(key_header), std::string::npos);
    EXPECT_NE(pre.headers["Access-Control-Allow-Headers"].find(zt::shell::byte_endpoint::args_header), std::string::npos);
    EXPECT_EQ(pre.headers["Access-Control-Allow-Methods"], "POST");
}

TEST(byte_endpoint, files_cross_whole_both_ways) {
    endpoint_fixture e;
    std::string bytes(3 << 20, '\0');
    // 31 is odd, so each run of 256 bytes holds every byte value once, beginning 7, 38, 69. Zeros
    // and line breaks are among them, so treating the data as text would show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 255);
    auto w = e.transfer("write_file", in_app_data("big.bin"), bytes);
    ASSERT_EQ(w.status, 200) << w.body;
    EXPECT_EQ(w.body, "null");
    EXPECT_EQ(w.headers["Access-Control-Allow-Origin"], app_origin);
    EXPECT_EQ(zt::testing::read_text(e.f.env.app_data() / "big.bin"), bytes);
    EXPECT_TRUE(leftovers(e.f.env.app_data()).empty());

    auto r = e.transfer("read_file", in_app_data("big.bin"));
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
    EXPECT_EQ(r.headers["Content-Type"], "application/octet-stream");
    EXPECT_EQ(r.body.size(), bytes.size());
    // Compared as a bool so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(r.body == bytes);
    // An empty file is an empty answer, not an error.
    ASSERT_EQ(e.transfer("write_file", in_app_data("empty.bin")).status, 200);
    auto empty = e.transfer("read_file", in_app_data("empty.bin"));
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "");
}

TEST(byte_endpoint, refuses_paths_exactly_as_the_channel_does) {
    endpoint_fixture e;
    fs::create_directories(e.f.env.app_data() / "folder");
    // Each row must fail on the channel first; the endpoint is then given the same call. The rows
    // cover absolute paths, climbing out with "..", missing files and folders, a folder in place
    // of a file, and a relative path without a base.
    const std::vector<std::pair<std::string, json>> rows = {
        {"read_file", {{"path", "/etc/passwd"}, {"options", json::object()}}},
        {"read_file", in_app_data("../../outside.bin")},
        {"read_file", in_app_data("none.bin")},
        {"read_file", in_app_data("folder")},
        {"read_file", {{"path", "relative.bin"}, {"options", json::object()}}},
        {"write_file", in_app_data("../../escaped.bin")},
        {"write_file", {{"path", (e.f.env.root / "home" / "escaped.bin").string()}, {"options", json::object()}}},
        {"write_file", in_app_data("missing/x.bin")},
        {"write_file", in_app_data("folder")},
    };
    for (const auto& [command, args] : rows) {
        json with_data = args;
        // The channel takes the bytes as "data" inside the arguments, while the endpoint gets the
        // same three as its request body.
        if (command == "write_file") with_data["data"] = json::binary({1, 2, 3});
        auto channel = e.f.call("plugin:fs|" + command, with_data);
        ASSERT_FALSE(channel.ok) << command << " " << args;
        auto a = e.transfer(command, args, command == "write_file" ? std::string("\x01\x02\x03", 3) : std::string());
        EXPECT_EQ(a.status, 400) << command << " " << args;
        // The body must match the channel's error value as dumped JSON, character for character,
        // so the two cannot drift apart in wording.
        EXPECT_EQ(a.body, channel.value.dump()) << command << " " << args;
    }
    // An error answer alone does not prove that nothing was written, so the disk is checked as
    // well.
    EXPECT_FALSE(fs::exists(e.f.env.root / "home" / "escaped.bin"));
    EXPECT_FALSE(fs::exists(e.f.env.root / "escaped.bin"));
}

TEST(byte_endpoint, a_write_cut_short_leaves_the_file_as_it_was) {
    endpoint_fixture e;
    const auto target = e.f.env.app_data() / "kept.bin";
    ASSERT_EQ(e.transfer("write_file", in_app_data("kept.bin"), "old contents").status, 200);
    const auto port = e.endpoint->port();
    beside_main_loop([&] {
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect({asio::ip::address_v4::loopback(), port});
        const std::string head = fmt::format(
            "POST /write_file HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: {}\r\n{}: {}\r\n{}: {}\r\nContent-Length: 1048576\r\n\r\n",
            app_origin, zt::shell::byte_endpoint::key_header, e.key, zt::shell::byte_endpoint::args_header,
            percent_encode(in_app_data("kept.bin").dump()));
        asio::write(socket, asio::buffer(head + std::string(1000, 'x')));
        // Hangs up after 1000 of 1048576 bytes. Here the client ends the request, where the
        // stalled case above leaves it to the timeout.
        socket.close();
        return 0;
    });
    // The endpoint saw the connection end; a later call on a new one is served.
    ASSERT_EQ(e.transfer("read_file", in_app_data("kept.bin")).body, "old contents");
    EXPECT_EQ(zt::testing::read_text(target), "old contents");
    EXPECT_TRUE(leftovers(e.f.env.app_data()).empty());
}

TEST(byte_endpoint, reads_sent_from_the_file_keep_the_connection_for_the_next_call) {
    endpoint_fixture e;
    // 1048583 bytes: seven past a power of two, so sending in even blocks ends with a short last
    // piece.
    std::string bytes((1u << 20) + 7, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 13 + 5) & 255);
    ASSERT_TRUE(zt::write_file_atomic(e.f.env.app_data() / "a.bin", bytes));
    ASSERT_TRUE(zt::write_file_atomic(e.f.env.app_data() / "b.bin", "second"));
    const auto port = e.endpoint->port();
    auto bodies = beside_main_loop([&] {
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect({asio::ip::address_v4::loopback(), port});
        // Shared by all four reads, because a read may take in bytes beyond the current answer and
        // a fresh buffer would lose them.
        boost::beast::flat_buffer buffer;
        std::vector<std::pair<int, std::string>> got;
        // Two reads, a refused one, and a read again, one after another on one connection.
        for (const char* name : {"a.bin", "b.bin", "none.bin", "a.bin"}) {
            http::request<http::string_body> req{http::verb::post, "/read_file", 11};
            req.set(http::field::host, "127.0.0.1");
            req.set("Origin", app_origin);
            req.set(zt::shell::byte_endpoint::key_header, e.key);
            req.set(zt::shell::byte_endpoint::args_header, percent_encode(in_app_data(name).dump()));
            req.prepare_payload();
            http::write(socket, req);
            // A parser handles a single message, so each answer needs a new one.
            http::response_parser<http::string_body> parser;
            parser.body_limit(boost::none);
            http::read(socket, buffer, parser);
            got.emplace_back(parser.get().result_int(), parser.get().body());
            // Checked for the refused read too: an error must not cost the page its connection.
            EXPECT_TRUE(parser.get().keep_alive()) << name;
        }
        return got;
    });
    // Stops the test here if an answer is lacking, before the lines below index into the list.
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_EQ(bodies[0].first, 200);
    EXPECT_TRUE(bodies[0].second == bytes);
    EXPECT_EQ(bodies[1], (std::pair<int, std::string>{200, "second"}));
    EXPECT_EQ(bodies[2].first, 400);
    // The read after the refusal returns the whole file again, so the error left nothing on the
    // connection that shifts later answers.
    EXPECT_EQ(bodies[3].first, 200);
    EXPECT_TRUE(bodies[3].second == bytes);
}
