#pragma once
//! One HTTP transfer over libcurl, shared by the HTTP client, the upload service and the updater.
//! Redirects are followed here, hop by hop, so that every URL passes the caller's admission check
//! before anything is sent to it; only http and https are ever spoken, and environment proxies are
//! never used.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace zt::shell::net {

struct header {
    std::string name;
    std::string value;
};

/// What to send.
struct request {
    std::string method = "GET";
    std::string url;
    std::vector<header> headers = {};
    std::string body = {};                            // sent when not empty or when the method is not GET/HEAD
    std::optional<std::filesystem::path> body_file = {};  // streamed from this file instead of `body`
    std::optional<std::string> proxy = {};            // absent: direct, whatever the environment says
    long connect_timeout_ms = 30000;
    long timeout_ms = 0;                              // whole transfer; 0: no limit
    int max_redirects = 20;                           // 0: a redirect response is answered as it is
    /// Every URL the transfer would reach, the first and each redirect target. An error stops it.
    std::function<result<void>(const std::string& url)> admit = {};
};

/// The status line and headers of the final response.
struct response_head {
    long status = 0;
    std::string status_text;
    std::string url;  // after redirects
    std::vector<header> headers;
    std::optional<uint64_t> content_length;
};

/// What a transfer reports, on the transfer's own thread. Handlers must not block for long.
class transfer_sink {
public:
    enum class take { accepted, pause };
    virtual ~transfer_sink() = default;
    /// Once, before any body byte.
    virtual void on_head(const response_head& head) = 0;
    /// A piece of the body. `pause` leaves the bytes untaken; they come again after `transfer::resume`.
    virtual auto on_data(std::string_view bytes) -> take = 0;
    /// Upload progress of `body_file`: bytes sent so far and the total.
    virtual void on_sent(uint64_t sent, uint64_t total) {}
    /// Exactly once, last: success, or the failure's message.
    virtual void on_end(result<void> outcome) = 0;
};

/// The control of a running transfer. Any thread.
class transfer {
public:
    transfer();
    ~transfer();
    /// Stops the transfer as soon as possible; it ends with "Request cancelled".
    void cancel();
    /// A paused body read goes on.
    void resume();
    [[nodiscard]] auto cancelled() const -> bool { return cancelled_.load(); }

    /// Runs the whole transfer on the calling thread.
    void run(request req, transfer_sink& sink);

private:
    struct hop;
    void wake();
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> resume_{false};
    std::mutex mutex_;
    void* multi_ = nullptr;  // CURLM*, set while running
};

/// Starts a transfer on a thread of its own (a stream may stay open for minutes, so transfers do not
/// hold the shared pools). The sink lives until the transfer has ended.
void start(std::shared_ptr<transfer> ctl, request req, std::shared_ptr<transfer_sink> sink);

/// "Request cancelled", the end of a cancelled transfer.
inline constexpr const char* cancelled_message = "Request cancelled";

/// Standard Base64 of bytes, and back (absent for malformed text).
[[nodiscard]] auto base64_encode(std::string_view bytes) -> std::string;
[[nodiscard]] auto base64_decode(std::string_view text) -> std::optional<std::string>;

/// Whether a URL is https, or http to 127.0.0.1 or localhost.
[[nodiscard]] auto is_https_or_loopback(const std::string& url) -> bool;

}  // namespace zt::shell::net
