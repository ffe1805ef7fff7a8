#include "mcp/router/bridge.hpp"

#include <algorithm>
#include <array>
#include <csignal>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "common/accept_loop.hpp"
#include "common/connection_slots.hpp"
#include "common/log.hpp"
#include "common/runtime.hpp"
#include "mcp/router/environment.hpp"
#include "mcp/router/io_loops.hpp"

namespace zt::mcp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using protocol::http_request;
using protocol::http_response;

namespace {

enum class route { none, login, create_mindmap, ping, mcp };

auto match_route(std::string_view path) -> route {
    if (path == "/login") return route::login;
    if (path == "/create-mindmap") return route::create_mindmap;
    if (path == "/ping") return route::ping;
    if (path == "/mcp" || path.starts_with("/mcp/")) return route::mcp;
    return route::none;
}

auto status_only(http::status status, unsigned version) -> http_response {
    http_response res{status, version};
    res.prepare_payload();
    return res;
}

struct connection {
    explicit connection(tcp::socket s) : stream(std::move(s)) {}
    beast::tcp_stream stream;
    std::atomic<bool> idle{true};
    std::unique_ptr<connection_slots::slot> slot;
};

}  // namespace

struct agent_bridge::impl : std::enable_shared_from_this<agent_bridge::impl> {
    app_ptr app;  // held by the "/login" and "/create-mindmap" routes
    bridge_options options;
    router::route_settings routes;
    std::shared_ptr<protocol::streamable_http_endpoint> endpoint;
    // Owned by agent_bridge, which ends the loops before it lets them go.
    router::io_loops* loops = nullptr;
    // On the first loop; released once the loops have ended.
    std::optional<tcp::acceptor> acceptor;
    std::uint16_t port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> shut_down{false};
    std::atomic<std::size_t> live_connections{0};
    std::shared_ptr<connection_slots> slots;
    std::mutex connections_lock;
    std::list<std::weak_ptr<connection>> connections;
    // Every session's server, so that shutdown can end the tool calls still waiting.
    std::shared_ptr<std::mutex> servers_lock = std::make_shared<std::mutex>();
    std::shared_ptr<std::list<std::weak_ptr<mindmap::mindmap_server>>> servers =
        std::make_shared<std::list<std::weak_ptr<mindmap::mindmap_server>>>();
    void abandon_calls();

    auto accept_loop() -> asio::awaitable<void>;
    void admit(tcp::socket socket);
    auto serve_requests(connection& conn) -> asio::awaitable<void>;
    auto serve_connection(std::shared_ptr<connection> conn) -> asio::awaitable<void>;
    auto answer(http_request& req, route r, std::string_view query, beast::tcp_stream& stream)
        -> asio::awaitable<std::optional<http_response>>;
    void stop();
    void close_connections();
};

auto agent_bridge::impl::accept_loop() -> asio::awaitable<void> {
    auto self = shared_from_this();
    co_await accept_connections(
        *acceptor, [this]() -> asio::io_context& { return loops->next(); },  // the connection's loop for its whole life
        [this](tcp::socket socket) { admit(std::move(socket)); },
        [](const boost::system::error_code& ec) {
            zt::log::error(router::log_target, "HTTP server shut down with an error error={}", ec.message());
        },
        stopping, router::log_target);
}

void agent_bridge::impl::admit(tcp::socket socket) {
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);  // answers are written whole; never wait for an ACK
    auto conn = std::make_shared<connection>(std::move(socket));
    conn->slot = slots->admit([weak = std::weak_ptr(conn)] {
        auto c = weak.lock();
        if (!c) return;
        asio::post(c->stream.get_executor(), [c] { c->stream.close(); });
    });
    if (!conn->slot) return;  // every connection is answering a request: the new one is closed
    ++live_connections;
    {
        std::lock_guard guard(connections_lock);
        connections.remove_if([](const auto& w) { return w.expired(); });
        connections.push_back(conn);
    }
    auto executor = conn->stream.get_executor();
    asio::co_spawn(executor, serve_connection(std::move(conn)), asio::detached);
}

auto agent_bridge::impl::answer(http_request& req, route r, std::string_view query, beast::tcp_stream& stream)
    -> asio::awaitable<std::optional<http_response>> {
    const auto method = req.method();
    const unsigned version = req.version();
    switch (r) {
        case route::mcp: co_return co_await endpoint->handle(req, stream);
        case route::ping:
            if (method == http::verb::get) co_return router::handle_ping(req, routes);
            break;
        case route::login:
            if (method == http::verb::post) co_return router::handle_login(req, query, routes, app);
            break;
        case route::create_mindmap:
            if (method == http::verb::post) co_return router::handle_create_mindmap(req, routes, app);
            break;
        case route::none: co_return status_only(http::status::not_found, version);
    }
    if (method == http::verb::options) co_return router::handle_preflight(req, routes);
    co_return status_only(http::status::method_not_allowed, version);
}

auto agent_bridge::impl::serve_connection(std::shared_ptr<connection> conn) -> asio::awaitable<void> {
    auto self = shared_from_this();
    // Counted by the accept loop; released here however the connection ends.
    struct count_guard {
        std::atomic<std::size_t>& n;
        ~count_guard() { --n; }
    } counted{live_connections};
    try {
        co_await serve_requests(*conn);
    } catch (...) {
        zt::log::error(router::log_target, "connection handler failed");
    }
    // A closing connection answers nothing more: it gives way to a new one like an idle one, or a
    // few connections closing after their answer would refuse every newcomer for the linger.
    if (conn->slot) conn->slot->waiting();
    auto& stream = conn->stream;
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Lingering close: take what the client still sends for a moment, so that closing with unread
    // data (a refused large body) does not reset the connection before it reads the answer.
    stream.expires_after(std::chrono::seconds(2));
    std::array<char, 64 * 1024> sink;
    std::size_t drained = 0;
    while (drained < 16 * 1024 * 1024) {
        auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
        if (ec) break;
        drained += n;
    }
    stream.socket().close(ignored);
}

auto agent_bridge::impl::serve_requests(connection& conn) -> asio::awaitable<void> {
    auto& stream = conn.stream;
    beast::flat_buffer buffer;
    for (bool first = true;; first = false) {
        conn.slot->waiting();
        conn.idle = buffer.size() == 0;
        if (stopping && conn.idle) co_return;
        // A kept connection may wait a while for its next request; a request's head, once it has
        // begun (or on a new connection), must come at once, so half-sent requests cannot hold
        // the server's connections.
        if (!first && buffer.size() == 0) {
            stream.expires_after(options.connection_idle);
            auto [ec, n] = co_await stream.async_read_some(buffer.prepare(16 * 1024), asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            buffer.commit(n);
        }
        conn.idle = false;
        http::request_parser<http::string_body> parser;
        parser.header_limit(16 * 1024);
        parser.body_limit(boost::none);  // set per route once the target is known
        stream.expires_after(options.header_timeout);
        auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        if (ec) {
            if (ec.category() == http::make_error_code(http::error::bad_target).category() && ec != http::error::end_of_stream) {
                auto res = status_only(http::status::bad_request, 11);
                res.keep_alive(false);
                co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
            }
            co_return;
        }
        auto& req = parser.get();
        const std::string_view target = req.target();
        const auto qmark = target.find('?');
        const auto path = target.substr(0, qmark);
        const auto query = qmark == std::string_view::npos ? std::string_view{} : target.substr(qmark + 1);
        const route r = match_route(path);

        std::optional<http_response> res;
        bool close_after = false;
        // Refusals that need only the headers come before the body is read.
        if (r == route::create_mindmap && req.method() == http::verb::post)
            res = router::create_mindmap_precheck(req, routes);

        std::size_t limit = 1024 * 1024;
        if (r == route::mcp) limit = endpoint->max_body();
        if (r == route::create_mindmap) limit = router::create_mindmap_body_limit;
        auto too_large = [&] {
            if (r == route::mcp) return endpoint->payload_too_large();
            return router::decoder_refusal(413, "Failed to buffer the request body: length limit exceeded", req.version());
        };
        if (!res && !parser.is_done()) {
            if (auto length = parser.content_length(); length && *length > limit) {
                res = too_large();
            } else {
                parser.body_limit(limit);
                stream.expires_after(options.connection_idle);
                if (beast::iequals(req[http::field::expect], "100-continue")) {
                    http::response<http::empty_body> go_on{http::status::continue_, req.version()};
                    std::tie(ec, n) = co_await http::async_write(stream, go_on, asio::as_tuple(asio::use_awaitable));
                    if (ec) co_return;
                }
                std::tie(ec, n) = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
                if (ec == http::error::body_limit) {
                    res = too_large();
                } else if (ec) {
                    if (r != route::create_mindmap) co_return;
                    res = router::decoder_refusal(400, "Failed to buffer the request body: " + ec.message(), req.version());
                }
            }
        }
        // The request is in: from here on the connection keeps its place until it has answered.
        conn.slot->busy();
        // A body left unread cannot be skipped safely: the connection ends after the answer.
        if (!parser.is_done()) close_after = true;
        if (!res) {
            stream.expires_never();
            try {
                res = co_await answer(req, r, query, stream);
            } catch (...) {
                // Whatever a handler throws, the request gets an answer; the text may quote the
                // request, so it stays out of the log.
                zt::log::error(router::log_target, "request handler failed");
                res = status_only(http::status::internal_server_error, req.version());
                close_after = true;
            }
            if (!res) co_return;  // an event stream wrote itself and ended
        }
        res->keep_alive(req.keep_alive() && !close_after && !stopping && res->keep_alive());
        stream.expires_after(options.connection_idle);
        std::tie(ec, n) = co_await http::async_write(stream, *res, asio::as_tuple(asio::use_awaitable));
        if (ec || !res->keep_alive()) co_return;
    }
}

void agent_bridge::impl::stop() {
    if (stopping.exchange(true)) return;
    zt::log::info(router::log_target, "HTTP server was cancelled");
    asio::post(loops->at(0), [self = shared_from_this()] {
        beast::error_code ignored;
        self->acceptor->close(ignored);
    });
    endpoint->shutdown();
    std::lock_guard guard(connections_lock);
    for (auto& weak : connections) {
        auto conn = weak.lock();
        if (!conn) continue;
        // Only connections waiting for their next request are closed; open requests finish.
        asio::post(conn->stream.get_executor(), [conn] {
            if (conn->idle) conn->stream.socket().cancel();
        });
    }
}

void agent_bridge::impl::abandon_calls() {
    std::vector<std::shared_ptr<mindmap::mindmap_server>> live;
    {
        std::lock_guard guard(*servers_lock);
        for (auto& weak : *servers)
            if (auto server = weak.lock()) live.push_back(std::move(server));
    }
    for (auto& server : live) server->abandon_calls();
}

void agent_bridge::impl::close_connections() {
    std::lock_guard guard(connections_lock);
    for (auto& weak : connections) {
        auto conn = weak.lock();
        if (!conn) continue;
        asio::post(conn->stream.get_executor(), [conn] {
            beast::error_code ignored;
            conn->stream.socket().close(ignored);
        });
    }
}

auto agent_bridge::create(app_ptr app, bridge_options options) -> result<std::shared_ptr<agent_bridge>> {
    const std::size_t threads =
        options.io_threads ? options.io_threads : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    auto loops = std::make_shared<router::io_loops>(threads);
    auto i = std::make_shared<impl>();
    i->loops = loops.get();
    i->acceptor.emplace(loops->at(0));
    i->app = app;
    i->options = options;
    i->slots = connection_slots::create(options.max_connections);
    i->routes.cloud_web_origin = options.cloud_web_origin;
    protocol::endpoint_settings settings;
    settings.allowed_origins = options.allowed_mcp_origins;
    settings.session_idle = options.session_idle;
    settings.keep_alive = options.keep_alive;
    settings.max_sessions = options.max_sessions;
    // The session factory keeps its own clone of the handle; each session gets a fresh one.
    protocol::session_factory factory = [app, timeout = options.answer_timeout, lock = i->servers_lock,
                                         servers = i->servers]() -> std::shared_ptr<protocol::server_handler> {
        auto server = std::make_shared<mindmap::mindmap_server>(app, timeout);
        std::lock_guard guard(*lock);
        servers->remove_if([](const auto& w) { return w.expired(); });
        servers->push_back(server);
        return server;
    };
    i->endpoint = std::make_shared<protocol::streamable_http_endpoint>(std::move(factory), settings);

    boost::system::error_code ec;
    auto address = asio::ip::make_address(options.address, ec);
    if (ec) return fail("could not resolve to any address", error_kind::invalid_argument);
    tcp::endpoint where{address, options.port};
    auto& acceptor = *i->acceptor;
    acceptor.open(where.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(where, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        i->acceptor.reset();  // before the loops it was opened on
        return fail(ec.message(), error_kind::network);
    }
    i->port = acceptor.local_endpoint(ec).port();

    asio::co_spawn(loops->at(0), i->accept_loop(), asio::detached);
    asio::co_spawn(loops->at(0),
                   [endpoint = i->endpoint]() -> asio::awaitable<void> { co_await endpoint->run_sweeper(); },
                   asio::detached);
    return std::shared_ptr<agent_bridge>(new agent_bridge(std::move(loops), std::move(i)));
}

agent_bridge::~agent_bridge() { shutdown(impl_->options.shutdown_grace); }

void agent_bridge::shutdown(std::chrono::milliseconds grace) {
    if (impl_->shut_down.exchange(true)) return;
    impl_->stop();
    auto rest = [i = impl_, loops = loops_, grace] {
        const auto until = std::chrono::steady_clock::now() + grace;
        while (i->live_connections > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // What is still open now is ended, so that the loops run out of work and end by themselves.
        i->abandon_calls();
        i->close_connections();
        loops->finish(std::chrono::seconds(2));
        i->acceptor.reset();
    };
    // A loop cannot wait for itself: from one of them the rest runs on a thread of its own.
    if (loops_->on_loop_thread()) std::thread(std::move(rest)).detach();
    else rest();
}

auto agent_bridge::port() const -> std::uint16_t { return impl_->port; }
void agent_bridge::stop() { impl_->stop(); }
auto agent_bridge::session_count() const -> std::size_t { return impl_->endpoint->session_count(); }
auto agent_bridge::connection_count() const -> std::size_t { return impl_->live_connections; }

void start_agent_bridge(app_ptr app) {
    start_agent_bridge(std::move(app), with_environment(bridge_options{}, process_environment()));
}

void start_agent_bridge(app_ptr app, bridge_options options, std::function<void(const result<void>&)> on_end) {
    runtime::spawn([app = std::move(app), options = std::move(options), on_end = std::move(on_end)]() mutable {
        const bool reraise = options.reraise_signal;
        const auto grace = options.shutdown_grace;
        auto bridge = agent_bridge::create(std::move(app), std::move(options));
        if (!bridge) {
            // The program goes on without the bridge; nothing is logged and nothing retries.
            if (on_end) on_end(fail(bridge.error()));
            return;
        }
        std::shared_ptr<asio::signal_set> signals;
        try {
            signals = std::make_shared<asio::signal_set>(runtime::workers(), SIGINT, SIGTERM);
        } catch (const boost::system::system_error& e) {
            // Without the signal the server serves until the process ends.
            static std::mutex keep_lock;
            static std::vector<std::shared_ptr<agent_bridge>> kept;
            std::lock_guard guard(keep_lock);
            kept.push_back(*bridge);
            if (on_end) on_end(fail(e.what(), error_kind::internal));
            return;
        }
        signals->async_wait([signals, bridge = *bridge, on_end, reraise, grace](const boost::system::error_code& ec, int sig) {
            // Open requests are answered to the end, within the grace; then the threads are joined.
            bridge->shutdown(grace);
            if (on_end) {
                if (ec) on_end(fail(ec.message(), error_kind::cancelled));
                else on_end(result<void>{});
            }
            if (ec || !reraise) return;
            boost::system::error_code ignored;
            signals->clear(ignored);
            std::signal(sig, SIG_DFL);
            std::raise(sig);
        });
    });
}

}  // namespace zt::mcp
