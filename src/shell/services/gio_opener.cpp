// GIO side of the opener: the default program of a URI.
#include <gio/gio.h>

#include <fmt/format.h>

#include "shell/services/desktop_open.hpp"

namespace zt::shell::services {

// GIO fills err only on failure. Its message is copied into a std::string before g_error_free,
// since the text belongs to the error.
auto launch_default_for_uri(const std::string& uri) -> result<void> {
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
        std::string why = err ? err->message : "no program handles it";
        if (err) g_error_free(err);
        return fail(why, error_kind::io);
    }
    return {};
}

auto file_uri(const std::string& absolute_path) -> result<std::string> {
    GError* err = nullptr;
    gchar* uri = g_filename_to_uri(absolute_path.c_str(), nullptr, &err);
    if (!uri) {
        std::string why = err ? err->message : "not an absolute path";
        if (err) g_error_free(err);
        return fail(why, error_kind::invalid_argument);
    }
    // The string GLib returns is the caller's to free, hence the copy.
    std::string out(uri);
    g_free(uri);
    return out;
}

}  // namespace zt::shell::services
