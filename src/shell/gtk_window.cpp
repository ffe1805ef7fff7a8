// The GTK side of the shell: the event loop and the window "main" around its web view.
#include <cstdlib>
#include <iostream>

#include <gtk/gtk.h>

#include <fmt/format.h>

#include "common/log.hpp"
#include "shell/app_core.hpp"
#include "shell/start_assets.hpp"
#include "shell/byte_endpoint.hpp"
#include "shell/desktop_drop.hpp"
#include "shell/desktop.hpp"
#include "shell/page_scripts.hpp"
#include "shell/software_gl.hpp"
#include "shell/wkg_startup_trace.hpp"
#include "shell/wkg_web_view.hpp"

namespace zt::shell {

namespace {

// A window and its web view under one label. The signal handlers hold this object as a raw
// pointer, so it must stay at one heap address while they are connected. Once GTK has destroyed
// the window, window_ is null: the calls that act on the window then answer gone(), a not_found
// error, while the queries still return a value.
class gtk_main_window final : public window_host {
public:
    // The signals are connected only once the web view exists, so destroying the half-made window
    // on failure cannot reach on_destroy and end the application.
    static auto create(app_core& app, const config::window_config& cfg, const std::string& byte_origin,
                       std::shared_ptr<desktop_drops> drops) -> result<std::unique_ptr<gtk_main_window>> {
        // The constructor is private, so std::make_unique could not call it.
        auto w = std::unique_ptr<gtk_main_window>(new gtk_main_window(app, cfg.label));
        GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        w->window_ = win;
        gtk_window_set_title(win, cfg.title.c_str());
        gtk_window_set_default_size(win, static_cast<int>(cfg.width), static_cast<int>(cfg.height));
        gtk_window_set_resizable(win, cfg.resizable);
        gtk_window_set_decorated(win, cfg.decorations);
        if (cfg.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
        if (const auto* icon = app.context().icon) {
            // The pixbuf borrows the pixels instead of copying them, and no release function is
            // given, so the icon data must outlive its use here. The rows are tightly packed RGBA:
            // four bytes a pixel, so an icon 32 pixels wide would have a row stride of 128.
            GdkPixbuf* pb = gdk_pixbuf_new_from_data(icon->data(), GDK_COLORSPACE_RGB, TRUE, 8, config::window_icon_size,
                                                     config::window_icon_size, config::window_icon_size * 4, nullptr,
                                                     nullptr);
            gtk_window_set_icon(win, pb);
            g_object_unref(pb);
        }

        // With the shell's own drag-and-drop handling off, drags from the desktop go to the page.
        wkg_web_view::options vo{cfg.label, cfg.label, cfg.url, std::getenv(automation_env) != nullptr, byte_origin,
                                 cfg.drag_drop_enabled ? nullptr : std::move(drops)};
        auto view = wkg_web_view::create(app, vo);
        if (!view) {
            gtk_widget_destroy(GTK_WIDGET(win));
            // Keeps the destructor, which runs as w leaves this scope, from destroying the window
            // a second time.
            w->window_ = nullptr;
            return fail(view.error());
        }
        w->view_ = std::move(*view);
        gtk_container_add(GTK_CONTAINER(win), w->view_->widget());

        w->signals_.push_back(g_signal_connect(win, "window-state-event", G_CALLBACK(on_state), w.get()));
        w->signals_.push_back(g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), w.get()));
        // After the window's own handler, which hands the key to the web view: the page sees it
        // first, and only a key it left alone (the web view hands those back to the window) zooms.
        if (cfg.zoom_hotkeys_enabled)
            w->signals_.push_back(g_signal_connect_after(win, "key-press-event", G_CALLBACK(on_key), w.get()));
        // Both states are asked for before the window is shown, so it can come up in them rather
        // than change in front of the user.
        if (cfg.fullscreen) gtk_window_fullscreen(win);
        if (cfg.maximized) gtk_window_maximize(win);
        if (cfg.visible) gtk_widget_show_all(GTK_WIDGET(win));
        return w;
    }

    ~gtk_main_window() override {
        if (window_) {
            // Disconnected first: otherwise the destroy below would run on_destroy on an object
            // being torn down and, for the label "main", ask the application to exit.
            for (gulong id : signals_) g_signal_handler_disconnect(window_, id);
            gtk_widget_destroy(GTK_WIDGET(window_));
        }
    }

    [[nodiscard]] auto label() const -> std::string override { return label_; }
    auto unminimize() -> result<void> override {
        if (!window_) return gone();
        gtk_window_deiconify(window_);
        return {};
    }
    auto show() -> result<void> override {
        if (!window_) return gone();
        // Shows the children too: for a window configured as not visible, create never showed the
        // web view inside it.
        gtk_widget_show_all(GTK_WIDGET(window_));
        return {};
    }
    auto hide() -> result<void> override {
        if (!window_) return gone();
        gtk_widget_hide(GTK_WIDGET(window_));
        return {};
    }
    auto set_focus() -> result<void> override {
        if (!window_) return gone();
        gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
        // Presenting raises the window; the web view must also hold the focus inside it for keys
        // to reach the page.
        gtk_widget_grab_focus(view_->widget());
        return {};
    }
    auto set_fullscreen(bool on) -> result<void> override {
        if (!window_) return gone();
        if (on) gtk_window_fullscreen(window_);
        else gtk_window_unfullscreen(window_);
        return {};
    }
    // Answers from the last window-state-event, not from the last request: right after
    // set_fullscreen(true) this can still be false until the loop has turned and the event has
    // arrived.
    [[nodiscard]] auto is_fullscreen() const -> bool override { return state_ & GDK_WINDOW_STATE_FULLSCREEN; }
    [[nodiscard]] auto is_minimized() const -> bool override { return state_ & GDK_WINDOW_STATE_ICONIFIED; }
    // Reads the widget's own flag rather than state_, so a minimized window still counts as
    // visible.
    [[nodiscard]] auto is_visible() const -> bool override { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }
    auto set_title(const std::string& title) -> result<void> override {
        if (!window_) return gone();
        gtk_window_set_title(window_, title.c_str());
        return {};
    }
    [[nodiscard]] auto title() const -> std::string override {
        const char* t = window_ ? gtk_window_get_title(window_) : nullptr;
        return t ? t : "";
    }
    auto close() -> result<void> override {
        if (!window_) return gone();
        // Takes the same path as the user's close button. The window is not yet gone when this
        // returns; its destruction later runs on_destroy, which quits for "main".
        gtk_window_close(window_);
        return {};
    }
    void deliver_event(const std::string& event, const nlohmann::ordered_json& payload) override {
        // Dumped as pure ASCII, with invalid UTF-8 replaced instead of throwing, because the text
        // becomes part of a script.
        if (view_)
            view_->evaluate(event_dispatch_script(event, payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace)));
    }

private:
    gtk_main_window(app_core& app, std::string label) : app_(app), label_(std::move(label)) {}
    static auto gone() -> tl::unexpected<error> { return fail("the window is closed", error_kind::not_found); }

    static auto on_state(GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
        static_cast<gtk_main_window*>(self)->state_ = e->new_window_state;
        return FALSE;
    }
    // Runs when the window is destroyed from outside the destructor, which disconnects it first.
    // The handler ids die with the window, so they are dropped along with the pointer and the
    // destructor then has nothing to touch.
    static void on_destroy(GtkWidget*, gpointer self) {
        auto* w = static_cast<gtk_main_window*>(self);
        w->window_ = nullptr;
        w->signals_.clear();
        // Closing the window "main" is the ordinary quit.
        if (w->label_ == "main") w->app_.exit(exit_ok);
    }
    // TRUE stops the key here, FALSE lets it go on. The equal key counts as plus because on many
    // layouts plus is Shift and equal, so Ctrl alone is enough. The two steps are reciprocal, 1.1
    // and about 0.909, so one of each multiplies back to 1.
    static auto on_key(GtkWidget*, GdkEventKey* e, gpointer self) -> gboolean {
        auto* w = static_cast<gtk_main_window*>(self);
        if (!(e->state & GDK_CONTROL_MASK) || !w->view_) return FALSE;
        switch (e->keyval) {
            case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add: w->view_->zoom(1.1); return TRUE;
            case GDK_KEY_minus: case GDK_KEY_KP_Subtract: w->view_->zoom(1 / 1.1); return TRUE;
            case GDK_KEY_0: case GDK_KEY_KP_0: w->view_->zoom(0); return TRUE;
            default: return FALSE;
        }
    }

    app_core& app_;
    std::string label_;
    GtkWindow* window_ = nullptr;
    std::unique_ptr<wkg_web_view> view_;
    std::vector<gulong> signals_;
    guint state_ = 0;
};

// What first_turn and the exit callback share with run_desktop. It lives on run_desktop's stack
// and is handed on by address, which holds because both are used only while gtk_main runs below
// it.
struct loop_state {
    app_core* app = nullptr;
    std::function<result<void>(application&)> hook;
    int code = exit_ok;
    std::string byte_origin;
    std::shared_ptr<desktop_drops> drops;
};

// Ends the loop with the fatal exit code. It needs a running loop to quit, which is why the
// windows are created from first_turn and not before gtk_main.
void fatal(loop_state& s, const std::string& message) {
    std::cerr << message << std::endl;
    zt::log::error("zt_shell", "{}", message);
    s.code = exit_fatal;
    gtk_main_quit();
}

// Creates the configured windows, then runs the setup hook, so the hook finds the windows already
// added. The first failure stops the rest and quits the loop. Removing the source makes it run
// once.
auto first_turn(gpointer data) -> gboolean {
    auto& s = *static_cast<loop_state*>(data);
    const auto& ctx = s.app->context();
    for (const auto& wc : ctx.config.windows) {
        if (!wc.create) continue;
        auto w = gtk_main_window::create(*s.app, wc, s.byte_origin, s.drops);
        if (!w) {
            fatal(s, fmt::format("Failed to setup app: {}", w.error().message));
            return G_SOURCE_REMOVE;
        }
        s.app->add_window(std::move(*w));
    }
    if (s.hook) {
        if (auto r = s.hook(*s.app); !r) {
            fatal(s, fmt::format("Failed to setup app: error encountered during setup hook: {}", r.error().message));
            return G_SOURCE_REMOVE;
        }
    }
    // For the start-up benchmark: "loaded" has just been emitted.
    if (std::getenv("ZT_STARTUP_TRACE")) startup_trace::loaded();
    return G_SOURCE_REMOVE;
}

}  // namespace

auto run_desktop(assembly a, app_context ctx, std::vector<std::string> args) -> int {
    // The checking form reports a missing display instead of ending the process, so the caller
    // gets an exit code.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "error: running the application failed: could not open the display" << std::endl;
        return exit_fatal;
    }
    // Before any thread of ours: it may set the environment the web process inherits.
    choose_web_painting(gdk_display_get_default());
    plugin_host host;
    for (auto& p : a.core_services) host.add(std::move(p));
    for (auto& p : a.services) host.add(std::move(p));
    // The byte endpoint's address is a core command: only the application's own page in the window
    // "main" gets it, as the dispatch decides for every core command.
    auto bytes = std::make_shared<std::shared_ptr<byte_endpoint>>();
    // The files dropped from the desktop are read by the same page, through the same dispatch.
    auto drops = std::make_shared<desktop_drops>();
    host.set_core_page_ended(std::move(a.page_ended));
    // The handler is built before the endpoint can exist: the endpoint needs the app, and the app
    // takes the host that holds this handler. It therefore captures a shared slot, still empty
    // here, which is filled once the endpoint has started. Returning true means the call was
    // taken.
    host.set_core_handler([commands = std::move(a.commands), bytes, drops](core_call& call) {
#ifdef ZT_TEST_HOOKS
        if (call.name == "zt_test_snapshot") {
            const auto scale = call.payload.is_object() && call.payload.contains("scale") && call.payload["scale"].is_number()
                                   ? call.payload["scale"].get<double>()
                                   : 1.0;
            // With a path, the snapshot's pixels are kept there as a PNG, for tests that compare pictures.
            auto png_path = call.payload.is_object() && call.payload.contains("path") && call.payload["path"].is_string()
                                ? call.payload["path"].get<std::string>()
                                : std::string();
            snapshot_for_bench(scale, std::move(png_path), call.answer);
            return true;
        }
#endif
        if (call.name == desktop_drop_file_command) {
            answer_desktop_drop_file(*drops, call.payload, call.answer);
            return true;
        }
        // With no command function supplied this is false, so the call counts as not taken.
        if (call.name != byte_endpoint_command) return commands && commands(call);
        // Null tells the bootstrap script that there is no endpoint, and its file reads then use
        // the channel.
        call.answer.resolve(*bytes ? (*bytes)->address() : nlohmann::ordered_json(nullptr));
        return true;
    });
    auto app = std::make_unique<app_core>(std::move(ctx), std::move(host), app_core::options{std::move(args), nullptr});

    if (auto r = app->setup_services(); !r) {
        std::cerr << "error: running the application failed: " << r.error().message << std::endl;
        return exit_fatal;
    }
    if (auto code = app->exit_requested()) return *code;  // handed over to the running instance
    // While the window and its web view start, a worker decompresses the files the page asks for first.
    prepare_start_assets(app->context().assets);

    // Without it the page's files travel over the channel alone.
    if (auto started = byte_endpoint::start(file_service_runner(*app))) *bytes = std::move(*started);
    else zt::log::warn("zt_shell", "{}", started.error().message);
    loop_state s{app.get(), std::move(a.setup_hook), exit_ok, *bytes ? (*bytes)->origin() : std::string(), drops};
    app->on_exit = [&s](int code) {
        s.code = code;
        gtk_main_quit();
    };
    // High priority puts the window creation ahead of work queued through post_to_main, which runs
    // at default priority, even if a service queued it during setup.
    g_idle_add_full(G_PRIORITY_HIGH, first_turn, &s, nullptr);
    gtk_main();
    // The loop is over, so an exit asked for during the teardown must not call gtk_main_quit
    // again.
    app->on_exit = nullptr;
    // Stopped before the app goes, because its runner was made from the app. The slot is emptied
    // too, as the core handler still shares it.
    if (*bytes) (*bytes)->stop();
    bytes->reset();
    app.reset();
    return s.code;
}

}  // namespace zt::shell
