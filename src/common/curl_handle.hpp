#pragma once
//! One way to make a libcurl handle for every outgoing request (S3, page fetch, the interface's
//! HTTP client): handles are released by RAII, and the options they share — protocols, proxy,
//! redirects, timeouts, TLS — are set in one place.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "common/result.hpp"

namespace zt::curl {

/// libcurl's process-wide set-up; runs once, whoever calls first. Any thread.
void global_init();

struct easy_deleter {
    void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct multi_deleter {
    void operator()(CURLM* m) const noexcept { curl_multi_cleanup(m); }
};
struct slist_deleter {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
using easy_ptr = std::unique_ptr<CURL, easy_deleter>;
using multi_ptr = std::unique_ptr<CURLM, multi_deleter>;

/// A request's header lines, freed with the list.
class header_list {
public:
    /// Adds one line ("Name: value", "Name;" for an empty value, "Name:" to drop a default header).
    void append(const std::string& line);
    [[nodiscard]] auto get() const -> curl_slist* { return list_.get(); }

private:
    std::unique_ptr<curl_slist, slist_deleter> list_;
};

/// Which proxy a request goes through.
enum class proxy_mode {
    system,  ///< the proxy environment variables, as libcurl reads them
    none,    ///< never a proxy, whatever the environment says
    given,   ///< `proxy_url`, for every host (the environment's exemptions do not apply)
};

/// The options every request sets the same way; each client states only its own choices.
struct handle_options {
    proxy_mode proxy = proxy_mode::system;
    std::string proxy_url = {};                   ///< proxy_mode::given only
    long max_redirects = 0;                       ///< 0: a redirect is answered, not followed
    std::chrono::milliseconds connect_timeout{0};  ///< 0: libcurl's own
    std::chrono::milliseconds timeout{0};          ///< the whole transfer; 0: none
    long low_speed_limit = 0;                     ///< bytes per second; with `low_speed_time`, a stall guard
    std::chrono::seconds low_speed_time{0};
    /// Extra trusted roots (PEM) beside `ca_path`; the bytes must outlive the handle's requests.
    const unsigned char* ca_bundle = nullptr;
    std::size_t ca_bundle_size = 0;
    const char* ca_path = nullptr;
    char* error_buffer = nullptr;  ///< CURL_ERROR_SIZE bytes, or none
};

/// Sets the shared options on `c` (again after `curl_easy_reset`): http and https only, redirects
/// included; TLS peer and host verification; no signals (requests run on worker threads); the
/// proxy, redirect, timeout and trust choices of `o`.
void apply(CURL* c, const handle_options& o);

/// A new easy handle with `o` applied.
[[nodiscard]] auto make_easy(const handle_options& o) -> result<easy_ptr>;

}  // namespace zt::curl
