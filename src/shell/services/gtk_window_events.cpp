// GTK side of the window service: delete-event and configure-event of the window's toplevel.
#include <memory>

#include <gtk/gtk.h>

#include "shell/services/window_events.hpp"

namespace zt::shell::services {
namespace {

struct attached {
    unsigned id = 0;
    std::string label;
    window_event_hooks hooks;
    application* app = nullptr;
    GtkWindow* window = nullptr;
    std::vector<gulong> signals;
    guint poll = 0;
    int width = -1, height = -1;
};

// The toplevels the service attached to, by label; they live as long as the application.
std::vector<std::unique_ptr<attached>>& registry() {
    static std::vector<std::unique_ptr<attached>> r;
    return r;
}

// The window of a label is the toplevel that holds the label's web view; the shell titles it, but
// the title can change, so the web view is what identifies it.
auto find_toplevel() -> GtkWindow* {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        auto* w = GTK_WINDOW(l->data);
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
        if (child && std::string_view(G_OBJECT_TYPE_NAME(child)) == "WebKitWebView") {
            found = w;
            break;
        }
    }
    g_list_free(all);
    return found;
}

auto on_delete(GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
    auto* a = static_cast<attached*>(data);
    return a->hooks.close_requested && a->hooks.close_requested() ? TRUE : FALSE;
}

auto on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) -> gboolean {
    auto* a = static_cast<attached*>(data);
    if (e->width != a->width || e->height != a->height) {
        a->width = e->width;
        a->height = e->height;
        if (a->hooks.resized) a->hooks.resized(e->width, e->height);
    }
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* a = static_cast<attached*>(data);
    a->window = nullptr;
    a->signals.clear();
}

struct timer {
    std::function<void()> fn;
};

}  // namespace

auto have_display() -> bool { return gdk_display_get_default() != nullptr; }

auto attach_window_events(application& app, std::string label, window_event_hooks hooks) -> unsigned {
    if (!have_display()) return 0;
    static unsigned next_id = 0;
    auto a = std::make_unique<attached>();
    a->id = ++next_id;
    a->label = std::move(label);
    a->hooks = std::move(hooks);
    a->app = &app;
    attached* raw = a.get();
    registry().push_back(std::move(a));
    // The shell creates the window on the loop's first turn; look for it until it is there.
    raw->poll = g_timeout_add(20, [](gpointer data) -> gboolean {
        auto* a = static_cast<attached*>(data);
        if (!a->app->find_window(a->label)) return G_SOURCE_CONTINUE;
        GtkWindow* w = find_toplevel();
        if (!w) return G_SOURCE_CONTINUE;
        a->poll = 0;
        a->window = w;
        a->signals = {g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), a),
                      g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), a),
                      g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), a)};
        return G_SOURCE_REMOVE;
    }, raw);
    return raw->id;
}

void detach_window_events(unsigned id) {
    auto& r = registry();
    for (auto it = r.begin(); it != r.end(); ++it) {
        attached* a = it->get();
        if (a->id != id) continue;
        if (a->poll) g_source_remove(a->poll);
        if (a->window)
            for (gulong s : a->signals) g_signal_handler_disconnect(a->window, s);
        r.erase(it);
        return;
    }
}

auto start_timer(unsigned ms, std::function<void()> fn) -> unsigned {
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
            static_cast<timer*>(data)->fn();
            return G_SOURCE_REMOVE;
        },
        new timer{std::move(fn)}, [](gpointer data) { delete static_cast<timer*>(data); });
}

void cancel_timer(unsigned id) {
    if (id) g_source_remove(id);
}

auto toolkit_window(std::string_view label) -> void* {
    for (const auto& a : registry())
        if (a->label == label && a->window) return a->window;
    return have_display() ? find_toplevel() : nullptr;
}

}  // namespace zt::shell::services
