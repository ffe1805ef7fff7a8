#pragma once
//! The application as the shell runs it, without toolkit calls: context, services, file-system scope,
//! the application handle and the main-thread hand-off. The desktop runner gives it a window;
//! zt-invoke uses it headless.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/access/access.hpp"
#include "shell/app_context.hpp"
#include "shell/application.hpp"
#include "shell/plugin_host.hpp"

namespace zt::shell {

/// The application handle of the shell: events go to core listeners first, then to the pages.
class shell_handle final : public app_handle {
public:
    using page_sink = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;
    shell_handle(std::shared_ptr<shell::fs_scope> scope, page_sink sink)
        : scope_(std::move(scope)), sink_(std::move(sink)) {}

    auto emit(std::string_view event, const nlohmann::ordered_json& payload) -> result<void> override;
    auto allow_fs_path(const std::string& folder, bool recursive) -> result<void> override;
    /// Stops sending events to the pages (the application is ending; tasks may still hold the handle).
    void detach();

private:
    std::shared_ptr<shell::fs_scope> scope_;
    std::mutex mutex_;
    page_sink sink_;
};

/// A window as the shell holds it: the services' view plus event delivery to its page.
class window_host : public window {
public:
    /// Sends an event to the page's listeners. Main thread.
    virtual void deliver_event(const std::string& event, const nlohmann::ordered_json& payload) = 0;
};

class app_core : public application {
public:
    struct options {
        std::vector<std::string> arguments;
        /// Where events for the pages go when there is no window (zt-invoke prints them). Any thread.
        shell_handle::page_sink headless_sink;
    };

    app_core(app_context ctx, plugin_host host, options o);
    ~app_core() override;

    [[nodiscard]] auto handle() -> app_ptr override { return handle_; }
    [[nodiscard]] auto context() const -> const app_context& override { return ctx_; }
    [[nodiscard]] auto fs_scope() -> shell::fs_scope& override { return *scope_; }
    void run_on_main(std::function<void()> fn) override;
    [[nodiscard]] auto find_window(std::string_view label) -> window* override;
    [[nodiscard]] auto find_plugin(std::string_view name) -> plugin* override { return host_.find(name); }
    [[nodiscard]] auto arguments() const -> const std::vector<std::string>& override { return args_; }
    void exit(int code) override;

    /// Initialises the services in order (see plugin_host::setup_all).
    auto setup_services(const std::vector<std::string>& skip = {}) -> result<void>;
    /// The exit code asked for, if any.
    [[nodiscard]] auto exit_requested() const -> std::optional<int>;
    /// Called when `exit` is asked for after the build step (the runner quits its loop).
    std::function<void(int)> on_exit;

    [[nodiscard]] auto host() const -> const plugin_host& { return host_; }
    /// Runs one call from a page (see plugin_host::dispatch). Main thread.
    void dispatch(const caller& from, const std::string& command, nlohmann::json args, bool raw_bytes, reply answer,
                  streamed_bytes streamed = {});

    /// Adds a window; the application owns it until `drop_window`.
    void add_window(std::unique_ptr<window_host> w);
    void drop_window(std::string_view label);

private:
    app_context ctx_;
    plugin_host host_;
    std::shared_ptr<shell::fs_scope> scope_ = std::make_shared<shell::fs_scope>();
    std::vector<std::string> args_;
    shell_handle::page_sink headless_sink_;
    std::shared_ptr<shell_handle> handle_;
    std::map<std::string, std::unique_ptr<window_host>, std::less<>> windows_;
    std::atomic<bool> windowed_{false};
    std::atomic<int> exit_code_{-1};
    bool in_build_ = true;
    // Held while the application lives: work queued for the main loop by it runs only then.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

/// Runs `fn` on the main loop (the default GLib main context) at its next turn. Any thread.
void post_to_main(std::function<void()> fn);

}  // namespace zt::shell
