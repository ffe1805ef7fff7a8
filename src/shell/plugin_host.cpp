/*
 * Keeps the services in registration order and routes each page call to one of them or to the
 * core's handler. Setup, page scripts and page-end notices walk the same list, so the order of
 * `add` calls decides theirs. In `dispatch`, a name that does not split as a plugin key is a core
 * command, checked here by window and origin; a plugin command has to pass `decide` before its
 * service is looked up.
 */
#include "shell/plugin_host.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/log.hpp"
#include "shell/access/access.hpp"
#include "shell/access/app_rules.hpp"
#include "shell/app_context.hpp"
#include "shell/application.hpp"

namespace zt::shell {

void plugin_host::add(plugin_ptr p) {
    const std::string name = p->name();
    // The old service goes before the new one is appended, or the new one would be erased too. A
    // replaced service loses its place: adding "fs" again to "fs", "dialog" leaves "dialog", "fs".
    std::erase_if(plugins_, [&](const plugin_ptr& q) { return q->name() == name; });
    plugins_.push_back(std::move(p));
}

auto plugin_host::setup_all(application& app, const std::function<bool()>& stop_requested,
                            const std::vector<std::string>& skip) -> result<void> {
    for (const auto& p : plugins_) {
        const std::string name = p->name();
        if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
        if (auto r = p->setup(app); !r)
            return fail(fmt::format("failed to initialise service `{}`: {}", name, r.error().message), r.error().kind);
        // Asked after each step, so the service that requested the stop has finished its setup.
        // Stopping counts as success, but later services stay uninitialised and the log file below
        // is not attached here.
        if (stop_requested && stop_requested()) return {};
    }
    // A host without the single-instance service still gets its log file.
    return log::attach_file(log::attach_mode::rotate);
}

auto plugin_host::find(std::string_view name) const -> plugin* {
    for (const auto& p : plugins_)
        if (p->name() == name) return p.get();
    return nullptr;
}

auto plugin_host::names() const -> std::vector<std::string> {
    std::vector<std::string> out;
    for (const auto& p : plugins_) out.push_back(p->name());
    return out;
}

auto plugin_host::page_scripts() const -> std::vector<std::string> {
    std::vector<std::string> out;
    // Services without a script leave no gap, so positions here need not match those in `names`.
    for (const auto& p : plugins_)
        if (auto s = p->page_script(); !s.empty()) out.push_back(std::move(s));
    return out;
}

void plugin_host::dispatch(application& app, const caller& from, const std::string& command, nlohmann::json args,
                           bool raw_bytes, reply answer, streamed_bytes streamed) const {
    const bool app_origin = is_app_origin(from.origin, dev_build);
    auto parts = split_command_key(command);
    if (!parts) {
        // The core's own commands act on the user's data folder: only the application's own page in
        // its own window may run them.
        if (!app_origin || from.window != "main") {
            log::warn("zt_shell", "refused core command {} from {}", log::quoted(command), log::quoted(from.origin));
            return answer.reject(fmt::format("Command {} not allowed by ACL", command));
        }
        // `answer` is copied into the call, which leaves this copy able to reject when the handler
        // is unset or returns false.
        core_call call{command, std::move(args), raw_bytes, app.handle(), answer, from.page};
        if (!core_ || !core_(call)) answer.reject(command_not_found(command));
        return;
    }

    call_request req{parts->plugin, parts->rest, from.window, from.webview, from.origin, app_origin};
    // The grant lives in this frame and the call only refers to it, which is why it ends with
    // `handle`.
    auto grant = decide(app.context().access, req);
    if (!grant) return answer.reject(grant.error().message);
    plugin* target = find(parts->plugin);
    if (!target) return answer.reject(command_not_found(parts->command));
    plugin_call call{parts->command, std::move(args), from, *grant, app};
    if (streamed.source && target->streams(parts->command)) call.streamed = std::move(streamed);
    target->handle(call, answer);
}

auto plugin_host::streams(std::string_view command) const -> bool {
    auto parts = split_command_key(command);
    if (!parts) return false;
    const plugin* target = find(parts->plugin);
    return target && target->streams(parts->command);
}

void plugin_host::page_ended(const caller& from) const {
    for (const auto& p : plugins_) p->page_ended(from);
    if (core_page_ended_) core_page_ended_(from);
}

}  // namespace zt::shell
