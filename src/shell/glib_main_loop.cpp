// The hand-off to the main loop: GLib's default context, which GTK's loop and zt-invoke both turn.
#include <glib.h>

#include "shell/app_core.hpp"

namespace zt::shell {

void post_to_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    // Always deferred to the next turn, also when called on the main thread itself.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace zt::shell
