/*
 * Runs one HTTP request on a thread of its own with libcurl and reports head, body, upload
 * progress and end to a sink. `start` launches the thread and `transfer::run` does the work, one
 * `hop` per address, following redirects itself so that each target is checked and the headers are
 * adjusted first. libcurl's callbacks run inside that loop and fill the hop. Other threads only
 * set the cancel and resume flags and wake the loop. The Base64 and URL helpers at the end serve
 * the other network services too.
 */
#include "shell/services/net/transfer.hpp"
#include "shell/services/net/test_hooks.hpp"

#include <cstdio>
#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>
#include <sodium.h>

#include "common/ascii.hpp"
#include "common/curl_handle.hpp"

namespace zt::shell::net {
namespace {

// The static makes the initialization run once per process, with concurrent first callers waiting
// for it.
void sodium_ready() {
    static const bool done = sodium_init() >= 0;
    (void)done;
}

// libcurl starts OpenSSL with it: at the first transfer, not at start-up, where the updater only
// decodes its key.
void global_init() {
    static const bool done = [] {
        curl::global_init();
        sodium_ready();
        return true;
    }();
    (void)done;
}

// A header line as the library hands it over: blanks around its parts, its line end at its end.
constexpr std::string_view line_blanks = " \t\r\n";

// Method and header names go into the request as they are, so only the characters of an HTTP token
// pass: "X-Id" does, "X Id" and an empty name do not.
auto is_token(std::string_view s) -> bool {
    if (s.empty()) return false;
    for (unsigned char c : s) {
        if (std::isalnum(c)) continue;
        if (std::string_view("!#$%&'*+-.^_`|~").find(char(c)) == std::string_view::npos) return false;
    }
    return true;
}

// Names compare without case and the first match is returned. The pointer leads into `hs` and
// holds only until that vector changes.
auto find_header(const std::vector<header>& hs, std::string_view name) -> const header* {
    for (const auto& h : hs)
        if (ascii::to_lower(h.name) == ascii::to_lower(name)) return &h;
    return nullptr;
}

/// The parts of a URL that make its origin.
auto origin_of(const std::string& url) -> std::string {
    CURLU* u = curl_url();
    std::string out;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char *scheme = nullptr, *host = nullptr, *port = nullptr;
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(u, CURLUPART_HOST, &host, 0);
        // The default port is filled in, so an https address without a port and the same one with
        // 443 have equal origins.
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
        out = fmt::format("{}://{}:{}", scheme ? scheme : "", host ? ascii::to_lower(host) : "", port ? port : "");
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return out;
}

/// `location` resolved against `base`, or absent when it is no usable URL.
auto resolve_location(const std::string& base, const std::string& location) -> std::optional<std::string> {
    // Setting a second URL on the same handle makes libcurl resolve it against the first: "c"
    // against the path /a/b gives /a/c on the same host. Schemes libcurl cannot fetch are let
    // through at this point, which leaves the decision to `admit` or to the transfer.
    CURLU* u = curl_url();
    std::optional<std::string> out;
    if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text) out = text;
        curl_free(text);
    }
    curl_url_cleanup(u);
    return out;
}

// Other 3xx answers, such as 304, are delivered as ordinary responses.
auto is_redirect(long status) -> bool {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// The state of one request and its response, on the stack of run(). libcurl holds raw pointers to
// it, so the handle must be reset or freed before it is used beyond this object's life.
struct transfer::hop {
    hop(transfer_sink& s, transfer& c, std::string u) : sink(s), ctl(c), url(std::move(u)) {}
    transfer_sink& sink;
    transfer& ctl;
    std::string url;
    bool follow = false;  // a redirect response is followed rather than answered
    long status = 0;
    std::string status_text;
    std::vector<header> headers;
    bool head_delivered = false;
    // Set only for a redirect that is to be followed; run() tells by it that the hop was ended on
    // purpose.
    std::optional<std::string> location;
    bool paused = false;
    std::FILE* upload = nullptr;
    uint64_t upload_total = 0;
    uint64_t upload_sent = 0;
    char errbuf[CURL_ERROR_SIZE] = {};

    // Called from several places and effective once, so the sink gets its head before the first
    // body byte and not twice. A Content-Length that is no number leaves the field absent.
    void deliver_head() {
        if (head_delivered) return;
        head_delivered = true;
        response_head h{status, status_text, url, headers, std::nullopt};
        if (const auto* cl = find_header(headers, "content-length")) {
            try {
                h.content_length = std::stoull(cl->value);
            } catch (...) {
            }
        }
        sink.on_head(h);
    }

    // libcurl calls this once per complete header line, the status line and the closing blank line
    // included. Returning anything but `len` aborts the transfer.
    static auto on_header(char* buf, size_t size, size_t n, void* self) -> size_t {
        auto& h = *static_cast<hop*>(self);
        const size_t len = size * n;
        std::string_view line = ascii::trim(std::string_view(buf, len), line_blanks);
        // A status line begins a new response, so what an interim answer left is cleared.
        // "HTTP/1.1 404 Not Found" gives 404 and "Not Found"; "HTTP/2 200" gives 200 and no text.
        if (line.starts_with("HTTP/")) {
            h.headers.clear();
            h.status = 0;
            h.status_text.clear();
            auto sp = line.find(' ');
            if (sp != std::string_view::npos) {
                auto rest = line.substr(sp + 1);
                auto sp2 = rest.find(' ');
                auto code = rest.substr(0, sp2);
                try {
                    h.status = std::stol(std::string(code));
                } catch (...) {
                }
                if (sp2 != std::string_view::npos) h.status_text = std::string(ascii::trim(rest.substr(sp2 + 1), line_blanks));
            }
        } else if (line.empty()) {
            if (h.status >= 100 && h.status < 200) return len;  // interim answer; the real one follows
            // A redirect without a Location cannot be followed and is delivered like any other
            // response. Returning 0 below counts as an error because even the blank line has a
            // length, that of its line end.
            if (h.follow && is_redirect(h.status)) {
                if (const auto* loc = find_header(h.headers, "location")) {
                    h.location = loc->value;
                    return 0;  // ends this hop at once; the body of a redirect is never read
                }
            }
            h.deliver_head();
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            // Split at the first colon, so a value such as a URL keeps its own.
            h.headers.push_back({std::string(ascii::trim(line.substr(0, colon), line_blanks)), std::string(ascii::trim(line.substr(colon + 1), line_blanks))});
        }
        return len;
    }

    static auto on_write(char* buf, size_t size, size_t n, void* self) -> size_t {
        auto& h = *static_cast<hop*>(self);
        if (h.ctl.cancelled()) return 0;
        h.deliver_head();
        if (h.sink.on_data(std::string_view(buf, size * n)) == transfer_sink::take::pause) {
            // libcurl holds the refused bytes and passes them in again after the pause, so the
            // sink must not have kept them.
            h.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        return size * n;
    }

    static auto on_read(char* buf, size_t size, size_t n, void* self) -> size_t {
        auto& h = *static_cast<hop*>(self);
        if (h.ctl.cancelled()) return CURL_READFUNC_ABORT;
        size_t got = std::fread(buf, 1, size * n, h.upload);
        // A read of 0 bytes means the end of the file to libcurl. Without the ferror check a
        // failing disk would look like a finished upload.
        if (got == 0 && std::ferror(h.upload)) return CURL_READFUNC_ABORT;
        h.upload_sent += got;
        h.sink.on_sent(h.upload_sent, h.upload_total);
        return got;
    }

    // A non-zero result aborts the transfer, which lets a cancel take effect within
    // curl_multi_perform and not only between its calls.
    static auto on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
        return static_cast<hop*>(self)->ctl.cancelled() ? 1 : 0;
    }
};

transfer::transfer() = default;
transfer::~transfer() = default;

// The lock keeps run() from freeing the handle during the call. Before and after the transfer
// multi_ is null and nothing is woken, so callers set their flag first and the loop finds it
// whenever it looks.
void transfer::wake() {
    std::lock_guard lock(mutex_);
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void transfer::cancel() {
    cancelled_ = true;
    wake();
}

void transfer::resume() {
    resume_ = true;
    wake();
}

// Blocks until the transfer is over. Each way out calls sink.on_end exactly once, through `finish`
// as soon as the handles exist.
void transfer::run(request req, transfer_sink& sink) {
    global_init();  // on the transfer's own thread: starting OpenSSL takes milliseconds
    if (!is_token(req.method)) return sink.on_end(fail(fmt::format("invalid HTTP method {:?}", req.method), error_kind::invalid_argument));
    for (const auto& h : req.headers) {
        if (!is_token(h.name)) return sink.on_end(fail(fmt::format("invalid header name {:?}", h.name), error_kind::invalid_argument));
        // The explicit length 3 is needed because the NUL would otherwise end the literal. A line
        // break in a value would start another header line.
        if (h.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return sink.on_end(fail(fmt::format("invalid value of header {}", h.name), error_kind::invalid_argument));
    }

    curl::easy_ptr easy_handle(curl_easy_init());
    curl::multi_ptr multi_handle(curl_multi_init());
    CURL* easy = easy_handle.get();
    CURLM* multi = multi_handle.get();
    // multi_ is cleared under the lock before the handle is freed, so a wake() from another thread
    // cannot reach a dead handle.
    auto finish = [&](result<void> outcome) {
        {
            std::lock_guard lock(mutex_);
            multi_ = nullptr;
        }
        // The handles go before the sink hears the end, so nothing of this request outlives it.
        multi_handle.reset();
        easy_handle.reset();
        sink.on_end(std::move(outcome));
    };
    if (!easy || !multi) return finish(fail("failed to create the HTTP client", error_kind::internal));
    {
        std::lock_guard lock(mutex_);
        multi_ = multi;
    }

    std::string url = req.url;
    std::string method = req.method;
    int redirects = 0;
    for (;;) {
        if (cancelled_) return finish(fail(cancelled_message, error_kind::cancelled));
        if (req.admit) {
            if (auto ok = req.admit(url); !ok) return finish(fail(ok.error()));
        }

        hop h{sink, *this, url};
        h.follow = req.max_redirects > 0;
        // Drops the previous hop's options, whose pointers lead to objects that no longer exist.
        curl_easy_reset(easy);
        // Test builds may serve a web address from a loopback stand-in; the checks above saw the original.
        const std::string fetched = test_mapped_url(url);
        // Redirects are followed here, hop by hop, so each new address passes `admit` first. Only
        // the caller's proxy applies, never the environment's.
        curl::apply(easy, {.proxy = req.proxy ? curl::proxy_mode::given : curl::proxy_mode::none,
                           .proxy_url = req.proxy.value_or(std::string()),
                           .connect_timeout = std::chrono::milliseconds(req.connect_timeout_ms),
                           .timeout = std::chrono::milliseconds(req.timeout_ms),
                           .error_buffer = h.errbuf});
        curl_easy_setopt(easy, CURLOPT_URL, fetched.c_str());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &hop::on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &h);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &hop::on_write);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &h);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &hop::on_progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &h);
        // A caller that names its own Accept-Encoding gets the body as the server encoded it,
        // because libcurl is then not asked to decode.
        if (!find_header(req.headers, "accept-encoding")) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");

        // Closes the file when this hop is left by any path. A repeated request after 307 or 308
        // opens it again and so sends it from the start.
        struct file_closer {
            std::FILE* f;
            ~file_closer() {
                if (f) std::fclose(f);
            }
        } upload{nullptr};
        const bool bodyless = method == "GET" || method == "HEAD";
        if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (req.body_file) {
            upload.f = std::fopen(req.body_file->c_str(), "rb");
            if (!upload.f)
                return finish(fail(fmt::format("cannot read {}: {}", req.body_file->string(), std::strerror(errno)), error_kind::io));
            std::error_code ec;
            h.upload = upload.f;
            h.upload_total = std::filesystem::file_size(*req.body_file, ec);
            curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &hop::on_read);
            curl_easy_setopt(easy, CURLOPT_READDATA, &h);
            curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(h.upload_total));
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else if (!bodyless || !req.body.empty()) {
            // Taken by a POST with an empty body, which then announces a length of 0, and by a GET
            // that has a body, whose method is put back by CUSTOMREQUEST.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.body.size()));
            // libcurl does not copy the body, so req.body must stay unchanged until the handle is
            // removed; the redirect code below clears it only after that.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.body.data());
            if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }

        curl::header_list list;
        // In libcurl's syntax "Name;" sends a header with an empty value, whereas "Name:" would
        // remove the header.
        for (const auto& hd : req.headers) list.append(hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value);
        list.append("Expect:");  // no 100-continue round trip
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());

        curl_multi_add_handle(multi, easy);
        int running = 1;
        while (running) {
            curl_multi_perform(multi, &running);
            if (!running || cancelled_) break;
            // The flag is consumed only while paused, so a resume that comes just before the pause
            // is noticed is kept and acted on here.
            if (h.paused && resume_.exchange(false)) {
                // Must precede the call: curl_easy_pause may deliver the held bytes at once, and
                // on_write may then set `paused` again.
                h.paused = false;
                curl_easy_pause(easy, CURLPAUSE_CONT);
                continue;
            }
            // Sleeps until there is socket activity, a wake() or one second has passed.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        CURLcode code = CURLE_OK;
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            if (msg->msg == CURLMSG_DONE) code = msg->data.result;
        curl_multi_remove_handle(multi, easy);

        // Tested before the result code, since a callback that stops for a cancel shows up there
        // as a plain libcurl error.
        if (cancelled_) return finish(fail(cancelled_message, error_kind::cancelled));
        // Also ahead of the result code: on_header ended this hop by returning 0, so libcurl
        // reports a write error that is expected here.
        if (h.location) {
            auto next = resolve_location(url, *h.location);
            if (!next) return finish(fail(fmt::format("invalid redirect location {:?} from {}", *h.location, url), error_kind::network));
            // With a limit of 5, the fifth redirect is followed and the sixth raises the count to
            // 6 and fails.
            if (++redirects > req.max_redirects)
                return finish(fail(fmt::format("too many redirects (more than {}) from {}", req.max_redirects, req.url), error_kind::network));
            // As browsers do: 303 turns into GET, and so do 301/302 after a POST; 307/308 repeat the request.
            if ((h.status == 303 && method != "HEAD") || ((h.status == 301 || h.status == 302) && method == "POST")) {
                method = "GET";
                req.body.clear();
                req.body_file.reset();
                std::erase_if(req.headers, [](const header& x) {
                    auto n = ascii::to_lower(x.name);
                    return n == "content-type" || n == "content-length" || n == "content-encoding";
                });
            }
            // Credentials stay with the origin they were meant for.
            if (origin_of(*next) != origin_of(url))
                std::erase_if(req.headers, [](const header& x) {
                    auto n = ascii::to_lower(x.name);
                    return n == "authorization" || n == "cookie" || n == "proxy-authorization";
                });
            url = *next;
            continue;
        }
        if (code != CURLE_OK) {
            // The error buffer has the more specific text but may be empty. Whether the head was
            // delivered decides if the message blames the body or the request.
            std::string detail = h.errbuf[0] ? std::string(h.errbuf) : curl_easy_strerror(code);
            if (h.head_delivered)
                return finish(fail(fmt::format("error reading the response body of {}: {}", url, detail), error_kind::network));
            return finish(fail(fmt::format("error sending request for url ({}): {}", url, detail), error_kind::network));
        }
        // Does nothing if the head went out already; otherwise the sink still gets one before the
        // end.
        h.deliver_head();
        return finish({});
    }
}

// The thread is detached and nobody joins it, so its two shared pointers are what keeps the
// control object and the sink alive until run() returns.
void start(std::shared_ptr<transfer> ctl, request req, std::shared_ptr<transfer_sink> sink) {
    std::thread([ctl = std::move(ctl), sink = std::move(sink), req = std::move(req)]() mutable {
        ctl->run(std::move(req), *sink);
    }).detach();
}

auto base64_encode(std::string_view bytes) -> std::string {
    sodium_ready();
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The length from sodium counts the NUL: 3 bytes need 5 characters there and leave a text of
    // 4.
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

auto base64_decode(std::string_view text) -> std::optional<std::string> {
    sodium_ready();
    // Four characters carry at most three bytes; the extra 3 cover the rounding. Eight characters
    // get room for 9 bytes and need 6.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t len = 0;
    const char* end = nullptr;
    // No characters are ignored, so blanks inside the text fail, and callers trim it first. sodium
    // stops at the first foreign character without an error, hence the check that `end` reached
    // the end. Padding is required: "QQ==" decodes, "QQ" does not.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &len,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(len);
    return out;
}

// The host must match exactly after lower-casing, so plain http to any other name or address, the
// IPv6 loopback included, gives false, as does a text that does not parse.
auto is_https_or_loopback(const std::string& url) -> bool {
    CURLU* u = curl_url();
    bool ok = false;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char *scheme = nullptr, *host = nullptr;
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(u, CURLUPART_HOST, &host, 0);
        std::string s = scheme ? ascii::to_lower(scheme) : "", hn = host ? ascii::to_lower(host) : "";
        ok = s == "https" || (s == "http" && (hn == "127.0.0.1" || hn == "localhost"));
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return ok;
}

}  // namespace zt::shell::net
