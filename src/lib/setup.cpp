#include "lib/setup.hpp"

#include <iostream>

#include "common/log.hpp"
#include "common/runtime.hpp"
#include "shell/application.hpp"
#include "shell/deep_link.hpp"
#include "mcp/router/bridge.hpp"
#include "storage/storage.hpp"

namespace zt::lib {

auto setup_hook(shell::application& app) -> result<void> { return setup_hook(app, setup_options{}); }

auto setup_hook(shell::application& app, const setup_options& o) -> result<void> {
    // 1. Link schemes, written again at every start so a moved program registers its new place.
    // A desktop that cannot take them (a configuration folder that is a file, or read-only) costs
    // the links only: the editor still starts.
    if (auto* links = app.plugin_as<shell::deep_link_service>("deep-link")) {
        if (auto r = links->register_all(); !r)
            log::warn(log_target, "Failed to register the link scheme: {}", r.error().message);
    }
    // 2. Announce the start.
    if (auto r = app.handle()->emit("loaded", loaded_greeting); !r) return r;
    // 3. A user-chosen data folder stays reachable by the file commands in every run.
    open_scope_to_data_folder(app);
    // 4. Temporary files of writes a killed run cut short go, off the window's thread; this run's
    // own writes are all newer than this moment.
    runtime::spawn([started = std::filesystem::file_time_type::clock::now()] { storage::remove_interrupted_writes(started); });
    // 5. The agent bridge runs on the task runtime; nobody waits for it or reads its result.
    if (o.start_agent_bridge) mcp::start_agent_bridge(app.handle());
    return {};
}

void open_scope_to_data_folder(shell::application& app) {
    if (auto folder = storage::get_storage_path()) storage::extend_fs_scope(*app.handle(), *folder);
}

auto redact_argument(const std::string& argument) -> std::string {
    auto cut = argument.find_first_of("?#");
    if (cut == std::string::npos) return argument;
    return argument.substr(0, cut) + argument[cut] + "…";
}

auto second_instance_trace(const std::vector<std::string>& arguments) -> std::string {
    std::string list = "[";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i) list += ", ";
        list += log::quoted(redact_argument(arguments[i]));
    }
    list += "]";
    return "a new app instance was opened with " + list + " and the deep link event was already triggered";
}

void on_second_instance(shell::application& app, std::vector<std::string> arguments, std::string /*cwd*/) {
    if (auto* links = app.plugin_as<shell::deep_link_service>("deep-link")) links->forward_cli_args(app, arguments);
    std::cout << second_instance_trace(arguments) << std::endl;
    if (auto* w = app.find_window("main")) {
        // Each request is made even when the one before failed.
        (void)w->unminimize();
        (void)w->show();
        (void)w->set_focus();
    }
}

}  // namespace zt::lib
