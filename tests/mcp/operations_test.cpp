/*
 * Exercises the round trip of an operation: await_ui_answer emits it through the application
 * handle, waits for the answer that echoes its requestId, and returns that answer as text.
 * ui_stand_in plays the interface, recording what is emitted and delivering answers through the
 * same handle. Simple cases run through run_coroutine; cases with overlapping calls, claims or
 * cancellation share one io_context, where steady timers set the order of events. The gaps between
 * those timers and a call's limit decide what is tested, so changing one delay can change a test's
 * meaning.
 */
#include <set>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "mcp/common/mindmap/operations.hpp"
#include "mcp/common/mindmap/server.hpp"
#include "run_coroutine.hpp"

namespace zt::mcp::mindmap {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace asio = boost::asio;

// Keep one instance in place for the whole test: the default on_emit handler holds a raw pointer
// to it, so a copy would leave the shared app recording into the old object.
struct ui_stand_in {
    std::shared_ptr<recording_app> app = std::make_shared<recording_app>();
    std::vector<json> operations;  // as emitted

    ui_stand_in() {
        // A test that assigns its own on_emit replaces this recording; operations then stays empty
        // unless the new handler fills it.
        app->on_emit = [this](const recording_app::emitted& e) {
            if (e.event == "operation") operations.push_back(e.payload);
        };
    }
    // Makes a new server on the same app at each call, so two calls stand for two sessions of one
    // application. Store the result when several calls should share a session.
    auto server(std::chrono::milliseconds timeout = 300ms) { return std::make_shared<mindmap_server>(app, timeout); }
    void answer(const std::string& event, const json& op, json value) {
        // Echoing requestId is what ties the answer to its call. The operation must contain that
        // member, because nlohmann's operator[] on a const object has no defined result for a
        // missing key.
        app->deliver_from_ui(event, json{{"requestId", op["requestId"]}, {"payload", std::move(value)}});
    }
};

TEST(round_trip, emits_the_envelope_with_a_request_id) {
    ui_stand_in ui;
    ui.app->on_emit = [&](const recording_app::emitted& e) {
        ui.operations.push_back(e.payload);
        // The answer is delivered while the emit is still running, so this passes only if the call
        // can already take answers before it sends its operation.
        ui.answer("success", e.payload, json{{"nodeData", {{"id", "r"}, {"topic", "Root"}}}});
    };
    // The deadline is a moment on the system clock, so the bounds must be read from that clock
    // too; a steady clock has another origin.
    const auto wall_ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    const auto before = wall_ms();
    auto text = test::run_coroutine(await_ui_answer(ui.server(), event::create_summary{"s", "p", -1, 0}));
    const auto after = wall_ms();
    EXPECT_EQ(text, R"({"nodeData":{"id":"r","topic":"Root"}})");
    ASSERT_EQ(ui.operations.size(), 1u);
    const auto& op = ui.operations[0];
    EXPECT_EQ(op["event"], "createSummary");
    EXPECT_EQ(op["data"], (json{{"text", "s"}, {"parent", "p"}, {"start", -1}, {"end", 0}}));
    EXPECT_TRUE(op["requestId"].is_string());
    EXPECT_FALSE(op["requestId"].get<std::string>().empty());
    // The interface learns how long this call waits, so that it never acts on a call answered late.
    EXPECT_EQ(op["timeoutMs"], 300);
    // The limit also as a moment on the system clock, counted from the send.
    ASSERT_TRUE(op["deadlineMs"].is_number_integer());
    // The send happens somewhere between the two readings, which gives a window instead of one
    // value: with before = 1000 and after = 1004, a deadline from 1300 to 1304 passes.
    EXPECT_GE(op["deadlineMs"].get<std::int64_t>(), before + 300);
    EXPECT_LE(op["deadlineMs"].get<std::int64_t>(), after + 300);
}

TEST(round_trip, answers_become_texts) {
    struct row {
        const char* event;
        json value;
        const char* text;
    };
    // The text is the answer's JSON form, so a string keeps its quotes. An error gets the prefix
    // "Error: " before that same form, and a null payload becomes the word null.
    for (const auto& r : {row{"success", "Done. New Node's ID is x.", "\"Done. New Node's ID is x.\""},
                          row{"error", "Node not found", "Error: \"Node not found\""},
                          row{"success", nullptr, "null"}}) {
        ui_stand_in ui;
        ui.app->on_emit = [&](const recording_app::emitted& e) { ui.answer(r.event, e.payload, r.value); };
        EXPECT_EQ(test::run_coroutine(await_ui_answer(ui.server(), event::new_mindmap{})), r.text);
    }
}

TEST(round_trip, an_answer_that_arrives_as_text_goes_on_as_written) {
    struct row {
        const char* event;
        const char* value;  // as the interface wrote it
        const char* text;
    };
    // The first value has its keys in an order that a json object would not keep: parsed and
    // dumped again, children would come before id and topic. The second loses only the blanks
    // around the value. The third has no payload member at all and reads as null.
    for (const auto& r : {row{"success", R"({"topic":"Root","id":"r","children":[{"id":"c","topic":"é"}]})",
                              R"({"topic":"Root","id":"r","children":[{"id":"c","topic":"é"}]})"},
                          row{"error", R"( "Node not found" )", R"(Error: "Node not found")"},
                          row{"success", nullptr, "null"}}) {
        ui_stand_in ui;
        ui.app->on_emit = [&](const recording_app::emitted& e) {
            // dump() keeps the quotes around the id, so it can be spliced into the raw text below
            // as a JSON string.
            const auto id = e.payload["requestId"].dump();
            // Members in any order; the value is handed on without being read or written again.
            ui.app->deliver_text_from_ui(r.event, r.value ? R"({"payload":)" + std::string(r.value) + R"(,"requestId":)" + id + "}"
                                                          : R"({ "requestId" : )" + id + " }");
        };
        EXPECT_EQ(test::run_coroutine(await_ui_answer(ui.server(), event::get_all_nodes{})), r.text);
    }
}

TEST(round_trip, times_out_without_a_matching_answer) {
    ui_stand_in ui;
    ui.app->on_emit = [&](const recording_app::emitted& e) {
        // Answers that do not echo this call's id are not this call's.
        ui.app->deliver_from_ui("success", "bare answer");
        // The remaining deliveries cover a foreign id, a missing id, a foreign id sent as raw
        // text, and text that breaks off before the id's value. None may end the wait or make it
        // fail.
        ui.app->deliver_from_ui("success", json{{"requestId", "other"}, {"payload", "x"}});
        ui.app->deliver_from_ui("error", json{{"payload", "x"}});
        ui.app->deliver_text_from_ui("success", R"({"requestId":"other","payload":"x"})");
        ui.app->deliver_text_from_ui("success", R"({"requestId":)");
    };
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(test::run_coroutine(await_ui_answer(ui.server(100ms), event::get_all_nodes{})), timeout_text);
    // The lower bound shows that the call waited out its full limit and was not ended early by one
    // of the unmatched answers.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
}

TEST(round_trip, first_answer_wins) {
    ui_stand_in ui;
    ui.app->on_emit = [&](const recording_app::emitted& e) {
        // All three answers carry the right id and arrive before the emit returns, so the later
        // two must neither replace the first nor disturb the call.
        ui.answer("error", e.payload, "first");
        ui.answer("success", e.payload, "second");
        ui.answer("error", e.payload, "third");
    };
    EXPECT_EQ(test::run_coroutine(await_ui_answer(ui.server(), event::new_mindmap{})), "Error: \"first\"");
}

TEST(round_trip, concurrent_calls_take_their_own_answers) {
    ui_stand_in ui;
    asio::io_context io;
    // Sized in advance so that each completion handler can write to its own index, whatever order
    // the calls finish in. A call that throws leaves an empty string here, which fails the
    // comparison at the end.
    std::vector<std::string> results(3);
    auto server = ui.server(2000ms);
    for (int i = 0; i < 3; ++i)
        asio::co_spawn(io, await_ui_answer(server, event::add_child{"p", "t" + std::to_string(i)}),
                       [&, i](std::exception_ptr, std::string text) { results[i] = std::move(text); });
    // Once all three are waiting, answer them in reverse order.
    asio::steady_timer later(io, 50ms);
    later.async_wait([&](auto) {
        // A failed ASSERT leaves only this handler, not the test; the calls then run into their
        // 2000 ms limit and the final comparison fails as well.
        ASSERT_EQ(ui.operations.size(), 3u);
        // Each answer repeats the topic of the operation it belongs to, so a mix-up of ids would
        // show as a wrong text in results.
        for (int i = 2; i >= 0; --i) ui.answer("success", ui.operations[i], ui.operations[i]["data"]["topic"]);
    });
    io.run();
    EXPECT_EQ(results, (std::vector<std::string>{"\"t0\"", "\"t1\"", "\"t2\""}));
}

TEST(round_trip, calls_of_several_sessions_and_handles_take_their_own_answers) {
    // Two sessions of one application and a third call on another handle wait at once; each answer,
    // given out of order, reaches its own call only, and one for the other handle's call reaches none.
    ui_stand_in ui;
    ui_stand_in other;
    asio::io_context io;
    std::vector<std::string> results(5);
    auto first = ui.server(2000ms);
    auto second = ui.server(2000ms);
    for (int i = 0; i < 4; ++i)
        asio::co_spawn(io, await_ui_answer(i % 2 ? second : first, event::add_child{"p", "t" + std::to_string(i)}),
                       [&, i](std::exception_ptr, std::string text) { results[i] = std::move(text); });
    // The shorter limit lets this call time out soon after the answers at 50 ms, since nothing on
    // its own handle ever answers it.
    asio::co_spawn(io, await_ui_answer(other.server(200ms), event::add_child{"p", "elsewhere"}),
                   [&](std::exception_ptr, std::string text) { results[4] = std::move(text); });
    asio::steady_timer later(io, 50ms);
    later.async_wait([&](auto) {
        ASSERT_EQ(ui.operations.size(), 4u);
        ASSERT_EQ(other.operations.size(), 1u);
        // The id is that of a call which is really waiting, but it is delivered on the wrong
        // handle. Matching by id alone would end the other call with "not here" instead of its
        // time-out.
        ui.answer("success", other.operations[0], "not here");
        // Calls 0 and 2 belong to the first session, 1 and 3 to the second, so the order 2, 0, 3,
        // 1 serves both sessions out of sequence. Call 3 gets an error to show that the kind of
        // answer also stays with its call.
        for (const int i : {2, 0, 3, 1}) ui.answer(i == 3 ? "error" : "success", ui.operations[i], ui.operations[i]["data"]["topic"]);
        // Answered already: a second answer changes nothing.
        ui.answer("success", ui.operations[3], "again");
    });
    io.run();
    EXPECT_EQ(results, (std::vector<std::string>{"\"t0\"", "\"t1\"", "\"t2\"", "Error: \"t3\"", timeout_text}));
}

TEST(round_trip, an_answer_after_every_call_ended_reaches_nothing_and_a_new_call_still_hears) {
    ui_stand_in ui;
    auto server = ui.server(2000ms);
    ui.app->on_emit = [&](const recording_app::emitted& e) { ui.answer("success", e.payload, "one"); };
    EXPECT_EQ(test::run_coroutine(await_ui_answer(server, event::new_mindmap{})), "\"one\"");
    // Read from the app's own event log, because the handler set above does not fill
    // ui.operations.
    auto done = ui.app->events().at(0).payload;
    ui.answer("success", done, "stale");  // nobody waits: dropped
    ui.app->on_emit = [&](const recording_app::emitted& e) {
        // The stale answer comes first, under the finished call's id. If the new call took it, the
        // result would be the text "stale" without the error prefix.
        ui.answer("success", done, "stale");
        ui.answer("error", e.payload, "two");
    };
    EXPECT_EQ(test::run_coroutine(await_ui_answer(server, event::new_mindmap{})), "Error: \"two\"");
}

TEST(round_trip, late_answer_reaches_no_later_call) {
    ui_stand_in ui;
    auto server = ui.server(50ms);
    EXPECT_EQ(test::run_coroutine(await_ui_answer(server, event::new_mindmap{})), timeout_text);
    // A copy, not a reference: the second call appends to operations, which may move its elements.
    auto late = ui.operations.at(0);
    asio::io_context io;
    std::string second;
    asio::co_spawn(io, await_ui_answer(server, event::new_mindmap{}),
                   [&](std::exception_ptr, std::string text) { second = std::move(text); });
    asio::steady_timer t(io, 10ms);
    // Delivered 10 ms into the second call's 50 ms wait, so that call is listening when the first
    // call's answer arrives, and it must still time out.
    t.async_wait([&](auto) { ui.answer("success", late, "stale"); });
    io.run();
    EXPECT_EQ(second, timeout_text);
}

TEST(claims, a_claimed_call_waits_past_its_limit_for_the_answer) {
    // The interface claims the call before acting on it; its answer, given after the limit, is the
    // call's result, never the time-out text.
    ui_stand_in ui;
    asio::io_context io;
    std::string result;
    std::vector<bool> claims;
    asio::co_spawn(io, await_ui_answer(ui.server(50ms), event::add_child{"p", "t"}),
                   [&](std::exception_ptr, std::string text) { result = std::move(text); });
    // The claim at 10 ms falls inside the 50 ms limit and the answer at 150 ms well after it, so
    // without the claim the result would be the time-out text.
    asio::steady_timer claim(io, 10ms);
    claim.async_wait([&](auto) {
        const auto id = ui.operations.at(0)["requestId"].get<std::string>();
        claims.push_back(claim_operation(id));
        // A second claim of a waiting call is granted as well: the interface asks once, but asking
        // again changes nothing.
        claims.push_back(claim_operation(id));
    });
    asio::steady_timer answer(io, 150ms);
    answer.async_wait([&](auto) { ui.answer("success", ui.operations.at(0), "Done"); });
    io.run();
    EXPECT_EQ(claims, (std::vector<bool>{true, true}));
    EXPECT_EQ(result, "\"Done\"");
}

TEST(claims, a_claimed_call_ends_when_its_page_is_gone) {
    // A reload (or a crashed web view) takes the claiming page's answer with it: the call tells the
    // agent so instead of waiting for an answer that cannot come. Another page's end changes nothing.
    ui_stand_in ui;
    asio::io_context io;
    // Filled in the order in which the calls finish, not by index: the call whose page ends at 100
    // ms must come before the one answered at 150 ms.
    std::vector<std::string> results;
    for (int i = 0; i < 2; ++i)
        asio::co_spawn(io, await_ui_answer(ui.server(50ms), event::add_child{"p", "t"}),
                       [&](std::exception_ptr, std::string text) { results.push_back(std::move(text)); });
    asio::steady_timer claim(io, 10ms);
    claim.async_wait([&](auto) {
        // The second argument names the claiming page. Pages 7 and 8 each hold one call, so ending
        // one page can be told apart from ending both.
        EXPECT_TRUE(claim_operation(ui.operations.at(0)["requestId"].get<std::string>(), 7));
        EXPECT_TRUE(claim_operation(ui.operations.at(1)["requestId"].get<std::string>(), 8));
    });
    asio::steady_timer reload(io, 100ms);
    reload.async_wait([&](auto) {
        // Neither 9 nor 0 claimed a call here, so both must leave the two waits alone; only 7 ends
        // one. By now the 50 ms limit has passed, so the claims alone keep the calls waiting.
        page_ended(9);
        page_ended(0);
        page_ended(7);
    });
    asio::steady_timer answer(io, 150ms);
    answer.async_wait([&](auto) {
        ui.answer("success", ui.operations.at(0), "late");
        ui.answer("success", ui.operations.at(1), "Done");
    });
    io.run();
    EXPECT_EQ(results, (std::vector<std::string>{page_gone_text, "\"Done\""}));
}

TEST(claims, a_call_answered_with_its_time_out_cannot_be_claimed) {
    ui_stand_in ui;
    auto server = ui.server(30ms);
    EXPECT_EQ(test::run_coroutine(await_ui_answer(server, event::add_child{"p", "t"})), timeout_text);
    // A refusal tells the interface not to act, since the caller has already been given the
    // time-out text. Unknown and empty ids are refused in the same way.
    EXPECT_FALSE(claim_operation(ui.operations.at(0)["requestId"].get<std::string>()));
    EXPECT_FALSE(claim_operation("no-such-call"));
    EXPECT_FALSE(claim_operation(""));
}

TEST(claims, a_claim_takes_only_its_own_call) {
    // Two calls wait; the claimed one outlives its limit, the other times out as before.
    ui_stand_in ui;
    asio::io_context io;
    std::vector<std::string> results(2);
    auto server = ui.server(50ms);
    for (int i = 0; i < 2; ++i)
        asio::co_spawn(io, await_ui_answer(server, event::add_child{"p", "t" + std::to_string(i)}),
                       [&, i](std::exception_ptr, std::string text) { results[i] = std::move(text); });
    asio::steady_timer claim(io, 10ms);
    // Operation 1 is taken to be the call that writes results[1], so this test relies on the
    // operations being emitted in the order the calls were spawned.
    claim.async_wait([&](auto) { EXPECT_TRUE(claim_operation(ui.operations.at(1)["requestId"].get<std::string>())); });
    asio::steady_timer answer(io, 150ms);
    answer.async_wait([&](auto) {
        ui.answer("success", ui.operations.at(0), "too late");
        ui.answer("success", ui.operations.at(1), "claimed");
    });
    io.run();
    EXPECT_EQ(results, (std::vector<std::string>{timeout_text, "\"claimed\""}));
}

// What ends a call that the interface has not claimed ends it the same way, whatever it is; a
// claimed call outlives all of it and takes its answer.
TEST(claims, a_cancelled_call_is_withdrawn_like_a_timed_out_one) {
    struct case_ {
        const char* name;
        bool claim_at_5ms;
        bool cancel_at_10ms;
        std::string result;
        bool claim_after;  // what a claim at 20 ms is told
    };
    for (const auto& c : {case_{"cancelled", false, true, withdrawn_text, false},
                          case_{"claimed, then cancelled", true, true, "\"Done\"", true},
                          case_{"claimed", true, false, "\"Done\"", true},
                          case_{"neither: its time runs out", false, false, timeout_text, false}}) {
        SCOPED_TRACE(c.name);
        ui_stand_in ui;
        asio::io_context io;
        auto cancel = std::make_shared<protocol::request_cancel>();
        std::string result;
        // With a cancel the limit is 10 s, so time cannot be what ends the call. Without one it is
        // 15 ms, which falls after the claim at 5 ms and before the late claim at 20 ms.
        asio::co_spawn(io, await_ui_answer(ui.server(c.cancel_at_10ms ? 10s : 15ms), event::add_child{"p", "t"}, cancel),
                       [&](std::exception_ptr, std::string text) { result = std::move(text); });
        // Looked up when a timer fires, because operations is still empty until io.run() has
        // started the call.
        const auto id = [&] { return ui.operations.at(0)["requestId"].get<std::string>(); };
        asio::steady_timer claim(io, 5ms), end(io, 10ms), late(io, 20ms), answer(io, 40ms);
        claim.async_wait([&](auto) {
            if (c.claim_at_5ms) EXPECT_TRUE(claim_operation(id()));
        });
        end.async_wait([&](auto) {
            if (c.cancel_at_10ms) cancel->fire();
        });
        // In the first case the cancel at 10 ms has ended the call, so this claim is refused and
        // the answer at 40 ms is dropped. In the second the claim at 5 ms outlasts the cancel,
        // this one is granted again, and the answer becomes the result.
        late.async_wait([&](auto) { EXPECT_EQ(claim_operation(id()), c.claim_after); });
        answer.async_wait([&](auto) { ui.answer("success", ui.operations.at(0), "Done"); });
        io.run();
        EXPECT_EQ(result, c.result);
    }
}

TEST(claims, a_call_cancelled_before_it_starts_is_never_sent) {
    ui_stand_in ui;
    auto cancel = std::make_shared<protocol::request_cancel>();
    cancel->fire();
    // The cancel is noticed before the emit, so the interface never sees an operation that it
    // would then have to be refused.
    EXPECT_EQ(test::run_coroutine(await_ui_answer(ui.server(10s), event::add_child{"p", "t"}, cancel)), withdrawn_text);
    EXPECT_TRUE(ui.operations.empty());
}

TEST(request_ids, are_unique) {
    std::set<std::string> ids;
    // The set drops duplicates, so a single repeated id would leave fewer than 1000 entries.
    for (int i = 0; i < 1000; ++i) ids.insert(new_request_id());
    EXPECT_EQ(ids.size(), 1000u);
}

}  // namespace
}  // namespace zt::mcp::mindmap
