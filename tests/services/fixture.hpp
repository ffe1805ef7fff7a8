#pragma once
// The real assembly on a headless application with a private HOME, driven through the shell's own
// dispatch as the window "main" on the interface's origin.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>

#include "lib/run.hpp"
#include "shell/app_context.hpp"
#include "shell/app_core.hpp"
#include "tests/common/main_loop.hpp"
#include "tests/common/temp_home.hpp"

namespace zt::test {

namespace fs = std::filesystem;
using nlohmann::json;

using zt::testing::pump_until;
using zt::testing::temp_env;

struct answer {
    bool ok = false;
    json value;
    std::thread::id thread;  // where the service answered
};

struct app_fixture {
    temp_env env;
    std::vector<std::pair<std::string, json>> page_events;
    std::unique_ptr<shell::app_core> app;

    explicit app_fixture(std::vector<std::string> skip = {"single-instance", "log"}) {
        auto a = lib::assemble();
        shell::plugin_host host;
        for (auto& p : a.core_services) host.add(std::move(p));
        for (auto& p : a.services) host.add(std::move(p));
        host.set_core_handler(std::move(a.commands));
        app = std::make_unique<shell::app_core>(
            shell::build_app_config({}), std::move(host),
            shell::app_core::options{{"zentrove"}, [this](const std::string& e, const json& p) {
                                         page_events.emplace_back(e, p);
                                     }});
        auto r = app->setup_services(skip);
        EXPECT_TRUE(r) << (r ? "" : r.error().message);
    }

    /// One call's answer, set from whichever thread answers.
    struct pending {
        std::mutex m;
        std::optional<answer> a;
        auto ready() -> bool {
            std::lock_guard lock(m);
            return a.has_value();
        }
        auto get() -> answer {
            std::lock_guard lock(m);
            return a.value_or(answer{false, "no answer", {}});
        }
    };

    /// Starts a call; the answer lands in the returned record.
    auto start(const std::string& command, json args = json::object()) -> std::shared_ptr<pending> {
        auto p = std::make_shared<pending>();
        app->dispatch({"main", "main", "zentrove-app://localhost"}, command, std::move(args), false,
                      shell::reply([p](bool ok, nlohmann::ordered_json v) {
                          std::lock_guard lock(p->m);
                          // Byte answers stay bytes, as the page's channel hands them over.
                          json value = v.is_binary() ? json::binary(v.get_binary()) : json::parse(v.dump());
                          p->a = answer{ok, std::move(value), std::this_thread::get_id()};
                      }));
        return p;
    }

    auto call(const std::string& command, json args = json::object()) -> answer {
        auto p = start(command, std::move(args));
        EXPECT_TRUE(pump_until([&] { return p->ready(); })) << command << " never answered";
        return p->get();
    }
};

}  // namespace zt::test
