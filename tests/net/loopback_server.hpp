/*
 * Accepts connections on one background thread and serves each on a thread of its own. A
 * connection thread reads a single request, records it under the mutex and passes it to the test's
 * handler, then closes the socket when the handler returns. The handler runs on that thread, not
 * on the test's, so state it shares with the test needs its own lock. Destruction stops accepting
 * first and then joins the connection threads, so it waits for handlers that are still running.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the network tests: each connection gets the parsed
// request and writes whatever raw bytes the test's handler chooses, with pauses in between.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

namespace zt::test {

// The target is kept as sent, without decoding. When a header is repeated, the last value wins.
struct http_request {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

/// One accepted connection.
class connection {
public:
    explicit connection(boost::asio::ip::tcp::socket s) : socket_(std::move(s)) {}
    /// Writes raw bytes; false once the peer has gone.
    auto write(std::string_view bytes) -> bool {
        boost::system::error_code ec;
        // Blocks until all bytes are handed over or an error occurs, so a handler's pauses fall
        // between whole writes.
        boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size()), ec);
        return !ec;
    }
    /// A complete response with a Content-Length.
    auto respond(int status, std::string_view reason, std::string_view body, std::vector<std::string> headers = {}) -> bool {
        // Extra headers are full lines without their line break, such as "ETag: x". Status 200
        // with the body "hi" gives "HTTP/1.1 200 OK", those lines, then "Content-Length: 2" and
        // "Connection: close", because serve takes only one request per connection.
        std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
        for (auto& h : headers) out += h + "\r\n";
        out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        out += body;
        return write(out);
    }
    /// One chunk of a chunked body ("" ends it).
    auto chunk(std::string_view data) -> bool {
        char size[32];
        // The size is written in hexadecimal: 26 bytes of data give "1a", a line break, the data
        // and another line break. The handler must have sent the status line and a chunked
        // Transfer-Encoding header through write first.
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        return write(std::string(size) + std::string(data) + "\r\n");
    }
    void close() {
        // Errors are dropped here, so serve can close again after a handler that has already
        // closed the connection.
        boost::system::error_code ec;
        socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        socket_.close(ec);
    }
    auto socket() -> boost::asio::ip::tcp::socket& { return socket_; }

private:
    boost::asio::ip::tcp::socket socket_;
};

class loopback_server {
public:
    using handler = std::function<void(const http_request&, connection&)>;

    // Port 0 lets the system pick a free port, which is read back for url. The thread starts last,
    // when the members accept_loop uses are ready.
    explicit loopback_server(handler h) : handler_(std::move(h)), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] { accept_loop(); });
    }
    ~loopback_server() {
        // Must be set before the wake-up connection, since accept_loop tests it as soon as accept
        // returns.
        stopping_ = true;
        boost::system::error_code ec;
        acceptor_.close(ec);
        // Wake the blocked accept with a connection of our own.
        try {
            boost::asio::io_context io;
            boost::asio::ip::tcp::socket s(io);
            s.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
        } catch (...) {
        }
        // Once the accept thread has ended, no further connection thread can be added to the list
        // taken below.
        thread_.join();
        std::vector<std::thread> ts;
        {
            // The list is taken under the lock but joined outside it: serve needs the same mutex
            // to record its request, and joining while holding it would deadlock.
            std::lock_guard lock(mutex_);
            ts.swap(connections_);
        }
        for (auto& t : ts) t.join();
    }

    [[nodiscard]] auto port() const -> unsigned short { return port_; }
    [[nodiscard]] auto url(std::string_view path = "/") const -> std::string {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    /// Requests seen so far.
    [[nodiscard]] auto requests() -> std::vector<http_request> {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    void accept_loop() {
        while (!stopping_) {
            boost::system::error_code ec;
            boost::asio::ip::tcp::socket s(io_);
            acceptor_.accept(s, ec);
            // The accepted connection may be the destructor's own, so the flag is tested again
            // before serving.
            if (ec || stopping_) return;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, s = std::move(s)]() mutable { serve(std::move(s)); });
        }
    }

    void serve(boost::asio::ip::tcp::socket s) {
        connection c(std::move(s));
        boost::asio::streambuf buf;
        boost::system::error_code ec;
        // The read may run past the blank line, and n counts only up to its end. For "POST /a
        // HTTP/1.1", a blank line and "hi", n is 20 and "hi" becomes the start of the body.
        size_t n = boost::asio::read_until(c.socket(), buf, "\r\n\r\n", ec);
        if (ec) return;
        std::string data(boost::asio::buffers_begin(buf.data()), boost::asio::buffers_end(buf.data()));
        std::string head = data.substr(0, n);
        std::string rest = data.substr(n);
        http_request req;
        auto line_end = head.find("\r\n");
        auto first = head.substr(0, line_end);
        // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from
        // position 4.
        auto sp1 = first.find(' '), sp2 = first.rfind(' ');
        req.method = first.substr(0, sp1);
        req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t pos = line_end + 2;
        while (pos < head.size()) {
            auto e = head.find("\r\n", pos);
            auto line = head.substr(pos, e - pos);
            pos = e + 2;
            if (line.empty()) break;
            auto colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (auto& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            req.headers[name] = value;
        }
        // Only Content-Length announces a body; without it the recorded body is empty.
        size_t want = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
        while (rest.size() < want) {
            char tmp[65536];
            size_t got = c.socket().read_some(boost::asio::buffer(tmp), ec);
            // A peer that stops early leaves a short body, which still reaches the handler.
            if (ec) break;
            rest.append(tmp, got);
        }
        req.body = rest.substr(0, want);
        {
            // Recorded before the handler runs, so requests() shows a call whose answer is still
            // being written.
            std::lock_guard lock(mutex_);
            seen_.push_back(req);
        }
        handler_(req, c);
        c.close();
    }

    handler handler_;
    boost::asio::io_context io_;
    // Built from io_, so it must stay declared after it.
    boost::asio::ip::tcp::acceptor acceptor_;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::vector<http_request> seen_;
};

}  // namespace zt::test
