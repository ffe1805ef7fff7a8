// Showing a folder in the desktop's file browser through GIO's default handler for its URI.
// No shell is involved, so no character of the path can change what runs.

#include <memory>
#include <system_error>

#include <fmt/format.h>
#include <gio/gio.h>

#include "common/utf8.hpp"
#include "storage/storage.hpp"

namespace zt::storage {
namespace fs = std::filesystem;

auto open_folder(const std::string& path) -> zt::result<void> {
    const std::string trimmed(utf8::trim_white_space(path));
    std::error_code ec;
    // A NUL byte would cut the name short and name another folder.
    if (trimmed.empty() || trimmed.find('\0') != std::string::npos || !fs::is_directory(trimmed, ec))
        return fail("Folder does not exist", error_kind::not_found);

    fs::path absolute = fs::absolute(trimmed, ec);
    if (ec) return fail(fmt::format("Failed to open folder: {}", ec.message()), error_kind::io);

    GError* error = nullptr;
    std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(absolute.c_str(), nullptr, &error), &g_free);
    if (!uri) {
        std::string message = error ? error->message : "invalid file name";
        g_clear_error(&error);
        return fail(fmt::format("Failed to open folder: {}", message), error_kind::io);
    }
    // The handler is spawned detached; nothing waits for it or reports what it does later.
    if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) {
        std::string message = error ? error->message : "no application can open folders";
        g_clear_error(&error);
        return fail(fmt::format("Failed to open folder: {}", message), error_kind::io);
    }
    return {};
}

}  // namespace zt::storage
