#pragma once
//! The plugin host: the services in registration order, their initialisation during the build step,
//! and the one dispatch every call from a page goes through (the window's and zt-invoke's alike).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_handle.hpp"
#include "shell/plugin.hpp"

namespace zt::shell {

class application;

/// Whether this is a development build: only then does the development server count as the
/// application's own origin.
#ifdef ZT_DEV_BUILD
inline constexpr bool dev_build = true;
#else
inline constexpr bool dev_build = false;
#endif

/// One call of a core command (a name without "plugin:"), as handed to the core's command handler.
struct core_call {
    std::string name;
    nlohmann::json payload;
    bool raw_bytes = false;
    app_ptr app;
    reply answer;
    std::uint64_t page = 0;  // the calling page (caller::page)
};

/// The core's command handler: false when no command has that name (the host then answers
/// "Command {} not found"); true when it took the call and will answer it exactly once.
using core_handler = std::function<bool(core_call& call)>;

/// The registered services and the dispatch of calls to them or to the core.
class plugin_host {
public:
    /// Appends a service; one already registered under the same name is removed first.
    void add(plugin_ptr p);
    void set_core_handler(core_handler h) { core_ = std::move(h); }
    /// Told, after the services, when a page is gone (`page_ended`): the core's own state of it.
    void set_core_page_ended(std::function<void(const caller&)> h) { core_page_ended_ = std::move(h); }

    /// Initialises every service in order, skipping the names in `skip`. Stops at the first failure
    /// ("failed to initialise service `{}`: {}") or when a step asked the application to end
    /// (`stop_requested` answers true after the step).
    auto setup_all(application& app, const std::function<bool()>& stop_requested,
                   const std::vector<std::string>& skip = {}) -> result<void>;

    [[nodiscard]] auto find(std::string_view name) const -> plugin*;
    [[nodiscard]] auto names() const -> std::vector<std::string>;
    /// The page scripts of every service, in registration order.
    [[nodiscard]] auto page_scripts() const -> std::vector<std::string>;

    /// Runs one call from a page. Main thread. `answer` is called exactly once, on any thread.
    /// Core commands run only for the window "main" on the application's own origin; anything else is
    /// refused as "Command {} not allowed by ACL", as an ungranted plugin command is. Plugin commands
    /// pass the access rule first.
    /// `streamed`, when set, is a byte argument still arriving, for a command that `streams` it.
    void dispatch(application& app, const caller& from, const std::string& command, nlohmann::json args,
                  bool raw_bytes, reply answer, streamed_bytes streamed = {}) const;
    /// Whether the service of `command` ("plugin:<service>|<command>") takes a byte call's bytes as
    /// they arrive (plugin::streams). Any thread, once the services are registered.
    [[nodiscard]] auto streams(std::string_view command) const -> bool;
    /// Tells every service that the page `from` names is gone (plugin::page_ended). Main thread.
    void page_ended(const caller& from) const;

private:
    std::vector<plugin_ptr> plugins_;
    core_handler core_;
    std::function<void(const caller&)> core_page_ended_;
};

}  // namespace zt::shell
