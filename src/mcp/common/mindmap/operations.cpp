#include "mcp/common/mindmap/operations.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <random>
#include <unordered_map>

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
    // The interface has begun the call: its time limit no longer ends it, the answer does.
    bool claimed = false;
    // The interface's answer was taken: a claim arriving after it is the same call, answered.
    bool answered = false;
    // The page that claimed the call; 0 when none is known.
    std::uint64_t page = 0;

    void offer(std::string text) {
        std::lock_guard guard(lock);
        if (!sender) return;  // an answer was already taken
        sender->try_send(boost::system::error_code{}, std::move(text));
        sender.reset();
        answered = true;
    }
    // The interface begins the call only while it is still waiting: a withdrawn call is never
    // carried out, and a begun one is never withdrawn.
    [[nodiscard]] auto claim(std::uint64_t by) -> bool {
        std::lock_guard guard(lock);
        if (answered) return true;
        if (!sender) return false;
        claimed = true;
        if (by != 0) page = by;
        return true;
    }
    // The page that claimed the call is gone: no answer can come from it.
    void lose_page(std::uint64_t gone) {
        std::lock_guard guard(lock);
        if (!sender || !claimed || page != gone) return;
        sender->try_send(boost::system::error_code{}, std::string(page_gone_text));
        sender.reset();
        answered = true;
    }
    // The one decision that ends a call the interface has not begun, whatever ends it: its time
    // ran out (`timed_out`), or its agent cancelled it or its session ended (`operation_aborted`).
    // Under the lock it races the claim: whichever comes first holds. A claimed call runs to its
    // end, and its answer goes to whoever still waits for it.
    void withdraw(boost::system::error_code why) {
        std::lock_guard guard(lock);
        if (!sender || claimed) return;
        sender->try_send(why, std::string());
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

// Every waiting call of one application handle by its request id, behind one pair of listeners: an
// answer is read once for its id and handed to that call alone. With a pair per call, each answer
// was read whole by every waiting call on the window's thread (eight clients: eight reads of a
// 38 KB tree for one answer).
struct waiting_calls {
    std::unordered_map<std::string, std::shared_ptr<answer_slot>> by_id;
    event_bus::id success = 0;
    event_bus::id error = 0;
};

std::mutex& waiting_lock() {
    static std::mutex lock;
    return lock;
}

// By application handle; an entry lives while a call of that handle waits, and holds its listeners.
auto waiting() -> std::unordered_map<const app_handle*, waiting_calls>& {
    static std::unordered_map<const app_handle*, waiting_calls> calls;
    return calls;
}

void deliver_answer(const app_handle* app, std::string_view payload_text, bool failed) {
    auto answer = read_answer(payload_text);
    if (!answer) return;
    std::shared_ptr<answer_slot> slot;
    {
        std::lock_guard guard(waiting_lock());
        const auto calls = waiting().find(app);
        if (calls == waiting().end()) return;
        const auto call = calls->second.by_id.find(answer->request_id);
        if (call == calls->second.by_id.end()) return;
        slot = call->second;
    }
    slot->offer(failed ? "Error: " + std::string(answer->value) : std::string(answer->value));
}

// Before the operation goes out, so an answer given at once finds its call.
void wait_for(const app_ptr& app, const std::string& request_id, std::shared_ptr<answer_slot> slot) {
    std::lock_guard guard(waiting_lock());
    auto& calls = waiting()[app.get()];
    if (calls.by_id.empty()) {
        const app_handle* raw = app.get();
        calls.success = app->listen_text("success", [raw](std::string_view p) { deliver_answer(raw, p, false); });
        calls.error = app->listen_text("error", [raw](std::string_view p) { deliver_answer(raw, p, true); });
    }
    calls.by_id.emplace(request_id, std::move(slot));
}

void stop_waiting(const app_ptr& app, const std::string& request_id) {
    std::lock_guard guard(waiting_lock());
    const auto calls = waiting().find(app.get());
    if (calls == waiting().end()) return;
    calls->second.by_id.erase(request_id);
    if (!calls->second.by_id.empty()) return;
    app->unlisten(calls->second.success);
    app->unlisten(calls->second.error);
    waiting().erase(calls);
}

// Ends the wait on every way out of the call, a dropped coroutine included.
struct call_guard {
    app_ptr app;
    std::shared_ptr<mindmap_server> server;
    std::shared_ptr<answer_slot> slot;
    std::string request_id;
    std::shared_ptr<protocol::request_cancel> cancel;
    bool waiting = false;
    std::uint64_t tracked = 0;
    ~call_guard() {
        if (cancel) cancel->unsubscribe();
        if (waiting) stop_waiting(app, request_id);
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

auto read_answer(std::string_view payload_text) -> std::optional<answer_text> {
    const auto members = object_members(payload_text);
    if (!members) return std::nullopt;
    const auto id_text = member_text(*members, "requestId");
    if (!id_text) return std::nullopt;
    auto id = nlohmann::json::parse(id_text->begin(), id_text->end(), nullptr, false);
    if (!id.is_string()) return std::nullopt;
    // The value goes on as the interface wrote it: reading and writing it again cost the window's
    // thread about a millisecond for a tree of 1,000 nodes.
    const auto value = member_text(*members, "payload");
    return answer_text{std::move(id.get_ref<std::string&>()), value ? *value : std::string_view("null")};
}

auto claim_operation(std::string_view request_id, std::uint64_t page) -> bool {
    std::shared_ptr<answer_slot> slot;
    {
        const std::string id(request_id);
        std::lock_guard guard(waiting_lock());
        // Request ids are unique in the process, whichever handle's call holds one.
        for (auto& [app, calls] : waiting()) {
            const auto call = calls.by_id.find(id);
            if (call == calls.by_id.end()) continue;
            slot = call->second;
            break;
        }
    }
    return slot && slot->claim(page);
}

void page_ended(std::uint64_t page) {
    if (page == 0) return;
    std::vector<std::shared_ptr<answer_slot>> slots;
    {
        std::lock_guard guard(waiting_lock());
        for (auto& [app, calls] : waiting())
            for (auto& [id, slot] : calls.by_id) slots.push_back(slot);
    }
    for (auto& slot : slots) slot->lose_page(page);
}

auto answer_for(std::string_view payload_text, const std::string& request_id) -> std::optional<std::string> {
    const auto answer = read_answer(payload_text);
    if (!answer || answer->request_id != request_id) return std::nullopt;
    return std::string(answer->value);
}

auto await_ui_answer(std::shared_ptr<mindmap_server> server, mindmap_event ev,
                     std::shared_ptr<protocol::request_cancel> cancel) -> asio::awaitable<std::string> {
    auto executor = co_await asio::this_coro::executor;
    const auto request_id = new_request_id();
    const app_ptr app = server->app();

    auto channel = std::make_shared<answer_channel>(executor, 1);
    auto slot = std::make_shared<answer_slot>();
    slot->sender = channel;

    call_guard guard{app, server, slot, request_id, cancel};
    wait_for(app, request_id, slot);
    guard.waiting = true;
    if (cancel) {
        cancel->subscribe([slot] { slot->withdraw(asio::error::operation_aborted); });
        // Ended before it went out: the operation is never sent.
        if (cancel->fired()) co_return std::string(withdrawn_text);
    }

    guard.tracked = server->track_call([slot] { slot->close(); });

    auto envelope = nlohmann::ordered_json::parse(protocol::dump_compact(mindmap_event_json(ev, request_id)));
    // The limit runs here alone, from this send. The interface claims the call before it changes
    // anything (`claim_operation`), and a claimed call waits for its answer: so the agent is never
    // told "timed out" about a change that is made, nor waits on one that is refused.
    envelope["timeoutMs"] = server->answer_timeout().count();
    // The same limit as a moment on the system clock, which the page shares: far from it, the page
    // need not wait for its claim's reply before it acts (see claim_operation).
    envelope["deadlineMs"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 (std::chrono::system_clock::now() + server->answer_timeout()).time_since_epoch())
                                 .count();
    (void)app->emit("operation", envelope);  // a failed emit is only seen as a time-out

    // The clock and the request's end are more senders on the slot, so answer, claim, time-out and
    // cancellation race under its lock and the call waits on the channel alone.
    asio::steady_timer timer(executor, server->answer_timeout());
    timer.async_wait([slot](const boost::system::error_code& ec) {
        if (!ec) slot->withdraw(asio::error::timed_out);
    });
    auto [ec, text] = co_await channel->async_receive(asio::as_tuple(asio::use_awaitable));
    timer.cancel();
    if (ec == asio::error::timed_out) co_return std::string(timeout_text);
    if (ec == asio::error::operation_aborted) co_return std::string(withdrawn_text);
    if (ec) co_return std::string(closed_text);
    co_return std::move(text);
}

}  // namespace zt::mcp::mindmap
