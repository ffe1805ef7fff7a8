/*
 * Turns object-store calls into signed HTTP requests to S3 or a compatible service and turns the
 * answers back into typed results or errors. A public method picks verb, key, query and body;
 * `send` repeats `send_once` on failures worth retrying, and `send_once` builds the address, signs
 * it, runs libcurl and sorts the outcome. The libcurl callbacks fill an `http_answer`, which then
 * becomes a listing page, a time, a byte string or an `s3_request_error`. The signature covers the
 * host, path, query, date and body hash, so those values must reach the wire exactly as they were
 * signed. Requests share one curl handle that is reset before use, so a client handles one request
 * at a time.
 */
#include "s3_sync/s3_client.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <regex>
#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>
#include <pugixml.hpp>

#include "common/ascii.hpp"
#include "common/curl_handle.hpp"
#include "common/utf8.hpp"
#include "s3_sync/keys.hpp"
#include "s3_sync/s3_log.hpp"
#include "s3_sync/sigv4.hpp"

namespace zt::s3_sync {
namespace detail {
// Only declared here. Bundle and length go to `curl::apply` with each request, next to the
// `/etc/ssl/certs` path.
extern const unsigned char ca_bundle_bytes[];
extern const std::size_t ca_bundle_size;
}  // namespace detail

namespace {

/// The region a request is signed for when none is configured.
constexpr std::string_view default_signing_region = "us-east-1";

// Bytes of an error body that are kept, counted after the signing parts are gone: 5000 bytes with
// 1200 of signing elements leave 3800 and are not cut.
constexpr std::size_t max_diagnostic_body = 4096;

// Converts to any `s3_result<T>`, so one helper serves functions with different value types.
// `status` stays 0, even if an HTTP answer did arrive.
auto kind_error(request_error_kind kind, std::string detail) -> tl::unexpected<s3_request_error> {
    s3_request_error e;
    e.kind = kind;
    e.detail = std::move(detail);
    return tl::unexpected<s3_request_error>(std::move(e));
}

// A service's error body can echo what was signed (string to sign, canonical request, signature);
// none of that belongs in a text the user sees or a log keeps.
auto scrub_body(std::string body) -> std::string {
    // `\1` ties the closing tag to the name that opened, and the lazy `*?` stops at the first such
    // tag, so text between two elements survives. `[\s\S]` also matches line breaks, which `.`
    // would not. Static, so the pattern is compiled once.
    static const std::regex signing_parts(
        "<(SignatureProvided|StringToSign|StringToSignBytes|CanonicalRequest|CanonicalRequestBytes|AWSAccessKeyId)>"
        "[\\s\\S]*?</\\1>");
    // Removal has to come before the cut: shortening first could drop a closing tag, and the
    // pattern would then miss the half element left at the end.
    body = std::regex_replace(body, signing_parts, "");
    if (body.size() > max_diagnostic_body) {
        body.resize(max_diagnostic_body);
        body += "…";
    }
    return body;
}

auto debug_quote(std::string_view s) -> std::string {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

struct endpoint_url {
    std::string scheme;     // "http" or "https"
    std::string host;       // as written (IPv6 with brackets)
    std::string authority;  // host[:port], what the Host header carries
    std::string base_path;  // "" or "/something", without a trailing "/"
};

// Splits an endpoint URL; any "user:password@" part is dropped so that it is never sent or shown.
auto parse_endpoint(const std::string& url) -> std::optional<endpoint_url> {
    auto sep = url.find("://");
    if (sep == std::string::npos) return std::nullopt;
    endpoint_url e;
    e.scheme = ascii::to_lower(url.substr(0, sep));
    if (e.scheme != "http" && e.scheme != "https") return std::nullopt;
    auto rest = url.substr(sep + 3);
    auto end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, end);
    // The last "@" is the separator, so a password that itself contains "@" is dropped whole.
    if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (authority.empty()) return std::nullopt;
    // The authority is copied into the Host header and the URL, where a space or a line break
    // would end the value early.
    for (unsigned char c : authority)
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    std::string host = authority;
    // An IPv6 address has colons of its own, so the port is looked for only after "]":
    // "[::1]:9000" gives host "[::1]" and tail ":9000". A bare ":" or a non-digit after it is
    // refused.
    if (host.front() == '[') {
        auto close = host.find(']');
        if (close == std::string::npos) return std::nullopt;
        auto tail = host.substr(close + 1);
        if (!tail.empty() && (tail[0] != ':' || tail.size() == 1 ||
                              !std::all_of(tail.begin() + 1, tail.end(), [](unsigned char c) { return std::isdigit(c); })))
            return std::nullopt;
        host = host.substr(0, close + 1);
    } else if (auto colon = host.find(':'); colon != std::string::npos) {
        // The split is at the first colon, so an IPv6 address without brackets fails here: "::1"
        // yields the port ":1", which is not all digits.
        auto port = host.substr(colon + 1);
        if (port.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        host = host.substr(0, colon);
    }
    if (host.empty() || host == "[]") return std::nullopt;
    e.host = host;
    e.authority = authority;
    // If "?" or "#" ended the authority there is no path, and `base_path` stays empty.
    if (end != std::string::npos && rest[end] == '/') {
        auto path = rest.substr(end);
        // Query and fragment go first, then the trailing slashes, so "/base//?x=1" becomes "/base"
        // and a lone "/" becomes "". `send_once` adds its own "/" after it.
        if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
        while (!path.empty() && path.back() == '/') path.pop_back();
        e.base_path = path;
    }
    return e;
}

auto valid_dns_bucket(const std::string& b) -> bool {
    if (b.size() < 3 || b.size() > 63) return false;
    return std::all_of(b.begin(), b.end(), [](unsigned char c) { return std::islower(c) || std::isdigit(c) || c == '-' || c == '.'; });
}

// What one transfer produced. `status` and `code` are independent: a connection lost halfway
// through a body leaves status 200 beside a `code` other than `CURLE_OK`.
struct http_answer {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    CURLcode code = CURLE_OK;
    std::string curl_detail;

    // `name` must be given in lower case, because `on_header` stores names that way. For a
    // repeated header the first value wins.
    [[nodiscard]] auto header(std::string_view name) const -> std::optional<std::string> {
        for (const auto& [k, v] : headers)
            if (k == name) return v;
        return std::nullopt;
    }
};

// Read position within a body the caller owns; the bytes are not copied and must stay alive until
// the transfer ends. `send_once` makes a new one per attempt, so a retry uploads from the first
// byte.
struct upload_source {
    std::string_view data;
    std::size_t offset = 0;
};

// libcurl takes a return value other than the size it offered as a write error and aborts the
// transfer.
auto on_body(char* ptr, std::size_t size, std::size_t n, void* user) -> std::size_t {
    static_cast<http_answer*>(user)->body.append(ptr, size * n);
    return size * n;
}

// libcurl calls this once per header line, including the status line and the blank line at the
// end; the latter has no colon and is skipped. Only the first colon splits, so a value such as
// "Tue, 05 Mar 2024 14:07:09 GMT" stays whole.
auto on_header(char* ptr, std::size_t size, std::size_t n, void* user) -> std::size_t {
    auto* a = static_cast<http_answer*>(user);
    std::string_view line(ptr, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        a->headers.clear();  // a new answer (after 100 Continue, say) starts over
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        a->headers.emplace_back(ascii::to_lower(line.substr(0, colon)), std::string(value));
    }
    return size * n;
}

// Copies as much as fits in libcurl's buffer. Once nothing is left it returns 0, which tells
// libcurl that the upload is complete.
auto on_read(char* buffer, std::size_t size, std::size_t n, void* user) -> std::size_t {
    auto* src = static_cast<upload_source*>(user);
    auto left = src->data.size() - src->offset;
    auto take = std::min(left, size * n);
    std::memcpy(buffer, src->data.data() + src->offset, take);
    src->offset += take;
    return take;
}

// The kind also decides about retries: `send` repeats `dispatch`, but not `timeout` or
// `construction`. A new curl code falls under `dispatch` and is therefore retried unless it is
// listed here.
auto kind_of(CURLcode code) -> request_error_kind {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return request_error_kind::timeout;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_BAD_FUNCTION_ARGUMENT: return request_error_kind::construction;
        default: return request_error_kind::dispatch;
    }
}

class s3_client final : public object_store {
public:
    explicit s3_client(client_settings settings) : settings_(std::move(settings)) {
        curl::global_init();
        // A null handle is not reported here; `send_once` checks for it, so the failure appears as
        // a construction error on the first request.
        curl_.reset(curl_easy_init());
    }
    s3_client(const s3_client&) = delete;
    auto operator=(const s3_client&) -> s3_client& = delete;

    auto list_objects_v2(const std::string& bucket, const std::string& prefix,
                         const std::optional<std::string>& token, std::optional<int> max_keys)
        -> s3_result<list_page> override {
        // Keys may hold characters that XML cannot carry, so the service is asked to url-encode
        // them; `parse_list_page` undoes this when the answer confirms the encoding. To walk a
        // long listing, pass the previous page's `next_token` as `token`.
        std::vector<std::pair<std::string, std::string>> query{{"list-type", "2"}, {"prefix", prefix}, {"encoding-type", "url"}};
        if (token) query.emplace_back("continuation-token", *token);
        if (max_keys) query.emplace_back("max-keys", std::to_string(*max_keys));
        auto a = send("GET", bucket, std::nullopt, query, {});
        if (!a) return tl::unexpected(a.error());
        return parse_list_page(a->body);
    }

    auto put_object(const std::string& bucket, const std::string& key, std::string_view body) -> s3_result<void> override {
        auto a = send("PUT", bucket, key, {}, body);
        if (!a) return tl::unexpected(a.error());
        return {};
    }

    auto head_object(const std::string& bucket, const std::string& key) -> s3_result<std::optional<std::int64_t>> override {
        auto a = send("HEAD", bucket, key, {}, {});
        if (!a) return tl::unexpected(a.error());
        // An empty optional means that the object exists but its time is absent or unreadable. A
        // missing object is an error instead, with status 404 and the code "NotFound".
        auto lm = a->header("last-modified");
        if (!lm) return std::optional<std::int64_t>{};
        auto t = curl_getdate(lm->c_str(), nullptr);
        if (t < 0) return std::optional<std::int64_t>{};
        return std::optional<std::int64_t>{static_cast<std::int64_t>(t)};
    }

    auto get_object(const std::string& bucket, const std::string& key) -> s3_result<object_body> override {
        // The final `true` lets a transfer that broke after a 2xx status come back as an answer.
        // Such a failure is not retried; it goes into `body_error`, and the partial bytes are
        // discarded.
        auto a = send("GET", bucket, key, {}, {}, true);
        if (!a) return tl::unexpected(a.error());
        object_body out;
        if (a->code != CURLE_OK) {
            s3_request_error e;
            e.kind = request_error_kind::response;
            e.detail = a->curl_detail;
            e.status = a->status;
            out.body_error = std::move(e);
            return out;
        }
        out.bytes = std::move(a->body);
        return out;
    }

    auto delete_object(const std::string& bucket, const std::string& key) -> s3_result<void> override {
        auto a = send("DELETE", bucket, key, {}, {});
        if (!a) return tl::unexpected(a.error());
        return {};
    }

private:
    // One signed request, retried a few times on transport failures and on the service's "try again"
    // answers, the way S3 clients do. With `body_failure_ok`, a transfer that fails after a successful
    // status line is answered with the failure kept in the answer.
    auto send(const std::string& method, const std::string& bucket, const std::optional<std::string>& key,
              const std::vector<std::pair<std::string, std::string>>& query, std::string_view body,
              bool body_failure_ok = false) -> s3_result<http_answer> {
        constexpr int attempts = 3;
        for (int attempt = 1;; ++attempt) {
            auto a = send_once(method, bucket, key, query, body, body_failure_ok);
            bool again = false;
            if (!a) {
                // Other 4xx answers are final, since the same request would be refused again.
                // Timeouts are not repeated either, as one may already have taken a minute.
                again = a.error().kind == request_error_kind::dispatch ||
                        (a.error().kind == request_error_kind::service &&
                         (a.error().status >= 500 || a.error().status == 429));
            }
            if (!again || attempt == attempts) return a;
            // Blocks the calling thread for 50 << 1 = 100 ms after the first attempt and 50 << 2 =
            // 200 ms after the second; the third attempt's result is returned whatever it is.
            std::this_thread::sleep_for(std::chrono::milliseconds(50 << attempt));
        }
    }

    auto send_once(const std::string& method, const std::string& bucket, const std::optional<std::string>& key,
                   const std::vector<std::pair<std::string, std::string>>& query, std::string_view body,
                   bool body_failure_ok) -> s3_result<http_answer> {
        if (!curl_) return kind_error(request_error_kind::construction, "the HTTP client could not be created");
        if (bucket.empty()) return kind_error(request_error_kind::construction, "the bucket name is empty");

        std::string scheme, authority, path;
        if (!settings_.endpoint.empty()) {
            auto e = parse_endpoint(settings_.endpoint);
            if (!e) return kind_error(request_error_kind::construction, "the endpoint is not a usable http or https URL");
            scheme = e->scheme;
            authority = e->authority;
            path = e->base_path;
            if (settings_.path_style) path += "/" + sigv4::uri_encode(bucket, false);
            else authority = bucket + "." + authority;
        } else {
            // Here the bucket becomes part of the host name unencoded, so a name with "/" or "@"
            // would change which host is addressed.
            if (!valid_dns_bucket(bucket))
                return kind_error(request_error_kind::construction, "the bucket name cannot be used in a host name");
            scheme = "https";
            // Bucket "data" gives "data.s3.eu-west-1.amazonaws.com" with region "eu-west-1", and
            // "data.s3.amazonaws.com" without one.
            authority = bucket + (settings_.region.empty() ? ".s3.amazonaws.com" : ".s3." + settings_.region + ".amazonaws.com");
        }
        path += "/";
        if (key) path += sigv4::uri_encode(*key, true);
        if (!key && !settings_.path_style) path = "/";
        if (!key && settings_.path_style && path.size() > 1) path.pop_back();  // "/bucket", not "/bucket/"

        sigv4::request req;
        req.method = method;
        req.path = path;
        req.query = query;
        req.payload_hash = sigv4::sha256_hex(body);
        // Taken once per attempt and used in the signed headers, the scope and the sent header,
        // which must agree. A retry therefore carries a fresh time and a new signature.
        auto amz_date = sigv4::amz_date(static_cast<std::int64_t>(std::time(nullptr)));
        req.headers = {{"host", authority}, {"x-amz-content-sha256", req.payload_hash}, {"x-amz-date", amz_date}};
        // A scope without a region is refused everywhere; the common clients sign an empty one as the
        // default region, which S3-compatible services that ignore regions accept as well.
        sigv4::scope scope{settings_.region.empty() ? std::string(default_signing_region) : settings_.region, "s3", amz_date};
        auto authz = sigv4::authorization(req, {settings_.access_key, settings_.secret_key}, scope);

        std::string url = scheme + "://" + authority + path;
        // The query is sent in its canonical form, the same form the SigV4 signature is computed
        // over; another order or escaping would make the service reject the signature.
        if (auto q = sigv4::canonical_query(query); !q.empty()) url += "?" + q;

        CURL* c = curl_.get();
        // Clears the options of the previous request, among them pointers to that call's local
        // variables, but keeps open connections for reuse.
        curl_easy_reset(c);
        http_answer answer;
        char errbuf[CURL_ERROR_SIZE] = {0};
        // The S3 client connects directly: neither the user's proxy nor the environment's applies.
        // A request that stalls for a minute is given up; redirects are answers, never followed.
        curl::apply(c, {.proxy = curl::proxy_mode::none,
                        .connect_timeout = std::chrono::seconds(10),
                        .low_speed_limit = 1,
                        .low_speed_time = std::chrono::seconds(60),
                        .ca_bundle = detail::ca_bundle_bytes,
                        .ca_bundle_size = detail::ca_bundle_size,
                        .ca_path = "/etc/ssl/certs",
                        .error_buffer = errbuf});
        // libcurl does not copy this list, so it has to live until the transfer is over.
        curl::header_list headers;
        auto add = [&](const std::string& h) { headers.append(h); };
        add("Host: " + authority);
        add("x-amz-content-sha256: " + req.payload_hash);
        add("x-amz-date: " + amz_date);
        add("Authorization: " + authz);
        add("Expect:");
        add("Accept:");

        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        // Keys are sent exactly as named; "a/../b" must not turn into "b".
        curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer);
        upload_source src{body};
        if (method == "HEAD") {
            // Makes the request a HEAD and tells libcurl not to wait for a body. Setting only the
            // verb would leave it waiting for the bytes that Content-Length announces.
            curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        } else if (method == "PUT") {
            curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(c, CURLOPT_READFUNCTION, on_read);
            curl_easy_setopt(c, CURLOPT_READDATA, &src);
            // With the size known libcurl sends a Content-Length, also for an empty body;
            // otherwise an HTTP/1.1 upload would go out chunked.
            curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
        } else if (method != "GET") {
            // Reached by DELETE. GET needs no option, being the default after the reset.
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        auto rc = curl_easy_perform(c);
        // Read before `rc` is examined, because a failed transfer may still have received a status
        // line, and the `body_failure_ok` case depends on it. Without an answer the status is 0.
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
        answer.code = rc;
        if (rc != CURLE_OK) {
            answer.curl_detail = fmt::format("{}{}{}", curl_easy_strerror(rc), *errbuf ? ": " : "", errbuf);
            if (body_failure_ok && answer.status >= 200 && answer.status < 300) return answer;
            return kind_error(kind_of(rc), answer.curl_detail);
        }
        if (answer.status >= 200 && answer.status < 300) return answer;
        return tl::unexpected(service_error(std::move(answer), method));
    }

    // Code and message are read from the full body before it is scrubbed and shortened, so a long
    // answer does not lose them. A body that is not XML, or has no `Error` element, leaves both
    // empty; status 404 or 301 then supplies a code, while one sent by the service, such as
    // "NoSuchKey", is kept.
    static auto service_error(http_answer a, const std::string& method) -> s3_request_error {
        s3_request_error e;
        e.kind = request_error_kind::service;
        e.status = a.status;
        pugi::xml_document doc;
        if (!a.body.empty() && doc.load_buffer(a.body.data(), a.body.size())) {
            auto err = doc.child("Error");
            e.code = err.child_value("Code");
            e.message = err.child_value("Message");
        }
        // An answer without a body (HEAD) is named by its status, as S3 clients do.
        if (e.code.empty() && a.status == 404) e.code = "NotFound";
        if (e.code.empty() && a.status == 301) e.code = "PermanentRedirect";
        e.headers = std::move(a.headers);
        e.body = scrub_body(std::move(a.body));
        return e;
    }

    client_settings settings_;
    curl::easy_ptr curl_;  // one handle, reset per request, so connections are reused
};

}  // namespace

auto s3_request_error::short_text() const -> std::string {
    switch (kind) {
        case request_error_kind::construction: return "failed to construct request";
        case request_error_kind::timeout: return "request has timed out";
        case request_error_kind::dispatch: return "dispatch failure";
        case request_error_kind::response: return "response error";
        case request_error_kind::service: return "service error";
    }
    return "service error";
}

// The first four kinds carry only `detail`. A service error has no `detail` from this client, so
// its text is built from code, message, status, headers and body, with "None" for an empty code or
// message.
auto s3_request_error::diagnostic() const -> std::string {
    switch (kind) {
        case request_error_kind::construction: return fmt::format("ConstructionFailure(failed to construct request: {})", detail);
        case request_error_kind::timeout: return fmt::format("TimeoutError(request has timed out: {})", detail);
        case request_error_kind::dispatch: return fmt::format("DispatchFailure(dispatch failure: {})", detail);
        case request_error_kind::response: return fmt::format("ResponseError(response error: {})", detail);
        case request_error_kind::service: break;
    }
    std::string hs;
    for (const auto& [k, v] : headers) {
        if (!hs.empty()) hs += ", ";
        hs += debug_quote(k) + ": " + debug_quote(v);
    }
    return fmt::format(
        "ServiceError(service error: code: {}, message: {}, raw: Response {{ status: StatusCode({:03}), headers: {{{}}}, body: {} }})",
        code.empty() ? "None" : debug_quote(code), message.empty() ? "None" : debug_quote(message), status, hs,
        debug_quote(body));
}

auto parse_iso8601(std::string_view text) -> std::optional<std::int64_t> {
    // The six numbers must be present; what follows the seconds, such as ".000Z", is ignored.
    // `timegm` reads the fields as UTC whatever the local time zone, so 2024-03-05T14:07:09.000Z
    // gives 1709647629.
    int y, mo, d, h, mi, s;
    std::string t(text);
    if (std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<std::int64_t>(timegm(&tm));
}

// Runs after `send` has returned, so an unreadable listing is reported at once and not requested
// again.
auto parse_list_page(std::string_view xml) -> s3_result<list_page> {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size()))
        return kind_error(request_error_kind::response, "the listing answer is not XML");
    auto root = doc.child("ListBucketResult");
    if (!root) return kind_error(request_error_kind::response, "the listing answer is not a ListBucketResult");
    bool url_encoded = std::string_view(root.child_value("EncodingType")) == "url";
    // S3 writes url-encoded keys in form style: "+" stands for a space, a real "+" is %2B.
    auto decode = [&](const char* v) {
        if (!url_encoded) return std::string(v);
        std::string s(v);
        // Has to happen before the percent decoding: "a+b%2Bc" becomes "a b%2Bc" and then "a b+c".
        // The other way round, the real "+" would turn into a space as well.
        std::replace(s.begin(), s.end(), '+', ' ');
        return sigv4::uri_decode(s);
    };
    list_page page;
    for (auto c : root.children("Contents")) {
        remote_object o;
        o.key = decode(c.child_value("Key"));
        if (auto s = c.child("Size")) o.size = s.text().as_llong(0);
        // A missing or unreadable time both end as 0, so callers cannot tell them apart.
        if (auto lm = c.child("LastModified")) o.last_modified = parse_iso8601(lm.child_value()).value_or(0);
        page.objects.push_back(std::move(o));
    }
    page.truncated = std::string_view(root.child_value("IsTruncated")) == "true";
    // An empty token element counts as none. The token is kept as received, not passed through
    // `decode`, because it is handed back to the service unchanged in meaning.
    if (auto t = root.child("NextContinuationToken"); t && *t.child_value()) page.next_token = t.child_value();
    if (auto k = root.child("KeyCount")) page.key_count = k.text().as_llong(0);
    return page;
}

auto shorten_access_key(std::string_view key) -> std::string {
    if (utf8::length(key) <= 4) return std::string(key) + "...";
    return fmt::format("{}...{}", utf8::head(key, 4), utf8::tail(key, 4));
}

auto make_s3_client(client_settings settings) -> std::unique_ptr<object_store> {
    return std::make_unique<s3_client>(std::move(settings));
}

auto build_s3_client(const s3_config& config) -> std::unique_ptr<object_store> {
    client_settings s;
    // Trimming comes before the emptiness test below, so an endpoint of nothing but white space
    // selects the standard service.
    s.endpoint = utf8::trim_white_space(config.endpoint);
    s.region = utf8::trim_white_space(config.region);
    s.access_key = utf8::trim_white_space(config.access_key);
    s.secret_key = utf8::trim_white_space(config.secret_key);
    log_info(fmt::format("Building client: endpoint={}, region={}, bucket={}, prefix={}", redact_endpoint(s.endpoint),
                         s.region, utf8::trim_white_space(config.bucket), utf8::trim_white_space(config.prefix)));
    log_debug(fmt::format("Access key: {}", shorten_access_key(s.access_key)));
    if (!s.endpoint.empty()) {
        log_info(fmt::format("Using custom endpoint with path-style: {}", redact_endpoint(s.endpoint)));
        // A custom endpoint keeps its host name and gets the bucket in the path, so it needs no
        // DNS name per bucket. Endpoint with virtual-hosted addressing is possible only through
        // `make_s3_client`.
        s.path_style = true;
    }
    return make_s3_client(std::move(s));
}

}  // namespace zt::s3_sync
