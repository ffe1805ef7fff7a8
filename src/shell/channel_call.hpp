#pragma once
//! A call of the page's command channel as it arrives: its head (JSON in the body, or in the address
//! of a byte call) and the bytes of a byte call. Reading and parsing block, so they run off the main
//! thread; nothing here touches the toolkit.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include "shell/plugin.hpp"

namespace zt::shell {

/// A call read from the channel: a command with its arguments ("/invoke", "/invoke-bytes"), an
/// event with its payload ("/emit"), or a refusal with its HTTP status and message.
struct channel_call {
    int status = 0;       // 0 when the call was read; else the refusal's status
    std::string message;  // the refusal's message
    std::string name;     // the command or event
    nlohmann::json args;  // the command's arguments or the event's payload
    streamed_bytes streamed;  // a byte call's body still unread, for a command that streams it
};

/// Whether a command takes a byte call's bytes as they arrive (plugin_host::streams).
using streams_bytes = std::function<bool(std::string_view command)>;

/// The bytes of `body` as a byte source, read as they arrive; a failed read is "the call's body
/// could not be read". Holds its own reference of `body`, which may be null (no bytes).
[[nodiscard]] auto stream_source(GInputStream* body) -> std::shared_ptr<byte_source>;

/// Reads `body` to its end. `size_hint` (the byte count the page announced) reserves the room at
/// once, so a file's bytes are not copied while the buffer grows. False when the stream failed: a
/// body cut short must never pass for the whole.
auto read_stream(GInputStream* body, std::size_t size_hint, std::vector<std::uint8_t>& out) -> bool;

/// Reads and parses one call of channel `path`. `query` is the raw text after the "?" of the
/// address (a byte call's percent-encoded head); `body` may be null (no body). The body of a byte
/// call whose command `streams` is left unread, as the call's `streamed` source.
auto read_channel_call(std::string_view path, std::string_view query, GInputStream* body,
                       const streams_bytes& streams = {}) -> channel_call;

/// Parses an event sent to the core, {"event", "payload"}, as "/emit" takes it; a missing payload
/// is null.
auto parse_event(std::string_view text) -> channel_call;

/// An event read from its JSON text without reading its payload: the name and the payload's own
/// text ("null" when it has none), or a refusal with the status and message of `parse_event`.
struct event_text {
    int status = 0;
    std::string message;
    std::string name;
    std::string_view payload;  // a view of the text read
};

/// Reads the text of an event that arrives as a script message, {"event", "payload"}.
auto read_event_text(std::string_view text) -> event_text;

}  // namespace zt::shell
