// `run`: the assembled services and the compiled-in context, handed to the desktop shell. Built into
// the program only (it needs the GTK window).
#include "lib/embedded_interface.hpp"
#include "lib/run.hpp"
#include "shell/app_context.hpp"

namespace zt::lib {

auto run(std::vector<std::string> arguments) -> int {
    auto a = assemble();
    auto ctx = shell::build_app_config(embedded_interface());
    return shell::run_desktop(std::move(a), std::move(ctx), std::move(arguments));
}

}  // namespace zt::lib
