/*
 * Serves MCP over HTTP: POST carries JSON-RPC messages and returns their answers as server-sent
 * events, GET holds one long event stream per session, and DELETE ends a session. handle checks
 * Host, Origin and shutdown before it passes a request on. handle_post finds or opens the session
 * and runs each request through run_request, which registers it so that a later cancellation can
 * reach it. The session map has its own read-write lock, and each session has a mutex for its
 * requests and stream; where both are held, the map's lock is taken first. Sessions end through
 * DELETE, the idle sweep, eviction for room, or shutdown.
 */
#include "mcp/protocol/streamable_http.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <random>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/write.hpp>
#include <fmt/format.h>

#include "common/ascii.hpp"

namespace zt::mcp::protocol {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using clock = std::chrono::steady_clock;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

// Whether a comma-separated Accept header lists the media type (or a matching wildcard).
auto accepts(std::string_view accept, std::string_view type) -> bool {
    auto slash = type.find('/');
    std::string wildcard = std::string(type.substr(0, slash)) + "/*";
    std::size_t pos = 0;
    // The test is <= so that an empty header or a trailing comma yields one empty item, which
    // matches nothing, instead of a special case.
    while (pos <= accept.size()) {
        auto comma = accept.find(',', pos);
        auto item = accept.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        // Parameters after ';' are cut off, so "application/json; q=0.9" is compared as
        // "application/json".
        auto media = ascii::to_lower(ascii::trim(item.substr(0, item.find(';')), ascii::blanks));
        if (media == type || media == wildcard || media == "*/*") return true;
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return false;
}

auto is_json_content_type(std::string_view ct) -> bool {
    return ascii::to_lower(ascii::trim(ct.substr(0, ct.find(';')), ascii::blanks)) == "application/json";
}

auto plain(http::status status, std::string body, unsigned version, bool keep_alive) -> http_response {
    http_response res{status, version};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = std::move(body);
    res.keep_alive(keep_alive);
    // Must follow the body assignment, since it derives Content-Length from the body.
    res.prepare_payload();
    return res;
}

// The id is written as null because these errors concern the HTTP message as a whole, not one
// request in it.
auto json_error(http::status status, int code, std::string message, unsigned version) -> http_response {
    ojson body = ojson::object();
    body["jsonrpc"] = "2.0";
    body["error"] = rpc_error{code, std::move(message), std::nullopt}.to_json();
    body["id"] = nullptr;
    http_response res{status, version};
    res.set(http::field::content_type, "application/json");
    res.body() = dump_compact(body);
    res.prepare_payload();
    return res;
}

auto new_session_id() -> std::string {
    // One device per thread, so concurrent callers need no lock.
    thread_local std::random_device rd;
    std::string id;
    // Four 32-bit draws, each padded to 8 hex digits, give an id of 32 characters; without the
    // padding its length would vary.
    for (int i = 0; i < 4; ++i) id += fmt::format("{:08x}", static_cast<std::uint32_t>(rd()));
    return id;
}

// The message goes into a single data line, which relies on its JSON text having no line breaks: a
// raw newline would end the field early. The reserve of 24 covers the 23 bytes of framing around
// it.
auto sse_event(const json& id, const rpc_outcome& outcome) -> std::string {
    const auto message = frame_response_text(id, outcome);
    std::string out;
    out.reserve(message.size() + 24);
    out += "event: message\ndata: ";
    out += message;
    out += "\n\n";
    return out;
}

}  // namespace

// Gives the lower-case host for the allow-list: "LocalHost:8080" becomes "localhost" and
// "[::1]:8080" becomes "::1". A '[' without its ']' is returned trimmed but otherwise unchanged.
auto host_without_port(std::string_view host) -> std::string {
    host = ascii::trim(host, ascii::blanks);
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        if (close == std::string_view::npos) return std::string(host);
        return ascii::to_lower(host.substr(1, close - 1));
    }
    auto colon = host.find(':');
    // Only a single colon marks a port. Bare "::1" has two, so it is kept whole rather than cut to
    // an empty name.
    if (colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos)
        host = host.substr(0, colon);
    return ascii::to_lower(host);
}

auto is_loopback_origin(std::string_view origin) -> bool {
    std::string_view rest;
    if (origin.starts_with("http://")) rest = origin.substr(7);
    else if (origin.starts_with("https://")) rest = origin.substr(8);
    else return false;
    if (rest.find('/') != std::string_view::npos) return false;
    std::string host;
    std::string_view port;
    if (rest.starts_with("[")) {
        auto close = rest.find(']');
        if (close == std::string_view::npos) return false;
        host = ascii::to_lower(rest.substr(1, close - 1));
        auto after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            port = after.substr(1);
        }
    } else {
        auto colon = rest.find(':');
        host = ascii::to_lower(rest.substr(0, colon));
        if (colon != std::string_view::npos) port = rest.substr(colon + 1);
    }
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
    return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

// One request in flight: marked when the client cancels it or its session ends, and its work told.
struct streamable_http_endpoint::pending {
    std::shared_ptr<request_cancel> cancel = std::make_shared<request_cancel>();
};

// One client's state, held by shared_ptr so that a request or stream still using it keeps it alive
// after it leaves the map. The atomics are read without the session's lock, which lets make_room
// and sweep_idle compare sessions cheaply.
struct streamable_http_endpoint::session {
    std::string id;
    std::shared_ptr<server_handler> handler;
    std::shared_ptr<session_state> state;
    std::atomic<clock::rep> last_used{clock::now().time_since_epoch().count()};
    // Counts POST messages being worked on, not single requests: a batch of three adds one. While
    // it is above zero, neither the sweep nor make_room picks the session.
    std::atomic<int> in_flight{0};
    std::atomic<bool> closed{false};

    std::mutex lock;  // guards the members below
    // Keyed by the compact JSON text of the request id, so the number 7 and the string "7" stay
    // apart.
    std::unordered_map<std::string, std::shared_ptr<pending>> requests;
    bool stream_open = false;
    std::function<void()> wake_stream;

    void touch() { last_used = clock::now().time_since_epoch().count(); }
    // The flag is set before the hook is read, so a woken stream finds closed already true. The
    // hook is copied under the lock and called after it is released.
    void close() {
        closed = true;
        std::function<void()> wake;
        {
            std::lock_guard guard(lock);
            wake = wake_stream;
        }
        if (wake) wake();
    }
};

streamable_http_endpoint::streamable_http_endpoint(session_factory factory, endpoint_settings settings)
    : factory_(std::move(factory)), settings_(std::move(settings)) {}

streamable_http_endpoint::~streamable_http_endpoint() { shutdown(); }

auto streamable_http_endpoint::payload_too_large() const -> http_response {
    // 11 is Beast's number for HTTP/1.1; no request is at hand here to take the version from.
    return plain(http::status::payload_too_large,
                 fmt::format("Payload Too Large: request body exceeds {} bytes", settings_.max_body), 11, false);
}

auto streamable_http_endpoint::find_session(const std::string& id) -> std::shared_ptr<session> {
    std::shared_lock lock(sessions_lock_);
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
}

// Does not check the session limit itself; callers run make_room first. The session is filled in
// completely before it enters the map, where other threads can find it.
auto streamable_http_endpoint::add_session(std::shared_ptr<server_handler> handler, bool without_initialize)
    -> std::shared_ptr<session> {
    auto s = std::make_shared<session>();
    s->id = new_session_id();
    s->handler = std::move(handler);
    s->state = std::make_shared<session_state>(without_initialize);
    std::unique_lock lock(sessions_lock_);
    sessions_.emplace(s->id, s);
    return s;
}

// Removes the session from the map first, so that later lookups miss it, then wakes its stream and
// cancels its open requests. A second call for the same session does no harm: the erase finds
// nothing and each cancel fires at most once.
void streamable_http_endpoint::end_session(const std::shared_ptr<session>& s) {
    {
        std::unique_lock lock(sessions_lock_);
        sessions_.erase(s->id);
    }
    s->close();
    // Nobody is left to take the answers of its requests: each is ended as if cancelled.
    std::vector<std::shared_ptr<pending>> open;
    {
        std::lock_guard guard(s->lock);
        for (auto& [_, p] : s->requests) open.push_back(p);
    }
    // Fired with no lock held, because the subscribers run inside this call and a finishing
    // request takes the session's lock itself.
    for (auto& p : open) p->cancel->fire();
}

// Makes place for one more session by ending the least recently used one that has no POST in
// flight. An open event stream does not protect a session here, unlike in sweep_idle. False means
// that the limit is reached and every session is busy.
auto streamable_http_endpoint::make_room() -> bool {
    std::shared_ptr<session> oldest;
    {
        std::shared_lock lock(sessions_lock_);
        if (sessions_.size() < settings_.max_sessions) return true;
        for (auto& [_, s] : sessions_) {
            if (s->in_flight > 0) continue;
            if (!oldest || s->last_used < oldest->last_used) oldest = s;
        }
    }
    if (!oldest) return false;
    // Must run after the shared lock is released: end_session takes the same mutex exclusively and
    // would otherwise deadlock.
    end_session(oldest);
    return true;
}

auto streamable_http_endpoint::session_count() const -> std::size_t {
    std::shared_lock lock(sessions_lock_);
    return sessions_.size();
}

// Collects the idle sessions under the shared lock and ends them after it is released, since
// end_session needs that lock exclusively. A session with an open stream is kept however long it
// has been quiet.
auto streamable_http_endpoint::sweep_idle() -> std::size_t {
    const auto now = clock::now().time_since_epoch().count();
    // Converted to the clock's own ticks, the unit in which last_used is stored.
    const auto limit = std::chrono::duration_cast<clock::duration>(settings_.session_idle).count();
    std::vector<std::shared_ptr<session>> idle;
    {
        std::shared_lock lock(sessions_lock_);
        for (auto& [_, s] : sessions_) {
            if (s->in_flight > 0 || now - s->last_used < limit) continue;
            std::lock_guard guard(s->lock);
            if (!s->stream_open) idle.push_back(s);
        }
    }
    for (auto& s : idle) end_session(s);
    return idle.size();
}

void streamable_http_endpoint::shutdown() {
    // The exchange lets exactly one caller go on, so the destructor can call this again after an
    // explicit shutdown.
    if (stopped_.exchange(true)) return;
    std::unordered_map<std::string, std::shared_ptr<session>> all;
    {
        std::unique_lock lock(sessions_lock_);
        // Swapping empties the shared map in one step, and the sessions are then closed without
        // holding its lock.
        all.swap(sessions_);
    }
    for (auto& [_, s] : all) s->close();
    std::function<void()> wake;
    {
        std::lock_guard guard(sweeper_lock_);
        if (sweeper_wake_) wake = *sweeper_wake_;
    }
    if (wake) wake();
}

// Runs until shutdown, sweeping once per period. Shutdown sets stopped_ before it looks for the
// wake hook, so if it came before the hook was installed, the loop test sees the flag and no wait
// starts.
auto streamable_http_endpoint::run_sweeper() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(executor);
    {
        std::lock_guard guard(sweeper_lock_);
        sweeper_wake_ = std::make_shared<std::function<void()>>(
            [executor, weak = std::weak_ptr(timer)] {
                asio::post(executor, [weak] {
                    if (auto t = weak.lock()) t->cancel();
                });
            });
    }
    // A quarter of the idle time, held between 50 ms and 30 s: an idle time of 100 ms gives 25 and
    // is raised to 50 ms, while 10 minutes gives 150 s and is cut to 30 s. A session can thus
    // outlive its limit by about one period.
    const auto period = std::clamp(settings_.session_idle / 4, std::chrono::milliseconds(50),
                                   std::chrono::milliseconds(30'000));
    while (!stopped_) {
        timer->expires_after(period);
        // as_tuple turns a cancelled wait into an error code instead of an exception; the flag,
        // not the code, decides what follows.
        co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
        if (stopped_) break;
        sweep_idle();
    }
    std::lock_guard guard(sweeper_lock_);
    sweeper_wake_.reset();
}

// Looks in the cache, then asks a handler newly made by the factory. The lock is not held during
// that call, so two threads may both look up the same name; emplace then keeps the first entry.
// Misses are not stored, so a tool that appears later can still be found.
auto streamable_http_endpoint::cached_tool_known(const std::string& name) -> bool {
    {
        std::lock_guard lock(tools_lock_);
        if (tool_cache_.contains(name)) return true;
    }
    auto definition = factory_()->find_tool(name);
    if (!definition) return false;
    std::lock_guard lock(tools_lock_);
    tool_cache_.emplace(name, std::move(*definition));
    return true;
}

// An empty result means that the response was already dealt with on the stream, as for GET;
// otherwise the caller has one to send.
auto streamable_http_endpoint::handle(http_request& request, beast::tcp_stream& stream)
    -> asio::awaitable<std::optional<http_response>> {
    const unsigned version = request.version();
    // Host and Origin first; refusals never echo what was sent.
    auto host = request.find(http::field::host);
    // A missing Host header becomes an empty name and must be on the list like any other.
    const auto host_name = host == request.end() ? std::string() : host_without_port(std::string_view(host->value()));
    if (std::find(settings_.allowed_hosts.begin(), settings_.allowed_hosts.end(), host_name) ==
        settings_.allowed_hosts.end())
        co_return plain(http::status::forbidden, "Forbidden: Host header is not allowed", version, request.keep_alive());
    // A request without an Origin header passes. One that is not loopback must equal a listed
    // origin exactly, scheme, case and port included.
    if (auto origin = request.find(http::field::origin); origin != request.end()) {
        auto value = std::string_view(origin->value());
        if (!is_loopback_origin(value) && std::find(settings_.allowed_origins.begin(), settings_.allowed_origins.end(),
                                                    value) == settings_.allowed_origins.end())
            co_return plain(http::status::forbidden, "Forbidden: Origin is not allowed", version,
                            request.keep_alive());
    }
    if (stopped_)
        co_return plain(http::status::service_unavailable, "Service Unavailable: the server is shutting down", version,
                        false);

    std::string peer;
    boost::system::error_code ec;
    // The error-code form leaves peer empty when the socket has already lost its connection,
    // instead of throwing.
    auto remote = stream.socket().remote_endpoint(ec);
    if (!ec) peer = fmt::format("{}:{}", remote.address().to_string(), remote.port());

    switch (request.method()) {
        case http::verb::post: co_return co_await handle_post(request, peer);
        case http::verb::get: co_return co_await handle_get(request, stream);
        case http::verb::delete_: co_return handle_delete(request);
        default: {
            auto res = plain(http::status::method_not_allowed, "Method Not Allowed", version, request.keep_alive());
            res.set(http::field::allow, "GET, POST, DELETE");
            co_return res;
        }
    }
}

// Validates the whole message before any of it is acted on, then settles the session, then handles
// notifications, then runs the requests. The answers are gathered into one complete body, so
// nothing is sent until the last request has ended.
auto streamable_http_endpoint::handle_post(http_request& request, const std::string& peer)
    -> asio::awaitable<http_response> {
    const unsigned version = request.version();
    const bool keep = request.keep_alive();
    auto bad_request = [&](std::string text) {
        return plain(http::status::bad_request, "Bad Request: " + std::move(text), version, keep);
    };
    // Both types are required, and a missing header reads as empty text and is refused.
    if (!accepts(std::string_view(request[http::field::accept]), "application/json") ||
        !accepts(std::string_view(request[http::field::accept]), "text/event-stream"))
        co_return plain(http::status::not_acceptable,
                        "Not Acceptable: Client must accept both application/json and text/event-stream", version, keep);
    if (!is_json_content_type(std::string_view(request[http::field::content_type])))
        co_return plain(http::status::unsupported_media_type,
                        "Unsupported Media Type: Content-Type must be application/json", version, keep);
    // The header is optional; only a version that is present and not known is refused.
    if (auto header = request.find("mcp-protocol-version"); header != request.end()) {
        if (!is_known_version(std::string_view(header->value())))
            co_return bad_request("Unsupported protocol version");
    }

    if (!nesting_within(request.body(), 256))
        co_return json_error(http::status::bad_request, code::parse_error, "Parse error", version);
    // With exceptions turned off, bad JSON comes back as a discarded value, tested next.
    auto body = json::parse(request.body(), nullptr, false);
    if (body.is_discarded()) co_return json_error(http::status::bad_request, code::parse_error, "Parse error", version);
    std::vector<rpc_message> messages;
    const bool batch = body.is_array();
    if (batch && body.empty())
        co_return json_error(http::status::bad_request, code::invalid_request, "Invalid Request", version);
    // A single message is wrapped in a one-element array so that both forms share this loop. One
    // malformed item refuses the whole batch before anything has run.
    for (const auto& item : batch ? body : json::array({body})) {
        auto m = parse_message(item);
        if (!m) co_return json_error(http::status::bad_request, code::invalid_request, "Invalid Request", version);
        messages.push_back(std::move(*m));
    }
    const bool has_initialize = std::any_of(messages.begin(), messages.end(), [](const rpc_message& m) {
        return m.type == rpc_message::kind::request && m.method == "initialize";
    });
    const bool has_requests = std::any_of(messages.begin(), messages.end(),
                                          [](const rpc_message& m) { return m.type == rpc_message::kind::request; });
    if (has_initialize && messages.size() != 1)
        co_return json_error(http::status::bad_request, code::invalid_request,
                             "Invalid Request: initialize must be sent alone", version);

    // Find or open the session.
    std::shared_ptr<session> s;
    bool new_session = false;
    std::vector<std::pair<json, rpc_outcome>> answers;  // answered before any session exists
    auto header = request.find("mcp-session-id");
    auto too_many = [&] {
        return plain(http::status::service_unavailable, "Service Unavailable: too many sessions", version, keep);
    };
    // A session header takes precedence: with it, even "initialize" goes to the existing session
    // and no new one is opened.
    if (header != request.end()) {
        s = find_session(std::string(header->value()));
        if (!s) co_return json_error(http::status::not_found, -32001, "Session not found", version);
    } else if (has_initialize) {
        if (!make_room()) co_return too_many();
        s = add_session(factory_(), false);
        new_session = true;
    } else if (!has_requests) {
        co_return bad_request("Mcp-Session-Id header is required");
    } else {
        // The search cannot fail here, because the branch above has dealt with messages that hold
        // no request.
        const auto& first = *std::find_if(messages.begin(), messages.end(),
                                          [](const rpc_message& m) { return m.type == rpc_message::kind::request; });
        if (first.method == "ping" && messages.size() == 1) {
            // A lone ping is answered without opening a session.
            answers.emplace_back(first.id, rpc_outcome::ok(ojson::object()));
        } else if (auto problem = unsupported_version_problem(meta_of(first.params))) {
            answers.emplace_back(first.id, rpc_outcome::fail(*problem));
        } else if (auto missing = metadata_problem(meta_of(first.params))) {
            answers.emplace_back(first.id, rpc_outcome::fail(*missing));
        } else {
            // Passed the metadata check: the session opens without "initialize".
            if (!make_room()) co_return too_many();
            s = add_session(factory_(), true);
            new_session = true;
        }
    }

    std::string events;
    for (auto& [id, outcome] : answers) events += sse_event(id, outcome);
    if (s) {
        s->touch();
        // Raised before the first suspension point, so that the session is not swept or evicted
        // while its requests run.
        ++s->in_flight;
        const bool new_header_rules = [&] {
            auto h = request.find("mcp-protocol-version");
            return h != request.end() && at_or_after_handshake_free(std::string_view(h->value()));
        }();
        // The pointers lead into messages, which is not changed from here on and lives in this
        // coroutine's frame.
        std::vector<const rpc_message*> requests;
        // Notifications are handled in this pass, before any request of the same message starts. A
        // cancellation therefore reaches requests that other POSTs have registered, not those of
        // its own batch.
        for (const auto& m : messages) {
            if (m.type == rpc_message::kind::response) continue;
            if (m.type == rpc_message::kind::notification) {
                if (m.method == "notifications/cancelled") {
                    std::shared_ptr<pending> cancelled;
                    // The contains test is required: operator[] on a const object must not be
                    // given a missing key.
                    if (m.params.is_object() && m.params.contains("requestId")) {
                        std::lock_guard guard(s->lock);
                        // The key must be built just as run_request builds it, or the lookup would
                        // miss.
                        auto it = s->requests.find(dump_compact(m.params["requestId"]));
                        if (it != s->requests.end()) cancelled = it->second;
                    }
                    // Outside the session's lock: the request's work ends its wait at once.
                    if (cancelled) cancelled->cancel->fire();
                } else {
                    s->handler->handle_notification(m);
                }
                continue;
            }
            requests.push_back(&m);
        }
        // Each request runs as a task of its own; answers keep the order of the requests.
        std::vector<std::optional<std::string>> answers_out(requests.size());
        // A single request is awaited directly, with no need for a task or a channel.
        if (requests.size() == 1) {
            answers_out[0] = co_await run_request(s, *requests[0], new_header_rules, peer);
        } else if (!requests.empty()) {
            auto executor = co_await asio::this_coro::executor;
            // Room for one signal per request, so try_send does not find the channel full and no
            // completion is lost.
            auto done = std::make_shared<asio::experimental::channel<void(boost::system::error_code, std::size_t)>>(
                executor, requests.size());
            for (std::size_t i = 0; i < requests.size(); ++i)
                asio::co_spawn(executor, run_request(s, *requests[i], new_header_rules, peer),
                               [done, &answers_out, i](std::exception_ptr e, std::optional<std::string> text) {
                                   // A task that threw leaves its slot empty but still signals
                                   // below; otherwise the wait would not end.
                                   if (!e) answers_out[i] = std::move(text);
                                   done->try_send(boost::system::error_code{}, i);
                               });
            // Counts completions in whatever order they come. It must wait for all of them,
            // because the tasks write into answers_out in this frame. If requests 2, 0 and 1
            // finish in that order, the slots still yield 0, 1, 2.
            for (std::size_t i = 0; i < requests.size(); ++i)
                co_await done->async_receive(asio::as_tuple(asio::use_awaitable));
        }
        for (auto& text : answers_out)
            if (text) events += *text;
        s->touch();
        --s->in_flight;
    }

    // Notifications and responses alone get 202 with no body.
    if (!has_requests) {
        http_response res{http::status::accepted, version};
        res.keep_alive(keep);
        res.prepare_payload();
        co_return res;
    }
    http_response res{http::status::ok, version};
    res.set(http::field::content_type, "text/event-stream");
    res.set(http::field::cache_control, "no-cache");
    // Sent only when this message opened the session; the client needs the id for its later
    // requests.
    if (new_session) res.set("Mcp-Session-Id", s->id);
    res.body() = std::move(events);
    res.keep_alive(keep);
    res.prepare_payload();
    co_return res;
}

// Takes its arguments by value because it may run as a spawned task: the copies live in its own
// frame. The result is one finished event, or nothing when the request was cancelled.
auto streamable_http_endpoint::run_request(std::shared_ptr<session> s, rpc_message m, bool new_header_rules,
                                           std::string peer) -> asio::awaitable<std::optional<std::string>> {
    std::optional<rpc_outcome> outcome;
    // Under the newer header rules a tool call is checked by name before the handler sees it. A
    // failure fills outcome, which skips the handler below.
    if (new_header_rules && m.method == "tools/call" && m.params.is_object()) {
        auto name = m.params.find("name");
        if (name == m.params.end() || !name->is_string() || !cached_tool_known(name->get<std::string>()))
            outcome = rpc_outcome::fail(rpc_error{code::invalid_params, "tool not found", std::nullopt});
    }
    auto marker = std::make_shared<pending>();
    const auto key = dump_compact(m.id);
    {
        std::lock_guard guard(s->lock);
        // Registered before the handler starts, so that a cancellation arriving during its work
        // finds the marker. A second request with the same id replaces the first one's entry.
        s->requests[key] = marker;
    }
    if (!outcome) {
        // The meta pointer leads into m.params, which stays alive in this frame while the handler
        // works.
        request_context ctx{meta_of(m.params), s->state, peer, marker->cancel};
        outcome = co_await s->handler->handle_request(m, ctx);
    }
    {
        std::lock_guard guard(s->lock);
        // Comparing the marker keeps a request from removing the entry of a newer one that reused
        // its id.
        if (auto it = s->requests.find(key); it != s->requests.end() && it->second == marker) s->requests.erase(it);
    }
    // A cancelled request's answer is not sent, nor one whose session has ended.
    if (marker->cancel->fired()) co_return std::nullopt;
    co_return sse_event(m.id, *outcome);
}

// Once the stream is claimed, this writes to the socket itself and returns nothing; before that,
// refusals are returned as ordinary responses.
auto streamable_http_endpoint::handle_get(http_request& request, beast::tcp_stream& stream)
    -> asio::awaitable<std::optional<http_response>> {
    const unsigned version = request.version();
    const bool keep = request.keep_alive();
    if (!accepts(std::string_view(request[http::field::accept]), "text/event-stream"))
        co_return plain(http::status::not_acceptable, "Not Acceptable: Client must accept text/event-stream", version,
                        keep);
    auto header = request.find("mcp-session-id");
    if (header == request.end())
        co_return plain(http::status::bad_request, "Bad Request: Mcp-Session-Id header is required", version, keep);
    auto s = find_session(std::string(header->value()));
    if (!s) co_return json_error(http::status::not_found, -32001, "Session not found", version);

    auto executor = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(executor);
    {
        std::lock_guard guard(s->lock);
        // Tested and set under one lock, so two GETs arriving together cannot both claim the
        // session.
        if (s->stream_open)
            co_return plain(http::status::conflict, "Conflict: Only one SSE stream is allowed per session", version,
                            keep);
        s->stream_open = true;
        // Session end reaches the stream on its own executor.
        s->wake_stream = [executor, weak = std::weak_ptr(timer)] {
            asio::post(executor, [weak] {
                if (auto t = weak.lock()) t->cancel();
            });
        };
    }
    // Releases the claim on every way out, exceptions included. The touch starts the idle period
    // when the stream ends, not at the last POST before it.
    struct stream_guard {
        std::shared_ptr<session> s;
        ~stream_guard() {
            std::lock_guard guard(s->lock);
            s->stream_open = false;
            s->wake_stream = nullptr;
            s->touch();
        }
    } guard{s};
    // Catches a close that came between the lookup and the installing of the hook: close sets the
    // flag before it reads wake_stream, so one of the two is seen.
    if (s->closed) co_return std::nullopt;

    http::response<http::empty_body> head{http::status::ok, version};
    head.set(http::field::content_type, "text/event-stream");
    head.set(http::field::cache_control, "no-cache");
    // The length is unknown in advance, so the body goes out in chunks, and the connection is not
    // reused afterwards.
    head.chunked(true);
    head.keep_alive(false);
    http::response_serializer<http::empty_body> serializer{head};
    // Lifts the stream's timeout, which would otherwise cut off a connection meant to stay open.
    stream.expires_never();
    auto [ec, n] = co_await http::async_write_header(stream, serializer, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::nullopt;
    // The SSE retry field tells the client how long to wait before it reconnects.
    std::string chunk = fmt::format("retry: {}\n\n", settings_.retry.count());
    std::tie(ec, n) = co_await asio::async_write(stream, http::make_chunk(asio::buffer(chunk)),
                                                 asio::as_tuple(asio::use_awaitable));
    while (!ec && !s->closed && !stopped_) {
        timer->expires_after(settings_.keep_alive);
        // A client that goes away is noticed at once, not at the next keep-alive.
        std::array<char, 512> sink;
        // The first to finish cancels the other, so no read is left pending on sink when it goes
        // out of scope. Index 0 is the timer, whether it expired or was cancelled by the wake
        // hook; index 1 is the read.
        auto woke = co_await (timer->async_wait(asio::as_tuple(asio::use_awaitable)) ||
                              stream.socket().async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable)));
        if (woke.index() == 1) {
            ec = std::get<0>(std::get<1>(woke));
            // Even a successful read ends the stream, treated as if the client had closed it.
            if (!ec) ec = asio::error::eof;  // nothing is expected from the client here
            break;
        }
        // An expired and a cancelled timer look alike here, so the flags tell a keep-alive from an
        // ending.
        if (s->closed || stopped_) break;
        // A line that starts with a colon is an SSE comment: it keeps the connection busy and
        // clients ignore it.
        chunk = ": keep-alive\n\n";
        std::tie(ec, n) = co_await asio::async_write(stream, http::make_chunk(asio::buffer(chunk)),
                                                     asio::as_tuple(asio::use_awaitable));
    }
    // The closing chunk ends the body properly when the server stops the stream; after an error
    // there is no one to send it to.
    if (!ec) co_await asio::async_write(stream, http::make_chunk_last(), asio::as_tuple(asio::use_awaitable));
    co_return std::nullopt;
}

// Ending the session also cancels its running requests and wakes its stream. Repeating the DELETE
// gets 404, since the id is gone from the map.
auto streamable_http_endpoint::handle_delete(http_request& request) -> http_response {
    const unsigned version = request.version();
    auto header = request.find("mcp-session-id");
    if (header == request.end())
        return plain(http::status::bad_request, "Bad Request: Mcp-Session-Id header is required", version,
                     request.keep_alive());
    auto s = find_session(std::string(header->value()));
    if (!s) return json_error(http::status::not_found, -32001, "Session not found", version);
    end_session(s);
    http_response res{http::status::ok, version};
    res.keep_alive(request.keep_alive());
    res.prepare_payload();
    return res;
}

}  // namespace zt::mcp::protocol
