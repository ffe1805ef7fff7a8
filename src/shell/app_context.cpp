/*
 * Gathers the compiled-in configuration, the access rules and the caller's assets into one
 * context, which refers to the icon by pointer.
 */
#include "shell/app_context.hpp"

#include "config/window_icon.hpp"

namespace zt::shell {

auto build_app_config(config::embedded_assets assets) -> app_context {
    app_context ctx;
    ctx.config = config::app_configuration();
    ctx.assets = std::move(assets);
    ctx.package = config::app_package();
    ctx.icon = &config::compiled_window_icon();
    ctx.access = build_access_rules();
    return ctx;
}

}  // namespace zt::shell
