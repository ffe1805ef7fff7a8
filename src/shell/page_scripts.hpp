#pragma once
//! Scripts the shell runs in the window's main frame at document start.

#include <cstddef>
#include <string>
#include <string_view>

namespace zt::shell {

/// Scheme and host of the command channel: the page posts to "ipc://localhost/invoke" and
/// "ipc://localhost/emit"; the engine adds the page's Origin to each request.
inline constexpr const char* ipc_scheme = "ipc";

/// The script message handler that takes the page's events: each message is the launch's key
/// followed by the event's JSON text {"event", "payload"}, or by "+" and the last part of a longer
/// event's text, whose earlier parts came to `emit_part_handler`.
inline constexpr const char* emit_handler = "zentroveEmit";

/// The handler, without a reply, that takes the parts of a long event but its last: each message
/// is the launch's key followed by the next part of the event's text.
inline constexpr const char* emit_part_handler = "zentroveEmitPart";

/// The longest event text sent as one message, and the length of a part of a longer one, in
/// characters (half of it for a text with characters beyond Latin-1): each part's message stays
/// small enough for the engine to send it inline.
inline constexpr std::size_t emit_part_chars = 3000;

/// The largest part of a file the page sends in one request: a larger "plugin:fs|write_file" goes
/// as parts of this size into one pending write (its `more`, `handle` and `part` arguments).
inline constexpr std::size_t write_part_bytes = std::size_t{2} << 20;

/// The channel object `window.__ZENTROVE_IPC__` with invoke(command, args), emit(event, payload),
/// listen(event, handler) -> unlisten, and dispatch(event, payload), through which the core
/// delivers its events. With an `emit_key`, events go to `emit_handler` prefixed with it; without
/// one (or without the handler) they take "ipc://localhost/emit".
/// A "plugin:fs|read_file" that names no part of its own asks for the file in parts (`parts`): a
/// small file answers whole, a larger one its handle and size, and the page joins its parts
/// (`handle`, `part`) into one buffer of that size.
[[nodiscard]] auto ipc_bootstrap_script(std::string_view emit_key = {}) -> std::string;

/// "dialog": `alert` shows its message through "plugin:dialog|message" (not awaited); `confirm`
/// answers a promise of "plugin:dialog|confirm".
[[nodiscard]] auto dialog_page_script() -> std::string;

/// "opener": a primary-button click on a link to another origin with target "_blank" (or with Ctrl
/// or Shift held), no Meta or Alt, not already handled, whose scheme is http:, https:, mailto: or
/// tel:, goes to "plugin:opener|open_url" instead of the window.
[[nodiscard]] auto opener_page_script() -> std::string;

/// Files dragged from the desktop (`desktop_drops`): while the shell has told the page, through
/// `desktop_drag_script`, which files a drag over it carries, each drag event that the web view
/// delivers without them reaches the page's listeners instead as a copy whose data carries them
/// ("Files" among its types; empty files of the right names and types until the drop). On the drop
/// the files' bytes come from `desktop_drop_file_command`, then the page gets the drop with them.
[[nodiscard]] auto desktop_drop_page_script() -> std::string;

/// The JavaScript that tells the drop script of the page what the drag over it carries: the
/// shell's {"serial", "files"} record, or null when it carries no local file (any more).
[[nodiscard]] auto desktop_drag_script(const std::string& drag_json) -> std::string;

/// The JavaScript that hands one event to the page's listeners.
[[nodiscard]] auto event_dispatch_script(const std::string& event, const std::string& payload_json) -> std::string;

}  // namespace zt::shell
