/*
 * Drives the application core without a real page: a fixture builds an app_core from a set of
 * plugins, sends commands as a chosen caller, and records the answer, the core commands that ran
 * and the events meant for the page. A command first has to pass the access check on its origin,
 * window and name, and only then goes to the core handler or to a plugin. Other tests cover the
 * order of plugin setup, the reply object that carries each answer, and work posted to the main
 * loop from another thread.
 */
#include <chrono>
#include <future>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "shell/app_context.hpp"
#include "shell/app_core.hpp"

using namespace zt;
using nlohmann::json;

namespace {

struct answer {
    bool ok = false;
    json value;
    // Counts how often the reply called back, so a test can tell one answer from none or two.
    int calls = 0;
};

/// A service that records its setup and answers its one command "echo".
class echo_plugin final : public shell::plugin {
public:
    echo_plugin(std::string name, std::vector<std::string>* log, bool fail_setup = false, bool ask_exit = false)
        : name_(std::move(name)), log_(log), fail_(fail_setup), exit_(ask_exit) {}
    [[nodiscard]] auto name() const -> std::string override { return name_; }
    auto setup(shell::application& app) -> result<void> override {
        // The name is logged before either flag is looked at, so a service that fails or asks to
        // exit still shows up in the log.
        if (log_) log_->push_back(name_);
        // Asking to exit is not a failure: setup goes on and returns success unless fail_ is set
        // as well.
        if (exit_) app.exit(0);
        if (fail_) return fail("no luck");
        return {};
    }
    // Only "open" is answered here, by sending back what arrived so that tests can inspect it. Any
    // other command goes to the base class, which rejects it as not found.
    void handle(const shell::plugin_call& call, shell::reply r) override {
        if (call.command != "open") return shell::plugin::handle(call, r);
        r.resolve(json{{"command", call.command}, {"args", call.args}, {"window", call.from.window},
                       {"plugin", call.grant.plugin}});
    }

private:
    std::string name_;
    std::vector<std::string>* log_;
    bool fail_, exit_;
};

struct fixture {
    std::vector<std::pair<std::string, json>> page_events;
    std::unique_ptr<shell::app_core> app;
    std::vector<std::string> core_calls;

    // The callbacks below capture this, so a fixture has to stay at the address where it was
    // built. The host is filled first because it is moved into the core.
    explicit fixture(std::vector<shell::plugin_ptr> plugins = {}) {
        shell::plugin_host host;
        for (auto& p : plugins) host.add(std::move(p));
        host.set_core_handler([this](shell::core_call& c) {
            // Recorded before the name is compared, so an empty core_calls proves that the handler
            // was never reached, not merely that it declined.
            core_calls.push_back(c.name);
            // Returning false says the command is unknown and makes the core answer "not found".
            // Returning true promises that the handler has taken care of the answer.
            if (c.name != "get_storage_path") return false;
            c.answer.resolve(nullptr);
            return true;
        });
        app = std::make_unique<shell::app_core>(
            shell::build_app_config({}), std::move(host),
            shell::app_core::options{{"zentrove"}, [this](const std::string& e, const json& p) {
                                         page_events.emplace_back(e, p);
                                     }});
    }

    // By default the caller is the main window showing the application's own page, which passes
    // the origin and window check. Tests of refusal pass another caller.
    auto call(const std::string& command, json args = json::object(), shell::caller from = {"main", "main", "zentrove-app://localhost"})
        -> answer {
        // Shared with the callback, so a reply that came after this method returned would still
        // write to live memory. The returned copy shows only what was answered during dispatch.
        auto a = std::make_shared<answer>();
        app->dispatch(from, command, std::move(args), false, shell::reply([a](bool ok, nlohmann::ordered_json v) {
                          a->ok = ok;
                          a->value = v;
                          a->calls++;
                      }));
        return *a;
    }
};

struct refusal_case {
    std::string command;
    shell::caller from;
    std::string error;
};

class refused_calls : public ::testing::TestWithParam<refusal_case> {};

TEST_P(refused_calls, never_run) {
    fixture f;
    const auto& c = GetParam();
    auto a = f.call(c.command, json::object(), c.from);
    EXPECT_EQ(a.calls, 1);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.error);
    EXPECT_TRUE(f.core_calls.empty()) << "the core command ran";
}

// Rows one, two, four and five vary the origin, including one that merely begins with the
// application's own, and row three varies the window. The sixth and seventh come from the proper
// page, so there the command itself is what is refused. The last is a command that the proper page
// may call, sent from a foreign one.
INSTANTIATE_TEST_SUITE_P(
    origin_and_window, refused_calls,
    ::testing::Values(
        refusal_case{"get_storage_path", {"main", "main", "https://evil.example"}, "Command get_storage_path not allowed by ACL"},
        refusal_case{"get_storage_path", {"main", "main", ""}, "Command get_storage_path not allowed by ACL"},
        refusal_case{"get_storage_path", {"other", "other", "zentrove-app://localhost"}, "Command get_storage_path not allowed by ACL"},
        refusal_case{"get_storage_path", {"main", "main", "zentrove-app://localhost.evil.example"}, "Command get_storage_path not allowed by ACL"},
        // The development server counts only in development builds.
        refusal_case{"get_storage_path", {"main", "main", "http://localhost:5174"}, "Command get_storage_path not allowed by ACL"},
        refusal_case{"plugin:dialog|confirm", {"main", "main", "zentrove-app://localhost"}, "Command plugin:dialog|confirm not allowed by ACL"},
        refusal_case{"plugin:edge-to-edge|enable", {"main", "main", "zentrove-app://localhost"}, "Command plugin:edge-to-edge|enable not allowed by ACL"},
        refusal_case{"plugin:zentrove|open", {"main", "main", "https://evil.example"}, "Command plugin:zentrove|open not allowed by ACL"}));

TEST(dispatch, core_command_from_the_app_runs_through_the_handler) {
    fixture f;
    auto a = f.call("get_storage_path");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, nullptr);
    EXPECT_EQ(f.core_calls, std::vector<std::string>{"get_storage_path"});
}

TEST(dispatch, unknown_core_command_is_not_found_with_the_name_as_sent) {
    fixture f;
    // The caller is allowed, so these names get past the access check and fail at lookup. Matching
    // is exact: a capital letter or a trailing space makes a different name, and the error repeats
    // it unchanged.
    for (const std::string name : {"Get_storage_path", "get_storage_path ", "nope"}) {
        auto a = f.call(name);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, "Command " + name + " not found");
        EXPECT_EQ(a.calls, 1);
    }
}

TEST(dispatch, granted_plugin_command_reaches_its_plugin_with_the_grant) {
    std::vector<shell::plugin_ptr> ps;
    ps.push_back(std::make_unique<echo_plugin>("zentrove", nullptr));
    fixture f(std::move(ps));
    // The bar in the url checks that only the command name is split at "|", never the arguments.
    auto a = f.call("plugin:zentrove|open", json{{"payload", {{"url", "x|y"}}}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["command"], "open");
    EXPECT_EQ(a.value["plugin"], "zentrove");
    EXPECT_EQ(a.value["args"]["payload"]["url"], "x|y");
}

// Both commands are granted, so they fail after the access check: first because no plugin has that
// name, then because the plugin leaves the command to its base class. The error gives the bare
// command without the plugin prefix.
TEST(dispatch, granted_command_without_a_plugin_or_handler_is_not_found) {
    fixture f;  // no "zentrove" registered
    auto a = f.call("plugin:zentrove|open");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "Command open not found");
    std::vector<shell::plugin_ptr> ps;
    ps.push_back(std::make_unique<echo_plugin>("dialog", nullptr));
    fixture g(std::move(ps));
    auto b = g.call("plugin:dialog|message", json{{"message", "hi"}});
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.value, "Command message not found");
}

TEST(plugin_host, setup_runs_in_registration_order_and_re_registration_moves_to_the_end) {
    std::vector<std::string> log;
    std::vector<shell::plugin_ptr> ps;
    for (const char* n : {"a", "b", "c"}) ps.push_back(std::make_unique<echo_plugin>(n, &log));
    // The second "a" replaces the first instead of joining it, so a, b, c, a ends as b, c, a. The
    // log confirms that the replaced object is never set up.
    ps.push_back(std::make_unique<echo_plugin>("a", &log));
    fixture f(std::move(ps));
    EXPECT_EQ(f.app->host().names(), (std::vector<std::string>{"b", "c", "a"}));
    ASSERT_TRUE(f.app->setup_services());
    EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "a"}));
}

TEST(plugin_host, first_failing_setup_stops_the_build) {
    std::vector<std::string> log;
    std::vector<shell::plugin_ptr> ps;
    ps.push_back(std::make_unique<echo_plugin>("a", &log));
    ps.push_back(std::make_unique<echo_plugin>("b", &log, true));
    ps.push_back(std::make_unique<echo_plugin>("c", &log));
    fixture f(std::move(ps));
    auto r = f.app->setup_services();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "failed to initialise service `b`: no luck");
    // "b" is logged because it writes its name before failing. "c" is missing because setup
    // stopped there.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST(plugin_host, exit_asked_during_setup_stops_later_services) {
    std::vector<std::string> log;
    std::vector<shell::plugin_ptr> ps;
    ps.push_back(std::make_unique<echo_plugin>("a", &log, false, true));
    ps.push_back(std::make_unique<echo_plugin>("b", &log));
    fixture f(std::move(ps));
    ASSERT_TRUE(f.app->setup_services());
    // The exit code is 0, so exit_requested has to tell "asked to exit with 0" apart from "not
    // asked".
    EXPECT_EQ(f.app->exit_requested(), 0);
    EXPECT_EQ(log, std::vector<std::string>{"a"});
}

TEST(reply, answers_exactly_once_from_any_thread) {
    std::atomic<int> calls{0};
    std::string got;
    {
        shell::reply r([&](bool ok, nlohmann::ordered_json v) {
            calls++;
            got = v.dump();
        });
        std::vector<std::thread> ts;
        // Odd numbers resolve and even ones reject, so both kinds of answer compete for the single
        // call. Each thread holds its own copy of the reply, and all copies share one answered
        // state.
        for (int i = 0; i < 8; ++i) ts.emplace_back([r, i] { i % 2 ? r.resolve(i) : r.reject("no"); });
        for (auto& t : ts) t.join();
        EXPECT_TRUE(r.answered());
    }
    // Checked after the last copy is gone, so it also shows that destroying an answered reply does
    // not add a rejection.
    EXPECT_EQ(calls, 1);
}

// When the last copy goes away unanswered, the reply rejects by itself, so a caller is not left
// waiting. ok starts as true so that a callback that never ran would fail the test.
TEST(reply, dropped_unanswered_rejects) {
    bool ok = true;
    nlohmann::ordered_json value;
    { shell::reply r([&](bool o, nlohmann::ordered_json v) { ok = o, value = v; }); }
    EXPECT_FALSE(ok);
    EXPECT_EQ(value, "the command ended without an answer");
}

TEST(app_core, emit_reaches_core_listeners_and_the_page) {
    fixture f;
    json heard;
    f.app->handle()->listen("loaded", [&](const json& p) { heard = p; });
    ASSERT_TRUE(f.app->handle()->emit("loaded", "hi"));
    // Both the listener and the page callback have run by the time emit returns, as no loop is
    // turned in between.
    EXPECT_EQ(heard, "hi");
    ASSERT_EQ(f.page_events.size(), 1u);
    EXPECT_EQ(f.page_events[0].first, "loaded");
}

TEST(app_core, allow_fs_path_widens_the_scope) {
    fixture f;
    ASSERT_TRUE(f.app->handle()->allow_fs_path("/tmp/zt-chosen", true));
    // The path checked lies two levels below the allowed folder, so the grant has to reach beyond
    // its direct children.
    EXPECT_TRUE(f.app->fs_scope().allows("/tmp/zt-chosen/maps/a.json"));
}

TEST(app_core, run_on_main_runs_on_the_loop_in_order) {
    fixture f;
    std::vector<int> order;
    std::thread t([&] {
        for (int i = 0; i < 5; ++i) f.app->run_on_main([&order, i] { order.push_back(i); });
    });
    t.join();
    EXPECT_TRUE(order.empty()) << "ran before the loop turned";
    // FALSE keeps the iteration from blocking, so the loop ends once nothing is pending. The tasks
    // run on this thread and the posting thread has been joined, so order needs no lock.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
