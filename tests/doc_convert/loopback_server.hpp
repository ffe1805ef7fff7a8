/*
 * Accepts connections on a background thread, reads one request head from each, records it and
 * lets the caller's handler answer. The constructor binds and listens before that thread starts,
 * so the port and URLs are usable as soon as it returns. Accept and connection threads share the
 * stop flag and the request counter as atomics, and the thread list and latest head under one
 * mutex. Destruction raises the flag, wakes the accept thread, then waits for the handlers still
 * running.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for fetch tests. Each
// connection gets its own thread; the handler writes the raw response and the connection closes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zt::test {

class loopback_server {
public:
    /// What a handler gets: the request target and a way to write and to wait.
    struct exchange {
        int fd;
        std::string target;
        // Points at the server's own flag, which outlives the exchange because the destructor
        // joins the connection threads first.
        const std::atomic<bool>* stopping;
        auto send(std::string_view data) const -> bool {
            while (!data.empty()) {
                // One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a
                // client that has hung up into a false result instead of a SIGPIPE that would end
                // the test process.
                const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
                if (n <= 0) return false;
                data.remove_prefix(static_cast<std::size_t>(n));
            }
            return true;
        }
        /// Sleeps up to `d`, returning early (false) when the server stops.
        auto wait(std::chrono::milliseconds d) const -> bool {
            const auto until = std::chrono::steady_clock::now() + d;
            while (std::chrono::steady_clock::now() < until) {
                if (stopping->load()) return false;
                // Sleeping in 10 ms slices bounds how long a waiting handler can delay the
                // destructor.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return !stopping->load();
        }
    };
    using handler = std::function<void(const exchange&)>;

    explicit loopback_server(handler h) : handler_(std::move(h)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ < 0) throw std::runtime_error("socket");
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; getsockname below reads back which one it
        // chose.
        addr.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 64) != 0)
            throw std::runtime_error("bind/listen");
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    loopback_server(const loopback_server&) = delete;
    auto operator=(const loopback_server&) -> loopback_server& = delete;

    ~loopback_server() {
        // Must come before the shutdown: the failed accept it causes makes accept_loop check this
        // flag to decide whether to return.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        // Once the accept thread has ended, no connection thread can be added, so the list taken
        // below is complete.
        acceptor_.join();
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(mutex_);
            // The threads are joined outside the lock, since serve takes the same mutex to store
            // the head and would otherwise deadlock.
            connections.swap(connections_);
        }
        for (auto& t : connections) t.join();
    }

    [[nodiscard]] auto port() const -> int { return port_; }
    [[nodiscard]] auto url(std::string_view path) const -> std::string {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    [[nodiscard]] auto requests() const -> int { return requests_.load(); }
    /// Head of the latest request received.
    [[nodiscard]] auto last_request() -> std::string {
        std::lock_guard lock(mutex_);
        return last_request_;
    }

    /// A complete response with a Content-Length.
    static auto response(int status, std::string_view reason, std::string_view body,
                         std::string_view extra_headers = "") -> std::string {
        std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
        out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
        // Each extra header must bring its own "\r\n", as the next append is the blank line that
        // ends the head.
        out += extra_headers;
        out += "\r\n";
        out += body;
        return out;
    }

private:
    void accept_loop() {
        while (!stopping_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) {
                if (stopping_) return;
                continue;
            }
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        timeval tv{5, 0};  // a client that never closes must not hold the test up
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // A close, error or five-second silence ends the reading, yet the request is still
            // counted and handled with whatever arrived.
            if (n <= 0) break;
            head.append(buf, static_cast<std::size_t>(n));
        }
        ++requests_;
        const auto sp1 = head.find(' ');
        const auto sp2 = head.find(' ', sp1 + 1);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from
        // 4. Without any space it is empty.
        exchange ex{fd, sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1), &stopping_};
        {
            std::lock_guard lock(mutex_);
            // May also hold the start of a body that came in the same read. The lock is released
            // before the handler runs, so a slow one blocks neither new connections nor
            // last_request().
            last_request_ = head;
        }
        handler_(ex);
        ::shutdown(fd, SHUT_WR);
        // Drain until the client closes, so the response is not cut by a reset.
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        ::close(fd);
    }

    handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::string last_request_;
};

}  // namespace zt::test
