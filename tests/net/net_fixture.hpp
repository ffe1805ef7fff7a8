/*
 * Builds an app_core with the HTTP and upload services, and on request the updater and one extra
 * service, then turns its callback-style replies into futures. start dispatches a command and
 * returns at once, while call waits for the answer with a limit. Emitted events are collected in
 * arrival order under a mutex, and events_named copies out the payloads of one name.
 */
#pragma once
// The network services inside a headless application, called through the shell's dispatch and
// access rule exactly as the window's page calls them.

#include <chrono>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "shell/app_context.hpp"
#include "shell/app_core.hpp"
#include "shell/services/net/net.hpp"

namespace zt::test {

// When ok is false, value holds the error, which the updater tests read as text.
struct answer {
    bool ok = false;
    nlohmann::json value;
};

class net_app {
public:
    /// `extra`: one more service (a stand-in window, for instance).
    explicit net_app(shell::net::updater_options updater = {}, bool with_updater = false, shell::plugin_ptr extra = nullptr) {
        shell::plugin_host host;
        host.add(shell::net::make_http_service());
        host.add(shell::net::make_upload_service());
        if (with_updater) host.add(shell::net::make_updater_service(std::move(updater)));
        if (extra) host.add(std::move(extra));
        app = std::make_unique<shell::app_core>(shell::build_app_config({}), std::move(host),
                                                shell::app_core::options{{"zentrove"}, [this](const std::string& e, const nlohmann::json& p) {
                                                    std::lock_guard lock(mutex);
                                                    events.emplace_back(e, p);
                                                }});
        auto ok = app->setup_services();
        // A failed setup marks the test as failed but does not stop it, since a constructor cannot
        // use the ASSERT macros.
        EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
    }

    /// Starts a call; the future has its answer.
    auto start(const std::string& command, nlohmann::json args) -> std::future<answer> {
        // Shared with the reply callback, so the promise outlives start and also a caller that
        // gave up waiting. The answer goes through text to turn the ordered JSON into the plain
        // kind.
        auto p = std::make_shared<std::promise<answer>>();
        auto f = p->get_future();
        app->dispatch({"main", "main", "zentrove-app://localhost"}, command, std::move(args), false,
                      shell::reply([p](bool ok, nlohmann::ordered_json v) { p->set_value(answer{ok, nlohmann::json::parse(v.dump())}); }));
        return f;
    }
    /// Calls and waits (at most `limit`).
    auto call(const std::string& command, nlohmann::json args, std::chrono::milliseconds limit = std::chrono::seconds(20)) -> answer {
        auto f = start(command, std::move(args));
        if (f.wait_for(limit) != std::future_status::ready) {
            // A missing answer becomes a test failure and an ordinary failed answer, so the test
            // goes on instead of hanging.
            ADD_FAILURE() << command << " gave no answer in time";
            return {false, "timeout"};
        }
        return f.get();
    }
    auto events_named(const std::string& name) -> std::vector<nlohmann::json> {
        std::lock_guard lock(mutex);
        std::vector<nlohmann::json> out;
        for (auto& [e, p] : events)
            if (e == name) out.push_back(p);
        return out;
    }

    std::mutex mutex;
    std::vector<std::pair<std::string, nlohmann::json>> events;
    // Declared last so that it is destroyed first: its event callback uses the mutex and the list
    // above.
    std::unique_ptr<shell::app_core> app;
};

}  // namespace zt::test
