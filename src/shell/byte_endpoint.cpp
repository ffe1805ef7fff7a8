/*
 * Serves file reads and writes to the page over HTTP on 127.0.0.1. start() opens the listener and
 * spawns accept_loop(), admit() takes a slot and starts a coroutine for the connection, and
 * serve_requests() loops over its requests: read the head, let refuse() judge it, read the body,
 * run transfer(), send the answer. The runner may answer from another thread; a channel brings
 * that answer back to the waiting coroutine. The listener has one strand and every connection its
 * own, and the running coroutines keep impl alive, so it can outlast the byte_endpoint that made
 * it.
 */
#include "shell/byte_endpoint.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>

#include <sys/sendfile.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/vector_body.hpp>
#include <boost/beast/http/write.hpp>
#include <fmt/format.h>
#include <openssl/crypto.h>

#include "common/accept_loop.hpp"
#include "common/ascii.hpp"
#include "common/connection_slots.hpp"
#include "common/random_token.hpp"
#include "common/log.hpp"
#include "common/runtime.hpp"
#include "shell/access/app_rules.hpp"
#include "shell/app_core.hpp"
#include "shell/plugin.hpp"

namespace zt::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto log_target = "zt_shell::byte_endpoint";

using bytes = std::vector<std::uint8_t>;
using request = http::request<http::vector_body<std::uint8_t>>;
using response = http::response<http::vector_body<std::uint8_t>>;

// What the runner answered: value holds the result or the error, unless file is set, in which case
// value is null.
struct outcome {
    bool ok = false;
    nlohmann::ordered_json value;
    std::shared_ptr<open_file> file;  // a read's file, sent from the file itself
};
using answer_channel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::shared_ptr<outcome>)>;

auto json_response(http::status status, const std::string& text, unsigned version) -> response {
    response res{status, version};
    res.set(http::field::content_type, "application/json");
    res.body().assign(text.begin(), text.end());
    return res;
}

auto refusal(http::status status, std::string_view message, unsigned version) -> response {
    // Dumping through JSON quotes and escapes the message, so the page can parse a refusal like
    // any failed call.
    return json_response(status, nlohmann::json(message).dump(), version);
}

/// What a request is answered: the response, and for a file read the file its body is sent from.
struct answered {
    response res;
    std::shared_ptr<open_file> file;
};

/// The answer of a call, as the channel gives it: bytes raw, anything else as JSON.
auto call_response(outcome out, unsigned version) -> answered {
    // Tested first, because a file outcome carries a null value that would otherwise go out as
    // JSON. The body stays empty here; serve_requests() sends the file after the head.
    if (out.ok && out.file) {
        response res{http::status::ok, version};
        res.set(http::field::content_type, "application/octet-stream");
        return {std::move(res), std::move(out.file)};
    }
    if (out.ok && out.value.is_binary()) {
        response res{http::status::ok, version};
        res.set(http::field::content_type, "application/octet-stream");
        res.body() = std::move(out.value.get_binary());
        return {std::move(res), nullptr};
    }
    return {json_response(out.ok ? http::status::ok : http::status::bad_request, answer_text(out.value), version), nullptr};
}

/// Sends the bytes of `file` as they are on disk, without reading them into this process. False
/// when the connection failed, the peer took nothing for `stall`, or the file ended short of its
/// size (the answer would be cut).
auto send_file(beast::tcp_stream& stream, const open_file& file, std::chrono::milliseconds stall) -> asio::awaitable<bool> {
    auto& socket = stream.socket();
    boost::system::error_code ec;
    // sendfile works on the raw descriptor, so it must return EAGAIN when the socket is full
    // instead of blocking a worker thread.
    socket.native_non_blocking(true, ec);
    if (ec) co_return false;
    off_t offset = 0;
    const auto size = static_cast<off_t>(file.size());
    while (offset < size) {
        // sendfile advances offset itself, so the loop adds nothing. With steps of at most 1 GiB,
        // a file of 2.5 GiB needs at least three calls.
        const auto step = static_cast<std::size_t>(std::min<off_t>(size - offset, off_t{1} << 30));
        const ssize_t n = ::sendfile(socket.native_handle(), file.fd(), &offset, step);
        if (n > 0) continue;
        if (n == 0) co_return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) co_return false;
        // The timer is new for each wait, so stall bounds a single pause and not the whole
        // transfer.
        asio::steady_timer stalled(socket.get_executor(), stall);
        auto woke = co_await (socket.async_wait(tcp::socket::wait_write, asio::as_tuple(asio::use_awaitable)) ||
                              stalled.async_wait(asio::as_tuple(asio::use_awaitable)));
        // Index 1 means the timer won. as_tuple turns errors into values, so a failed socket wait
        // also arrives as index 0 and its error code has to be looked at.
        if (woke.index() == 1 || std::get<0>(std::get<0>(woke))) co_return false;
    }
    co_return true;
}

auto new_key() -> std::optional<std::string> { return random_hex_token(32); }

/// A connection being served; the table of slots may close it to make room for a newer one.
struct connection {
    explicit connection(tcp::socket s) : stream(std::move(s)) {}
    beast::tcp_stream stream;
};

}  // namespace

// Shared by the byte_endpoint, the accept loop and the connection coroutines. run, key, port and
// options are set in start() before the loop is spawned and not changed after, so they are read
// without a lock.
struct byte_endpoint::impl : std::enable_shared_from_this<impl> {
    runner run;
    std::string key;
    std::uint16_t port = 0;
    // Set by stop() on the caller's thread and read on the workers, hence atomic.
    std::atomic<bool> stopped{false};
    asio::strand<asio::thread_pool::executor_type> strand = asio::make_strand(runtime::workers().get_executor());
    std::optional<tcp::acceptor> acceptor;
    byte_endpoint_options options;
    std::shared_ptr<connection_slots> slots;
    std::atomic<std::size_t> live{0};

    /// Whether the request carries the launch's key; constant time over the key's length.
    [[nodiscard]] auto has_key(const request& req) const -> bool {
        auto h = req.find(key_header);
        if (h == req.end()) return false;
        const std::string_view given = h->value();
        // The lengths must match first, since CRYPTO_memcmp reads key.size() bytes from both
        // sides.
        return given.size() == key.size() && CRYPTO_memcmp(given.data(), key.data(), key.size()) == 0;
    }

    /// The refusal a request gets on its headers alone, before its body is read; none when it may go on.
    [[nodiscard]] auto refuse(const request& req, bool app_origin) const -> std::optional<response> {
        const unsigned v = req.version();
        // The order matters: origin first, then the preflight, which browsers send without the
        // custom headers and which would therefore fail the key test, then key, path and method.
        if (!app_origin) {
            log::warn(log_target, "refused a request from another origin");
            return refusal(http::status::forbidden, "the byte endpoint serves the application's own pages only", v);
        }
        if (req.method() == http::verb::options) {
            // The preflight of the page's own requests.
            response res{http::status::no_content, v};
            res.set(http::field::access_control_allow_methods, "POST");
            res.set(http::field::access_control_allow_headers, fmt::format("{}, {}, Content-Type", key_header, args_header));
            res.set(http::field::access_control_max_age, "600");
            return res;
        }
        if (!has_key(req)) {
            log::warn(log_target, "refused a request without the launch's key");
            return refusal(http::status::unauthorized, "the byte endpoint needs the launch's key", v);
        }
        const std::string_view path = req.target();
        // The whole target is compared, so "/read_file?x=1" is not found. transfer() relies on
        // this test when it makes the command from the path.
        if (path != "/read_file" && path != "/write_file")
            return refusal(http::status::not_found, fmt::format("no such transfer: {}", path), v);
        if (req.method() != http::verb::post) {
            auto res = refusal(http::status::method_not_allowed, "the byte endpoint takes POST only", v);
            res.set(http::field::allow, "POST, OPTIONS");
            return res;
        }
        return std::nullopt;
    }

    /// Runs the call a request names; its body becomes write_file's bytes without a copy.
    auto transfer(request& req, const std::string& origin) -> asio::awaitable<answered> {
        const unsigned v = req.version();
        const std::string command(std::string_view(req.target()).substr(1));
        // An absent header reads as empty text and becomes an empty object; text that is not JSON
        // yields a discarded value instead of an exception.
        const std::string text = ascii::percent_decode(req[args_header]);
        auto args = text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text, nullptr, false);
        if (args.is_discarded() || !args.is_object())
            co_return answered{refusal(http::status::unprocessable_entity, "the transfer's arguments must be a JSON object", v), nullptr};
        // Replaces any "data" the header's arguments held. An empty body becomes an empty byte
        // value, so a write of no bytes still carries its "data".
        if (command == "write_file") args["data"] = nlohmann::json::binary(std::move(req.body()));
        else if (!req.body().empty())
            co_return answered{refusal(http::status::unprocessable_entity, "a read takes no body", v), nullptr};
        if (stopped) co_return answered{refusal(http::status::service_unavailable, "the application is ending", v), nullptr};

        auto executor = co_await asio::this_coro::executor;
        // Room for one message lets the answer arrive before the receive below has started, and
        // try_send does not block the thread that settles the call.
        auto answered_call = std::make_shared<answer_channel>(executor, 1);
        // A read's file is sent from the file itself, never held whole here.
        reply answer(
            [got = answered_call](bool ok, nlohmann::ordered_json value) {
                got->try_send(boost::system::error_code{}, std::make_shared<outcome>(outcome{ok, std::move(value), nullptr}));
            },
            [got = answered_call](std::shared_ptr<open_file> file) {
                got->try_send(boost::system::error_code{}, std::make_shared<outcome>(outcome{true, nullptr, std::move(file)}));
            });
        run(command, std::move(args), origin, std::move(answer));
        auto [ec, out] = co_await answered_call->async_receive(asio::as_tuple(asio::use_awaitable));
        if (ec || !out)
            co_return answered{refusal(http::status::internal_server_error, "the transfer ended without an answer", v), nullptr};
        co_return call_response(std::move(*out), v);
    }

    auto serve(std::shared_ptr<connection> conn, std::unique_ptr<connection_slots::slot> slot) -> asio::awaitable<void> {
        auto self = shared_from_this();
        // Counted by the accept loop; released however the connection ends.
        struct count_guard {
            std::atomic<std::size_t>& n;
            ~count_guard() { --n; }
        } counted{live};
        auto& stream = conn->stream;
        beast::flat_buffer buffer;
        try {
            co_await serve_requests(stream, buffer, *slot);
        } catch (const std::exception&) {
            log::error(log_target, "a transfer failed");
        } catch (...) {
            log::error(log_target, "a transfer failed");
        }
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    }

    auto serve_requests(beast::tcp_stream& stream, beast::flat_buffer& buffer, connection_slots::slot& slot)
        -> asio::awaitable<void> {
        for (bool first = true;; first = false) {
            // Until busy() is called the connection may be closed to make room for a newer one.
            // Bytes already in the buffer begin the next request, so the idle wait below is then
            // skipped and the limit for the head applies at once.
            slot.waiting();
            // A kept connection may wait a while for its next request; a request's head, once it
            // has begun (or on a new connection), must come at once.
            if (!first && buffer.size() == 0) {
                stream.expires_after(options.idle_timeout);
                auto [ec, n] = co_await stream.async_read_some(buffer.prepare(16 * 1024), asio::as_tuple(asio::use_awaitable));
                if (ec) co_return;
                buffer.commit(n);
            }
            // A parser handles a single message, so every turn needs a new one, while buffer
            // carries over.
            http::request_parser<http::vector_body<std::uint8_t>> parser;
            parser.header_limit(16 * 1024);
            parser.body_limit(boost::none);  // a file's size; the page announces it as Content-Length
            stream.expires_after(options.header_timeout);
            auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            auto& req = parser.get();
            const std::string origin(req[http::field::origin]);
            const bool app_origin = is_app_origin(origin, dev_build);
            auto res = refuse(req, app_origin);
            std::shared_ptr<open_file> file;
            bool close_after = false;
            if (!res) {
                // The body may be large: it must keep moving, however long it takes in all.
                while (!parser.is_done()) {
                    // Renewed for each piece: with the default of 30 seconds a large upload may
                    // take many minutes, as long as no single read waits longer than that.
                    stream.expires_after(options.stall_timeout);
                    std::tie(ec, n) = co_await http::async_read_some(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
                    if (ec) co_return;
                }
                slot.busy();
                stream.expires_never();  // the call runs on the main thread, as long as it takes
                auto a = co_await transfer(parser.get(), origin);
                res = std::move(a.res);
                file = std::move(a.file);
            } else {
                slot.busy();
                // On a connection kept open, the unread body would be parsed as the next request's
                // head. A preflight without a body is already done, so its connection can stay
                // open.
                close_after = !parser.is_done();  // a refused body is never read
            }
            if (app_origin) {
                // Refusals on the key, path or method get these headers too, so the page can read
                // their status and message; other origins get none.
                res->set(http::field::access_control_allow_origin, origin);
                res->set(http::field::vary, "Origin");
            }
            res->keep_alive(req.keep_alive() && !close_after);
            if (file) {
                // The head first, then the file's bytes straight from the file.
                res->content_length(file->size());
                // Only the head is serialized from res. prepare_payload is not used on this
                // branch, as it would announce the empty body's 0 bytes in place of the file's
                // size.
                http::response_serializer<http::vector_body<std::uint8_t>> head(*res);
                stream.expires_after(options.stall_timeout);
                std::tie(ec, n) = co_await http::async_write_header(stream, head, asio::as_tuple(asio::use_awaitable));
                // send_file() writes to the socket beneath the stream and times its own waits, so
                // the deadline for the head is lifted first.
                stream.expires_never();
                // The length is already announced, so a file cut short can only be signalled by
                // ending the connection.
                if (ec || !co_await send_file(stream, *file, options.stall_timeout)) co_return;
                if (!res->keep_alive()) co_return;
                continue;
            }
            res->prepare_payload();
            stream.expires_after(options.stall_timeout);
            std::tie(ec, n) = co_await http::async_write(stream, *res, asio::as_tuple(asio::use_awaitable));
            if (ec || !res->keep_alive()) co_return;
        }
    }

    auto accept_loop() -> asio::awaitable<void> {
        auto self = shared_from_this();
        // Each accepted socket is given a strand of its own: connections run in parallel, while
        // the steps of one stay in sequence.
        co_await accept_connections(
            *acceptor, [] { return asio::make_strand(runtime::workers().get_executor()); },
            [this](tcp::socket socket) { admit(std::move(socket)); },
            [](const boost::system::error_code& ec) { log::error(log_target, "the byte endpoint stopped: {}", ec.message()); },
            stopped, log_target);
    }

    void admit(tcp::socket socket) {
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto conn = std::make_shared<connection>(std::move(socket));
        // The pointer is weak, so the slot does not keep a finished connection alive. The close is
        // posted to the connection's strand because it may be asked for while another connection
        // is being admitted.
        auto slot = slots->admit([weak = std::weak_ptr(conn)] {
            auto c = weak.lock();
            if (!c) return;
            asio::post(c->stream.get_executor(), [c] { c->stream.close(); });
        });
        if (!slot) return;  // every slot is answering a request: the new one is closed
        ++live;
        // Taken first, because conn is moved into serve() within the same call.
        auto executor = conn->stream.get_executor();
        asio::co_spawn(executor, serve(std::move(conn), std::move(slot)), asio::detached);
    }
};

auto byte_endpoint::start(runner run, byte_endpoint_options options) -> result<std::shared_ptr<byte_endpoint>> {
    auto i = std::make_shared<impl>();
    i->run = std::move(run);
    i->options = options;
    i->slots = connection_slots::create(options.max_connections);
    auto key = new_key();
    if (!key) return fail("could not make the byte endpoint's key", error_kind::internal);
    i->key = std::move(*key);
    i->acceptor.emplace(i->strand);
    boost::system::error_code ec;
    // Port 0 lets the system choose; the number is read back after listen.
    const tcp::endpoint where{asio::ip::address_v4::loopback(), 0};
    i->acceptor->open(where.protocol(), ec);
    // Each step runs only while ec is clear, so the error reported is the first one.
    if (!ec) i->acceptor->bind(where, ec);
    if (!ec) i->acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) i->port = i->acceptor->local_endpoint(ec).port();
    if (ec) return fail(fmt::format("the byte endpoint could not listen: {}", ec.message()), error_kind::network);
    // Spawned last, when key, port and slots are in place, so no request meets a half-filled impl.
    asio::co_spawn(i->strand, i->accept_loop(), asio::detached);
    return std::shared_ptr<byte_endpoint>(new byte_endpoint(std::move(i)));
}

byte_endpoint::~byte_endpoint() { stop(); }

auto byte_endpoint::port() const -> std::uint16_t { return impl_->port; }

auto byte_endpoint::connection_count() const -> std::size_t { return impl_->live; }

auto byte_endpoint::origin() const -> std::string { return fmt::format("http://127.0.0.1:{}", impl_->port); }

auto byte_endpoint::address() const -> nlohmann::ordered_json {
    nlohmann::ordered_json a;
    a["url"] = origin();
    a["key"] = impl_->key;
    return a;
}

void byte_endpoint::stop() {
    // The first call does the work; later ones, including the destructor's, return at once.
    if (impl_->stopped.exchange(true)) return;
    // Closing on the strand keeps it apart from the accept loop, and the copy of impl_ lets it run
    // after the byte_endpoint is destroyed.
    asio::post(impl_->strand, [i = impl_] {
        boost::system::error_code ignored;
        i->acceptor->close(ignored);
    });
}

// The runner holds app by reference, so app must outlive it and whatever it has posted.
auto file_service_runner(app_core& app) -> byte_endpoint::runner {
    return [&app](const std::string& command, nlohmann::json args, const std::string& origin, reply answer) {
        // Held by pointer: the hand-off may copy its function, the bytes must not be.
        auto held = std::make_shared<nlohmann::json>(std::move(args));
        post_to_main([&app, command = "plugin:fs|" + command, held, origin, answer] {
            // Moving out of held leaves nothing for a second run, so the posted function must run
            // once. A "read_file" request is dispatched here as "plugin:fs|read_file".
            app.dispatch(caller{"main", "main", origin}, command, std::move(*held), false, answer);
        });
    };
}

}  // namespace zt::shell
