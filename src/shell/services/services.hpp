#pragma once
//! The desktop shell's standard services, one factory each. The assembly registers them in its fixed
//! order; "window", "path" and "app" are the shell's own core services.

#include "shell/plugin.hpp"

namespace zt::shell::services {

/// "fs": file access for the interface, inside the granted path scopes and the runtime scope.
[[nodiscard]] auto make_fs_service() -> plugin_ptr;
/// "path": base directories and path arithmetic.
[[nodiscard]] auto make_path_service() -> plugin_ptr;
/// "log": the log facade's set-up (level Info, rotated files kept) and the interface's records.
[[nodiscard]] auto make_log_service() -> plugin_ptr;
/// "os": locale and platform facts.
[[nodiscard]] auto make_os_service() -> plugin_ptr;
/// "app": the application's name, version and identifier from the package details.
[[nodiscard]] auto make_app_service() -> plugin_ptr;
/// "opener": URLs and files opened with the desktop's default programs, never through a shell.
/// `page_script` is the opener's link-click script.
[[nodiscard]] auto make_opener_service(std::string page_script) -> plugin_ptr;
/// "clipboard-manager": the clipboard's text.
[[nodiscard]] auto make_clipboard_service() -> plugin_ptr;
/// "dialog": native file choosers and message dialogs; `page_script` replaces alert and confirm.
[[nodiscard]] auto make_dialog_service(std::string page_script) -> plugin_ptr;
/// "window": the window's state, its close request (which the page may veto) and resize events.
[[nodiscard]] auto make_window_service() -> plugin_ptr;

}  // namespace zt::shell::services
