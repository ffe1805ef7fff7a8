/*
 * Puts together what the shell runs with: two lists of services, the handler for core commands,
 * and the hooks for setup and for a page that has ended. A core command comes in as a shell call,
 * is repacked for the command router, and its answer goes back as a resolve or a reject.
 */
#include "lib/run.hpp"

#include "common/log.hpp"
#include "common/paths.hpp"
#include "lib/embedded_interface.hpp"
#include "lib/setup.hpp"
#include "shell/deep_link.hpp"
#include "shell/page_scripts.hpp"
#include "shell/services/net/net.hpp"
#include "shell/services/services.hpp"
#include "shell/single_instance.hpp"
#include "lib/router/command_router.hpp"
#include "mcp/common/mindmap/operations.hpp"
#include "plugins/zentrove/plugin.hpp"
#include "plugins/edge-to-edge/plugin.hpp"

namespace zt::lib {

namespace {

// The payload is moved out before the name is looked up, so after a false return `c` still has its
// name and answer, but its payload must not be read.
auto core_commands(shell::core_call& c) -> bool {
    // The answer is captured by copy because task and awaited commands reply after this function
    // has returned, when `c` can no longer be relied on.
    command_call call{c.name, std::move(c.payload), c.raw_bytes, c.app,
                      [answer = c.answer](bool ok, nlohmann::ordered_json value) {
                          if (ok) return answer.resolve(std::move(value));
                          // The router sends failures as JSON strings; taking the string itself
                          // keeps the text bare, where dump() would turn no key into "no key" with
                          // the quotes included.
                          answer.reject(value.is_string() ? value.get<std::string>() : value.dump());
                      },
                      c.page};
    return command_router(call);
}

}  // namespace

auto assemble() -> shell::assembly {
    shell::assembly a;
    auto add = [&](shell::plugin_ptr p) { a.services.push_back(std::move(p)); };
    add(shell::services::make_clipboard_service());
    add(shell::services::make_log_service());
    add(shell::net::make_upload_service());
    add(plugins::zentrove_plugin_init());
    add(plugins::edge_to_edge_plugin_init());
    add(shell::net::make_updater_service());
    add(std::make_unique<shell::single_instance_service>(
        [](shell::application& app, std::vector<std::string> args, std::string cwd) {
            on_second_instance(app, std::move(args), std::move(cwd));
        }));
    add(std::make_unique<shell::deep_link_service>());
    add(shell::services::make_os_service());
    a.commands = core_commands;  // step 10: the core's own commands
    // An agent's call that a page claimed cannot be answered once that page is gone.
    a.page_ended = [](const shell::caller& from) { mcp::mindmap::page_ended(from.page); };
    add(shell::services::make_dialog_service(shell::dialog_page_script()));
    add(shell::services::make_fs_service());
    add(shell::services::make_opener_service(shell::opener_page_script()));
    add(shell::net::make_http_service());
    // Only stored here; setup runs when the holder of the assembly calls the hook.
    a.setup_hook = [](shell::application& app) { return setup_hook(app); };
    a.core_services.push_back(shell::services::make_window_service());
    a.core_services.push_back(shell::services::make_path_service());
    a.core_services.push_back(shell::services::make_app_service());
    return a;
}

}  // namespace zt::lib
