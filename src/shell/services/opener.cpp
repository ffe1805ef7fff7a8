// The opener: URLs and files leave the program only after the opener scope admitted them.
#include <filesystem>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/runtime.hpp"
#include "shell/access/access.hpp"
#include "shell/services/args.hpp"
#include "shell/services/desktop_open.hpp"
#include "shell/services/services.hpp"

namespace zt::shell::services {
namespace {

class opener_service final : public plugin {
public:
    explicit opener_service(std::string script) : script_(std::move(script)) {}
    [[nodiscard]] auto name() const -> std::string override { return "opener"; }
    [[nodiscard]] auto page_script() const -> std::string override { return script_; }

    // Turns either command into one URI and hands it to the desktop. Checks run on the calling
    // thread and reject at once; only the launch itself is moved off it, so the reply may come
    // after this method has returned.
    void handle(const plugin_call& call, reply answer) override {
        args_reader args(call.args, call.command);
        if (call.command != "open_url" && call.command != "open_path")
            return answer.reject(command_not_found(call.command));
        // Only the desktop's default program is ever started: a program named by the page is not.
        auto with = args.optional_string("with");
        if (!with) return answer.reject(with.error().message);
        if (*with) return answer.reject(invalid_args("with", call.command, "opening with a chosen program is not supported"));

        // Filled by both branches: open_url passes the admitted text on unchanged, open_path
        // builds a file URI from the checked path.
        std::string uri;
        if (call.command == "open_url") {
            auto url = args.string("url");
            if (!url) return answer.reject(url.error().message);
            if (auto ok = check_open_url(call.grant, *url); !ok) return answer.reject(ok.error().message);
            uri = *url;
        } else {
            auto path = args.string("path");
            if (!path) return answer.reject(path.error().message);
            auto checked = check_open_path(call.grant, *path);
            if (!checked) return answer.reject(checked.error().message);
            std::error_code ec;
            // With `ec` given, exists() does not throw but answers false on an error, so a path
            // that cannot be examined gets the same reply as a missing one.
            if (!std::filesystem::exists(*checked, ec))
                return answer.reject(fmt::format("failed to open {}: No such file or directory", *path));
            // The URI is made from the path the scope check returned, while the messages name the
            // path as the page wrote it.
            auto u = file_uri(*checked);
            if (!u) return answer.reject(fmt::format("failed to open {}: {}", *path, u.error().message));
            uri = std::move(*u);
        }
        // Starting a program may wait on the desktop's databases: not on the main thread.
        runtime::spawn([uri = std::move(uri), answer] {
            // The task owns its copies of `uri` and `answer`, since `call` may be gone by now;
            // that is why this message names the URI and not the page's path.
            if (auto r = launch_default_for_uri(uri); !r)
                return answer.reject(fmt::format("failed to open {}: {}", uri, r.error().message));
            answer.resolve(nullptr);
        });
    }

private:
    std::string script_;
};

}  // namespace

auto make_opener_service(std::string page_script) -> plugin_ptr {
    return std::make_unique<opener_service>(std::move(page_script));
}

}  // namespace zt::shell::services
