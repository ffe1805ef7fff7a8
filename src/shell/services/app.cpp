// The application-information service, answered from the package details.
#include "shell/app_context.hpp"
#include "shell/services/services.hpp"

namespace zt::shell::services {
namespace {

class app_service final : public plugin {
public:
    [[nodiscard]] auto name() const -> std::string override { return "app"; }

    void handle(const plugin_call& call, reply answer) override {
        const auto& ctx = call.app.context();
        const auto& c = call.command;
        if (c == "name") return answer.resolve(ctx.package.name);
        // The shell is built with the application, so it shares its version.
        if (c == "version" || c == "shell_version") return answer.resolve(ctx.package.version.to_string());
        if (c == "identifier") return answer.resolve(ctx.config.identifier);
        // A program started from its build folder has no package type.
        if (c == "bundle_type") return answer.resolve(nullptr);
        answer.reject(command_not_found(c));
    }
};

}  // namespace

auto make_app_service() -> plugin_ptr { return std::make_unique<app_service>(); }

}  // namespace zt::shell::services
