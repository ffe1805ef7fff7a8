#include "mcp/common/mindmap/operations.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <random>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "common/app_handle.hpp"
#include "common/json_members.hpp"
#include "mcp/common/mindmap/server.hpp"
#include "mcp/protocol/jsonrpc.hpp"

namespace zt::mcp::mindmap {

namespace asio = boost::asio;

namespace {

using answer_channel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

// The sending end, shared by the two listeners: whichever fires first takes it.
struct answer_slot {
    std::mutex lock;
    std::shared_ptr<answer_channel> sender;

    void offer(std::string text) {
        std::lock_guard guard(lock);
        if (!sender) return;  // an answer was already taken
        sender->try_send(boost::system::error_code{}, std::move(text));
        sender.reset();
    }
    // The time limit ran out first.
    void expire() {
        std::lock_guard guard(lock);
        if (!sender) return;
        sender->try_send(asio::error::timed_out, std::string());
        sender.reset();
    }
    // Ends the wait without a text; the call answers that its channel closed.
    void close() {
        std::lock_guard guard(lock);
        if (!sender) return;
        sender->close();
        sender.reset();
    }
    // Drops the sending end unused, so an answer racing the call's end never reaches its channel.
    void release() {
        std::lock_guard guard(lock);
        sender.reset();
    }
};

// Removes the listeners on every way out of the call, a dropped coroutine included.
struct listener_guard {
    app_ptr app;
    std::shared_ptr<mindmap_server> server;
    std::shared_ptr<answer_slot> slot;
    event_bus::id success = 0;
    event_bus::id error = 0;
    std::uint64_t tracked = 0;
    ~listener_guard() {
        if (success) app->unlisten(success);
        if (error) app->unlisten(error);
        if (tracked) server->forget_call(tracked);
        slot->release();
    }
};

}  // namespace

auto new_request_id() -> std::string {
    static const std::uint64_t prefix = [] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    }();
    static std::atomic<std::uint64_t> counter{0};
    return fmt::format("{:016x}-{}", prefix, ++counter);
}

auto answer_for(std::string_view payload_text, const std::string& request_id) -> std::optional<std::string> {
    const auto members = object_members(payload_text);
    if (!members) return std::nullopt;
    const auto id_text = member_text(*members, "requestId");
    if (!id_text) return std::nullopt;
    const auto id = nlohmann::json::parse(id_text->begin(), id_text->end(), nullptr, false);
    if (!id.is_string() || id.get_ref<const std::string&>() != request_id) return std::nullopt;
    // The value goes on as the interface wrote it: reading and writing it again cost the window's
    // thread about a millisecond for a tree of 1,000 nodes.
    const auto value = member_text(*members, "payload");
    return std::string(value ? *value : "null");
}

auto await_ui_answer(std::shared_ptr<mindmap_server> server, mindmap_event ev) -> asio::awaitable<std::string> {
    auto executor = co_await asio::this_coro::executor;
    const auto request_id = new_request_id();
    const app_ptr app = server->app();

    auto channel = std::make_shared<answer_channel>(executor, 1);
    auto slot = std::make_shared<answer_slot>();
    slot->sender = channel;

    listener_guard guard{app, server, slot};
    guard.success = app->listen_text("success", [slot, request_id](std::string_view payload) {
        if (auto text = answer_for(payload, request_id)) slot->offer(std::move(*text));
    });
    guard.error = app->listen_text("error", [slot, request_id](std::string_view payload) {
        if (auto text = answer_for(payload, request_id)) slot->offer("Error: " + *text);
    });

    guard.tracked = server->track_call([slot] { slot->close(); });

    auto envelope = nlohmann::ordered_json::parse(protocol::dump_compact(mindmap_event_json(ev, request_id)));
    (void)app->emit("operation", envelope);  // a failed emit is only seen as a time-out

    // The clock is one more sender on the slot, so answer and time-out race under its lock and
    // the call waits on the channel alone.
    asio::steady_timer timer(executor, server->answer_timeout());
    timer.async_wait([slot](const boost::system::error_code& ec) {
        if (!ec) slot->expire();
    });
    auto [ec, text] = co_await channel->async_receive(asio::as_tuple(asio::use_awaitable));
    timer.cancel();
    if (ec == asio::error::timed_out) co_return std::string(timeout_text);
    if (ec) co_return std::string(closed_text);
    co_return std::move(text);
}

}  // namespace zt::mcp::mindmap
