// The window service: state queries and changes of a window, its close request, which the page may
// veto, and its resize events.
#include <functional>
#include <map>

#include <fmt/format.h>

#include "common/log.hpp"
#include "shell/close_decision.hpp"
#include "shell/services/args.hpp"
#include "shell/services/services.hpp"
#include "shell/services/window_events.hpp"

namespace zt::shell::services {
namespace {

using ojson = nlohmann::ordered_json;

/// The page answers a close request at once (its script does); a page that cannot answer (not
/// loaded, hung) must not keep the window from closing.
constexpr unsigned close_answer_ms = 3000;

/// Answers the page's close request: a listener of "window://close-requested" may call
/// `preventDefault()` on the payload (synchronously) to keep the window open; otherwise the window closes.
constexpr const char* window_page_script = R"JS((function () {
  const ipc = window.__ZENTROVE_IPC__;
  if (!ipc) return;
  ipc.listen("window://close-requested", function (payload) {
    let vetoed = false;
    if (payload && typeof payload === "object")
      Object.defineProperty(payload, "preventDefault", { value: function () { vetoed = true; } });
    const label = payload && payload.label ? payload.label : "main";
    // The page's own listeners run after this one, in the same dispatch.
    setTimeout(function () {
      if (vetoed) ipc.emit("window://close-vetoed", { label: label }).catch(function () {});
      else ipc.invoke("plugin:window|destroy", { label: label }).catch(function () {});
    }, 0);
  });
})();
)JS";

class window_service final : public plugin, public close_decision {
public:
    [[nodiscard]] auto name() const -> std::string override { return "window"; }
    [[nodiscard]] auto page_script() const -> std::string override { return window_page_script; }

    ~window_service() override {
        detach_window_events(attachment_);
        stop_close_timer();
    }

    auto setup(application& app) -> result<void> override {
        app_ = &app;
        app.handle()->listen(close_vetoed_event, [this](const nlohmann::json&) {
            app_->run_on_main([this] { stop_close_timer(); });
        });
        attachment_ = attach_window_events(app, "main",
                             {[this] { return close_requested("main"); },
                              [this](int w, int h) {
                                  (void)app_->handle()->emit(resized_event,
                                                             {{"label", "main"}, {"width", w}, {"height", h}});
                              }});
        return {};
    }

    void handle(const plugin_call& call, reply answer) override {
        args_reader args(call.args, call.command);
        auto label = args.optional_string("label");
        if (!label) return answer.reject(label.error().message);
        const std::string which = label->value_or(call.from.window);
        window* w = call.app.find_window(which);
        if (!w) return answer.reject(fmt::format("window not found: {}", which));
        const auto& c = call.command;
        if (c == "is_fullscreen") return answer.resolve(w->is_fullscreen());
        if (c == "is_minimized") return answer.resolve(w->is_minimized());
        if (c == "is_visible") return answer.resolve(w->is_visible());
        if (c == "title") return answer.resolve(w->title());
        if (c == "set_fullscreen") {
            auto value = args.boolean("value");
            if (!value) return answer.reject(value.error().message);
            return answer.settle(w->set_fullscreen(*value));
        }
        if (c == "show") return answer.settle(w->show());
        if (c == "unminimize") return answer.settle(w->unminimize());
        if (c == "set_focus") return answer.settle(w->set_focus());
        if (c == "destroy") {
            // Answer first: closing "main" ends the program, and the page should hear back.
            answer.resolve(nullptr);
            destroy(which);
            return;
        }
        answer.reject(command_not_found(c));
    }

    void request_close(const std::string& label, std::function<void()> instead) override {
        if (destroying_ || !app_->find_window(label)) return instead();
        instead_[label] = std::move(instead);
        ask_page(label, "restart");
    }

private:
    /// The toolkit's close request: ask the page, keep the window until it answers.
    auto close_requested(const std::string& label) -> bool {
        if (destroying_) return false;
        ask_page(label, "close");
        return true;
    }

    /// The one question to the page before the window goes; `destroy` follows once it lets it go.
    void ask_page(const std::string& label, const char* reason) {
        stop_close_timer();
        (void)app_->handle()->emit(close_requested_event, {{"label", label}, {"reason", reason}});
        close_timer_ = start_timer(close_answer_ms, [this, label] {
            close_timer_ = 0;
            log::warn("zt_shell", "the page did not answer the close request; closing {}", label);
            destroy(label);
        });
    }

    void destroy(const std::string& label) {
        app_->run_on_main([this, label] {
            stop_close_timer();
            // A restart the page has now agreed to ends the program in its own way.
            if (auto it = instead_.find(label); it != instead_.end()) {
                auto instead = std::move(it->second);
                instead_.erase(it);
                return instead();
            }
            window* w = app_->find_window(label);
            if (!w) return;
            destroying_ = true;
            if (auto r = w->close(); !r) destroying_ = false;
        });
    }

    void stop_close_timer() {
        cancel_timer(close_timer_);
        close_timer_ = 0;
    }

    application* app_ = nullptr;
    unsigned attachment_ = 0;
    unsigned close_timer_ = 0;
    bool destroying_ = false;
    std::map<std::string, std::function<void()>> instead_;  // a restart waiting for the page's agreement
};

}  // namespace

auto make_window_service() -> plugin_ptr { return std::make_unique<window_service>(); }

}  // namespace zt::shell::services
