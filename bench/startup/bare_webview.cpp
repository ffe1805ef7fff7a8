// zt-bare-webview DIST_DIR: the baseline of the start-up benchmark. A plain GTK window with a
// WebKitGTK view that loads the built interface's index.html from the folder through a custom
// scheme, and prints the same start-up trace lines as the program (first paint, resident memory).

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/wkg_startup_trace.hpp"

namespace {

std::string dist;

auto mime(const std::string& p) -> const char* {
    auto ends = [&](const char* e) { return p.size() >= std::strlen(e) && p.compare(p.size() - std::strlen(e), std::string::npos, e) == 0; };
    if (ends(".html")) return "text/html";
    if (ends(".js")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".png")) return "image/png";
    if (ends(".woff2")) return "font/woff2";
    return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* req, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(req);
    if (path.empty() || path == "/") path = "/index.html";
    std::ifstream in(dist + path, std::ios::binary);
    if (!in) {
        in.open(dist + "/index.html", std::ios::binary);
        path = "/index.html";
    }
    std::stringstream s;
    s << in.rdbuf();
    std::string body = s.str();
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(req, stream, static_cast<gint64>(body.size()), mime(path));
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zt-bare-webview DIST_DIR PROFILE_DIR\n");
        return 2;
    }
    dist = argv[1];
    gtk_init(nullptr, nullptr);
    WebKitWebsiteDataManager* mgr = webkit_website_data_manager_new("base-data-directory", argv[2], "base-cache-directory", argv[2], nullptr);
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(mgr);
    webkit_web_context_register_uri_scheme(ctx, "bare", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx), "bare");
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 1024, 768);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
    zt::shell::startup_trace::follow(WEBKIT_WEB_VIEW(view));
    gtk_container_add(GTK_CONTAINER(win), view);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
    gtk_widget_show_all(win);
    // The window is shown on its page: what the program's "loaded" follows (its window is made on
    // its page, then the setup hook announces the start).
    zt::shell::startup_trace::loaded();
    gtk_main();
    return 0;
}
