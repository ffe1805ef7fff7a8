//! zt-invoke COMMAND [JSON-ARGS]: runs one call through the window's own dispatch, as the window
//! "main" on the application's origin, with a headless application whose emitted events go to
//! standard error as one JSON line each. Prints the answer as JSON on stdout and exits 0, or the
//! error string on stderr and exits 1. A test tool; never installed.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>

#include <glib.h>

#include "common/log.hpp"
#include "common/paths.hpp"
#include "lib/embedded_interface.hpp"
#include "lib/run.hpp"
#include "lib/setup.hpp"
#include "shell/app_context.hpp"
#include "shell/app_core.hpp"

namespace {

[[noreturn]] void finish(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    zt::log::shutdown();
    std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: zt-invoke COMMAND [JSON-ARGS]\n";
        return 2;
    }
    const std::string command = argv[1];
    nlohmann::json args = nlohmann::json::object();
    if (argc == 3) {
        args = nlohmann::json::parse(argv[2], nullptr, false);
        if (args.is_discarded()) {
            std::cerr << "zt-invoke: the arguments are no JSON\n";
            return 2;
        }
    }

    auto context = zt::shell::build_app_config(zt::lib::embedded_interface());
    // Records go to the log file only, so standard output carries nothing but the answer.
    if (auto folder = zt::paths::app_log_dir()) {
        zt::log::options o;
        o.folder = *folder;
        o.file_stem = context.package.name;
        o.max_level = zt::log::level::info;
        o.to_stdout = false;
        (void)zt::log::init(o);
    }

    auto a = zt::lib::assemble();
    zt::shell::plugin_host host;
    for (auto& p : a.core_services) host.add(std::move(p));
    for (auto& p : a.services) host.add(std::move(p));
    host.set_core_handler(std::move(a.commands));
    std::mutex out_mutex;
    zt::shell::app_core app(
        std::move(context), std::move(host),
        zt::shell::app_core::options{{"zt-invoke"}, [&](const std::string& event, const nlohmann::ordered_json& payload) {
                                         std::lock_guard lock(out_mutex);
                                         std::cerr << nlohmann::ordered_json{{"event", event}, {"payload", payload}}.dump(
                                                          -1, ' ', false, nlohmann::json::error_handler_t::replace)
                                                   << std::endl;
                                     }});
    // Every service a command depends on is set up as the window's start does, but: no second
    // instance to hand over to, the log as above (the window's settings, without standard output),
    // and no launch to count in the review record, which is the companion plugin's only setup work:
    // the tool is no launch of the program.
    if (auto r = app.setup_services({"single-instance", "log", "zentrove"}); !r) {
        std::cerr << r.error().message << std::endl;
        finish(1);
    }
    zt::lib::open_scope_to_data_folder(app);

    std::mutex m;
    std::optional<std::pair<bool, nlohmann::ordered_json>> answer;
    zt::shell::reply reply([&](bool ok, nlohmann::ordered_json value) {
        {
            std::lock_guard lock(m);
            answer.emplace(ok, std::move(value));
        }
        g_main_context_wakeup(nullptr);
    });
    const zt::shell::caller from{"main", "main", std::string(zt::config::interface_origin)};
    app.dispatch(from, command, std::move(args), false, std::move(reply));

    for (;;) {
        {
            std::lock_guard lock(m);
            if (answer) break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    std::lock_guard lock(m);
    const auto text = [](const nlohmann::ordered_json& v) { return zt::shell::answer_text(v); };
    if (answer->first) {
        std::lock_guard out(out_mutex);
        std::cout << text(answer->second) << std::endl;
        finish(0);
    }
    std::lock_guard out(out_mutex);
    std::cerr << (answer->second.is_string() ? answer->second.get<std::string>() : text(answer->second)) << std::endl;
    finish(1);
}
