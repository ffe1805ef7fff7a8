#include "plugins/zentrove/plugin.hpp"

#include "common/runtime.hpp"
#include "plugins/zentrove/payload.hpp"
#include "plugins/zentrove/review.hpp"

namespace zt::plugins {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

/// The plugin's desktop state: the application handle, placed at setup and only read afterwards.
struct desktop_handle {
    app_ptr app;
};

class zentrove_plugin final : public shell::plugin {
public:
    [[nodiscard]] auto name() const -> std::string override { return "zentrove"; }

    auto setup(shell::application& app) -> result<void> override {
        desktop_ = std::make_shared<desktop_handle>(desktop_handle{app.handle()});
        review::record_launch();  // never fails start-up: problems are only logged
        return {};
    }

    void handle(const shell::plugin_call& call, shell::reply answer) override {
        const auto& c = call.command;
        if (c != "request_review" && c != "open" && c != "hide_splash") return shell::plugin::handle(call, answer);
        // Commands are tasks of the runtime; the handler only starts them.
        runtime::spawn([command = c, args = call.args, answer, desktop = desktop_] { run(command, args, answer); });
    }

private:
    static void run(const std::string& command, const json& args, const shell::reply& answer) {
        if (command == "open") {
            auto req = zentrove::read_payload(args, "open", zentrove::decode_open_request);
            if (!req) return answer.reject(req.error().message);
            return answer.resolve(ordered_json{{"url", nullptr}});  // the desktop opens nothing
        }
        if (command == "hide_splash") {
            auto req = zentrove::read_payload(args, "hide_splash", zentrove::decode_hide_splash_request);
            if (!req) return answer.reject(req.error().message);
            return answer.resolve(ordered_json{{"hidden", false}});  // no splash screen here
        }
        auto r = review::request_review();
        ordered_json out;
        out["requested"] = r.requested;
        if (!r.reason.empty()) out["reason"] = r.reason;
        answer.resolve(std::move(out));
    }

    std::shared_ptr<desktop_handle> desktop_;
};

}  // namespace

auto zentrove_plugin_init() -> shell::plugin_ptr { return std::make_unique<zentrove_plugin>(); }

}  // namespace zt::plugins
