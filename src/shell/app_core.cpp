#include "shell/app_core.hpp"

namespace zt::shell {

auto shell_handle::emit(std::string_view event, const nlohmann::ordered_json& payload) -> result<void> {
    bus_.deliver(event, json(payload));
    // Held during the call, so `detach` waits for a sink that is running.
    std::lock_guard lock(mutex_);
    if (sink_) sink_(std::string(event), payload);
    return {};
}

auto shell_handle::allow_fs_path(const std::string& folder, bool recursive) -> result<void> {
    return scope_->allow(folder, recursive);
}

void shell_handle::detach() {
    std::lock_guard lock(mutex_);
    sink_ = nullptr;
}

app_core::app_core(app_context ctx, plugin_host host, options o)
    : ctx_(std::move(ctx)), host_(std::move(host)), args_(std::move(o.arguments)), headless_sink_(std::move(o.headless_sink)) {
    handle_ = std::make_shared<shell_handle>(scope_, [this](const std::string& event, const nlohmann::ordered_json& payload) {
        if (!windowed_ && headless_sink_) {
            headless_sink_(event, payload);
            return;
        }
        // Pages live on the main thread; the window list is only touched there.
        run_on_main([this, event, payload] {
            for (auto& [label, w] : windows_) w->deliver_event(event, payload);
        });
    });
}

app_core::~app_core() {
    alive_.reset();
    handle_->detach();
}

// Work queued for a later turn of the loop finds the application gone when it ended meanwhile (the
// loop outlives it), and is dropped then: it would reach the services and windows it captured.
void app_core::run_on_main(std::function<void()> fn) {
    post_to_main([alive = std::weak_ptr<int>(alive_), fn = std::move(fn)] {
        if (alive.lock()) fn();
    });
}

auto app_core::find_window(std::string_view label) -> window* {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

void app_core::exit(int code) {
    exit_code_ = code;
    if (!in_build_ && on_exit) on_exit(code);
}

auto app_core::setup_services(const std::vector<std::string>& skip) -> result<void> {
    in_build_ = true;
    auto r = host_.setup_all(*this, [this] { return exit_code_.load() >= 0; }, skip);
    in_build_ = false;
    return r;
}

auto app_core::exit_requested() const -> std::optional<int> {
    int c = exit_code_.load();
    return c >= 0 ? std::optional<int>(c) : std::nullopt;
}

void app_core::dispatch(const caller& from, const std::string& command, nlohmann::json args, bool raw_bytes,
                        reply answer, streamed_bytes streamed) {
    host_.dispatch(*this, from, command, std::move(args), raw_bytes, std::move(answer), std::move(streamed));
}

void app_core::add_window(std::unique_ptr<window_host> w) {
    std::string label = w->label();
    windows_[label] = std::move(w);
    windowed_ = true;
}

void app_core::drop_window(std::string_view label) {
    if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

}  // namespace zt::shell
