/*
 * Fetches a page over libcurl, asynchronously or by waiting for the answer. One transfer record is
 * shared by the whole exchange: the header callback tracks which response is being read, the body
 * callback collects data or stops the transfer, and outcome turns the record and curl's result
 * into the body or an error. The callbacks only leave flags behind; the choice of error message is
 * made in one place, after the transfer has ended.
 */
#include "doc_convert/detail/http_fetch.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <future>
#include <memory>

#include "common/curl_handle.hpp"
#include "common/curl_loop.hpp"

namespace zt::doc_convert::detail {

namespace {

struct transfer {
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::string body;
    std::size_t limit = 0;
    // These two flags record why on_body stopped the transfer, because libcurl reports either case
    // as the same write error.
    bool too_large = false;
    bool bad_status = false;
    // True once the headers of the response that carries the body have ended; a failure after
    // that point is a failure to read the body rather than to send the request.
    bool in_body = false;
    bool saw_location = false;
    // Stays 0 until the handle has been asked, and also when no response arrived at all.
    long status = 0;
    // Not owned; used only to ask for the status while the transfer or its completion callback is
    // running.
    CURL* handle = nullptr;
};

// Called once per header line, which is not null-terminated, hence the view with an explicit
// length. Returning anything but the full size would abort the transfer.
auto on_header(char* data, std::size_t size, std::size_t count, void* user) -> std::size_t {
    auto& t = *static_cast<transfer*>(user);
    const std::string_view line(data, size * count);
    // A status line opens each response, so what was noted about an earlier redirect or interim
    // answer is cleared here.
    if (line.starts_with("HTTP/")) {
        t.saw_location = false;
        t.in_body = false;
    } else if (line.size() >= 9 && (line.substr(0, 9) == "Location:" || line.substr(0, 9) == "location:" ||
                                     line.substr(0, 9) == "LOCATION:")) {
        t.saw_location = true;
    } else if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &code);
        const bool interim = code >= 100 && code < 200;
        const bool redirect = code >= 300 && code < 400 && t.saw_location;
        if (!interim && !redirect) t.in_body = true;
    }
    return size * count;
}

auto on_body(char* data, std::size_t size, std::size_t count, void* user) -> std::size_t {
    auto& t = *static_cast<transfer*>(user);
    const std::size_t n = size * count;
    t.in_body = true;
    // Asked once, on the first piece of the body, and kept for the pieces after it.
    if (t.status == 0) curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &t.status);
    if (t.status < 200 || t.status > 299) {
        // The status alone decides; the body of an error page is never read.
        t.bad_status = true;
        // Returning less than was offered makes libcurl end the transfer with an error.
        return 0;
    }
    // The body never grows past the limit, so the subtraction cannot wrap; adding the sizes
    // instead could overflow. A body of exactly the limit is accepted.
    if (n > t.limit - t.body.size()) {
        t.too_large = true;
        return 0;
    }
    t.body.append(data, n);
    return n;
}

}  // namespace

// Supplies the words for messages such as "fetch failed: HTTP 404 Not Found". The views refer to
// string literals, so they stay valid for the whole run.
auto reason_phrase(long status) -> std::string_view {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "<unknown status code>";
    }
}

namespace {

// What the finished transfer answers: the status is judged before the body, so an error page is
// refused for its status even when it is also too large or breaks off.
auto outcome(transfer& t, CURLcode rc) -> zt::result<std::string> {
    // Still 0 when no body data arrived, as with an empty answer or a failed connection.
    if (t.status == 0) curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &t.status);
    // The buffer holds curl's detailed message but can be empty, in which case the general text
    // for the code is used.
    auto client_text = [&] { return t.error_buffer[0] != '\0' ? std::string(t.error_buffer) : std::string(curl_easy_strerror(rc)); };
    const bool bad_status = t.status < 200 || t.status > 299;
    auto status_failure = [&] {
        return zt::fail(fmt::format("fetch failed: HTTP {} {}", t.status, reason_phrase(t.status)), zt::error_kind::network);
    };
    // The second half catches an error status that came without a body, where on_body never ran
    // and curl itself reports success.
    if (t.bad_status || (rc == CURLE_OK && bad_status)) return status_failure();
    // An error page can be refused for its announced length before on_body sees it. The test
    // against 0 is needed because a missing response also counts as a bad status here.
    if (rc == CURLE_FILESIZE_EXCEEDED && t.status != 0 && bad_status) return status_failure();
    if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) return zt::fail("input too large", zt::error_kind::invalid_argument);
    if (rc != CURLE_OK) {
        // Once the headers are complete, a broken 404 is still reported as a 404, while a broken
        // 200 gives curl's message without the "fetch failed" prefix.
        if (t.in_body) {
            if (bad_status) return status_failure();
            return zt::fail(client_text(), zt::error_kind::network);
        }
        return zt::fail("fetch failed: " + client_text(), zt::error_kind::network);
    }
    // Moves the body out of the record, so this may run only once per transfer.
    return std::move(t.body);
}

}  // namespace

void start_fetch(const std::string& request_url, const fetch_options& options, fetched done) {
    auto t = std::make_shared<transfer>();
    // Redirects are followed, never leaving http and https. The system's proxy settings (the proxy
    // environment variables, read by libcurl) apply; the interface's own proxy setting never
    // reaches the core.
    auto handle = curl::make_easy({.proxy = curl::proxy_mode::system,
                                   .max_redirects = options.max_redirects,
                                   .timeout = options.time_limit,
                                   .error_buffer = t->error_buffer});
    // When no handle can be made, the callback runs right here, before start_fetch returns;
    // callers must be ready for that.
    if (!handle) return done(zt::fail(handle.error()));
    CURL* c = handle->get();
    t->limit = options.body_limit;
    t->handle = c;

    curl_easy_setopt(c, CURLOPT_URL, request_url.c_str());
    // libcurl copies string options, so the temporary string may go away after the call.
    curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(fetch_user_agent).c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // Lets curl refuse a body whose announced length is too large before reading it; on_body does
    // the counting when no length is announced.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.body_limit));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t->error_buffer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, t.get());

    // The transfer record lives until its handle comes back.
    curl::perform_async(std::move(*handle), [t, done = std::move(done)](CURLcode rc, curl::easy_ptr) {
        // The handle handed back is still alive as the unnamed parameter, so outcome can ask it
        // for the status.
        done(outcome(*t, rc));
    });
}

// Blocks until the transfer has finished. It must not be called from the thread that runs the
// completion callback, which would then wait for itself.
auto fetch_page(const std::string& request_url, const fetch_options& options) -> zt::result<std::string> {
    std::promise<zt::result<std::string>> answer;
    auto got = answer.get_future();
    start_fetch(request_url, options, [&answer](zt::result<std::string> r) { answer.set_value(std::move(r)); });
    return got.get();
}

}  // namespace zt::doc_convert::detail
