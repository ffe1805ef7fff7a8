// The log service: sets the one log facade up and takes the interface's records.
#include <fmt/format.h>

#include "common/log.hpp"
#include "common/paths.hpp"
#include "shell/app_context.hpp"
#include "shell/services/args.hpp"
#include "shell/services/services.hpp"

namespace zt::shell::services {
namespace {

auto to_level(int64_t n) -> std::optional<log::level> {
    switch (n) {
        case 1: return log::level::trace;
        case 2: return log::level::debug;
        case 3: return log::level::info;
        case 4: return log::level::warn;
        case 5: return log::level::error;
        default: return std::nullopt;
    }
}

class log_service final : public plugin {
public:
    [[nodiscard]] auto name() const -> std::string override { return "log"; }

    /// Level Info, every rotated file kept, records to standard output and <app log folder>/<name>.log.
    auto setup(application& app) -> result<void> override {
        auto folder = paths::app_log_dir();
        if (!folder) return fail(folder.error());
        log::options o;
        o.folder = *folder;
        o.file_stem = app.context().package.name;
        o.max_level = log::level::info;
        // Opened once this launch knows it is not handing over to a running program.
        o.defer_file = true;
        return log::init(o);
    }

    void handle(const plugin_call& call, reply answer) override {
        if (call.command != "log") return answer.reject(command_not_found(call.command));
        args_reader args(call.args, call.command);
        auto level = args.integer("level");
        if (!level) return answer.reject(level.error().message);
        auto l = to_level(*level);
        if (!l) return answer.reject(invalid_args("level", call.command, fmt::format("unknown log level {}", *level)));
        auto message = args.string("message");
        if (!message) return answer.reject(message.error().message);
        auto location = args.optional_string("location");
        if (!location) return answer.reject(location.error().message);
        // The page's records carry their own target, so they never pass for the core's.
        const std::string target = *location && !(*location)->empty() ? fmt::format("webview:{}", **location) : "webview";
        if (log::enabled(*l)) log::write(*l, target, *message);
        answer.resolve(nullptr);
    }
};

}  // namespace

auto make_log_service() -> plugin_ptr { return std::make_unique<log_service>(); }

}  // namespace zt::shell::services
