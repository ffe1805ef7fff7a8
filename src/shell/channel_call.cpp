/*
 * Turns a request on one of three channel paths, or the text of an event, into a name with JSON
 * arguments, or into a refusal that carries an HTTP status. `read_channel_call` takes the head
 * from the query for a byte call and from the body otherwise, then passes events to `event_from`
 * and fills in commands itself. The body of a byte call either lands in the arguments through
 * `read_stream` or stays unread behind a `gio_source`. Broken JSON ends as a refusal and not as an
 * exception, so a caller looks at `status` first.
 */
#include "shell/channel_call.hpp"

#include <algorithm>

#include "common/json_members.hpp"

namespace zt::shell {

namespace {

constexpr auto unread_body = "the call's body could not be read";

class gio_source final : public byte_source {
public:
    explicit gio_source(GInputStream* body) : body_(body ? G_INPUT_STREAM(g_object_ref(body)) : nullptr) {}
    ~gio_source() override {
        if (body_) g_object_unref(body_);
    }
    // A copy would hold the stream without a reference of its own, and its destructor would
    // release one too many.
    gio_source(const gio_source&) = delete;
    auto operator=(const gio_source&) -> gio_source& = delete;

    auto read(std::uint8_t* into, std::size_t room) -> result<std::size_t> override {
        // Without a body the source is at its end at once: 0 is also what GIO's read gives at the
        // end of a stream.
        if (!body_) return 0;
        GError* error = nullptr;
        const gssize n = g_input_stream_read(body_, into, room, nullptr, &error);
        if (n < 0) {
            if (error) g_error_free(error);
            return fail(unread_body, error_kind::io);
        }
        return static_cast<std::size_t>(n);
    }

private:
    GInputStream* body_;
};

auto refuse(int status, std::string message) -> channel_call {
    channel_call c;
    c.status = status;
    c.message = std::move(message);
    return c;
}

// Takes the head by value so that the payload can be moved out of it. The first check also covers
// `parse_event`, which passes on whatever the parser gave, a discarded value for broken JSON
// included.
auto event_from(nlohmann::json head) -> channel_call {
    if (head.is_discarded() || !head.is_object()) return refuse(400, "the command channel takes a JSON object");
    channel_call call;
    auto ev = head.find("event");
    if (ev == head.end() || !ev->is_string()) return refuse(400, "the event has no name");
    call.name = ev->get<std::string>();
    if (auto p = head.find("payload"); p != head.end()) call.args = std::move(*p);
    return call;
}

}  // namespace

auto parse_event(std::string_view text) -> channel_call {
    return event_from(nlohmann::json::parse(text.begin(), text.end(), nullptr, false));
}

auto read_event_text(std::string_view text) -> event_text {
    event_text out;
    const auto members = object_members(text);
    if (!members) {
        out.status = 400;
        out.message = "the command channel takes a JSON object";
        return out;
    }
    const auto name_text = member_text(*members, "event");
    // Parsing the member's text strips its quotes and decodes its escapes. A missing member
    // becomes a null value and so meets the same refusal as a name that is a number.
    auto name = name_text ? nlohmann::json::parse(name_text->begin(), name_text->end(), nullptr, false) : nlohmann::json();
    if (!name.is_string()) {
        out.status = 400;
        out.message = "the event has no name";
        return out;
    }
    out.name = name.get<std::string>();
    // The payload is neither parsed nor copied, so the caller's text must outlive the result.
    out.payload = member_text(*members, "payload").value_or("null");
    return out;
}

auto read_stream(GInputStream* body, std::size_t size_hint, std::vector<std::uint8_t>& out) -> bool {
    if (!body) return true;
    // Only capacity: untouched pages of an overstated hint cost nothing.
    constexpr std::size_t max_hint = std::size_t{1} << 31;
    out.reserve(out.size() + std::min(size_hint, max_hint));
    constexpr std::size_t step = std::size_t{4} << 20;
    constexpr std::size_t chunk = 65536;
    char spill[chunk];
    for (;;) {
        // Into the reserved room while there is some, in large steps (the engine's body stream pays
        // for every read; an overstated hint still leaves most pages untouched); past it through a
        // small block, so a body of exactly the announced size never makes the buffer grow (and
        // copy) just to see its end.
        const std::size_t have = out.size();
        // With 10 MiB reserved and a 10 MiB body, full reads take 4, 4 and 2 MiB; then the room is
        // 0 and the spill block meets the end.
        const std::size_t room = std::min(out.capacity() - have, step);
        gssize n = 0;
        GError* error = nullptr;
        if (room > 0) {
            out.resize(have + room);
            n = g_input_stream_read(body, out.data() + have, room, nullptr, &error);
            // Cuts off the part the read did not fill, on failure all of it, so `out` holds only
            // bytes that arrived.
            out.resize(have + static_cast<std::size_t>(std::max<gssize>(n, 0)));
        } else {
            n = g_input_stream_read(body, spill, chunk, nullptr, &error);
            if (n > 0) out.insert(out.end(), spill, spill + n);
        }
        if (n < 0) {
            if (error) g_error_free(error);
            return false;
        }
        if (n == 0) return true;
    }
}

auto stream_source(GInputStream* body) -> std::shared_ptr<byte_source> { return std::make_shared<gio_source>(body); }

auto read_channel_call(std::string_view path, std::string_view query, GInputStream* body, const streams_bytes& streams)
    -> channel_call {
    const bool with_bytes = path == "/invoke-bytes";
    if (!with_bytes && path != "/invoke" && path != "/emit") return refuse(404, "no such channel: " + std::string(path));

    nlohmann::json head;
    if (with_bytes) {
        // The query is a view that need not end in a null byte, hence the explicit end. GLib
        // answers null for a malformed escape or an encoded null byte, which the next check
        // refuses together with an empty head.
        char* text = query.empty() ? nullptr : g_uri_unescape_segment(query.data(), query.data() + query.size(), nullptr);
        if (!text || !*text) {
            g_free(text);
            return refuse(400, "the byte call has no head");
        }
        head = nlohmann::json::parse(text, nullptr, false);
        g_free(text);
    } else {
        std::vector<std::uint8_t> text;
        if (!read_stream(body, 0, text)) return refuse(400, unread_body);
        head = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    }
    if (head.is_discarded() || !head.is_object()) return refuse(400, "the command channel takes a JSON object");

    if (path == "/emit") return event_from(std::move(head));
    channel_call call;
    auto cmd = head.find("command");
    if (cmd == head.end() || !cmd->is_string()) return refuse(400, "the call names no command");
    call.name = cmd->get<std::string>();
    // Missing arguments become an empty object, so a byte call without `args` still has a place
    // for its bytes. An explicit null stays null, which a byte call refuses below.
    if (auto a = head.find("args"); a != head.end()) call.args = std::move(*a);
    else call.args = nlohmann::json::object();
    if (with_bytes) {
        auto key = head.find("bytes");
        if (key == head.end() || !key->is_string() || !call.args.is_object())
            return refuse(400, "the byte call names no argument for its bytes");
        if (streams && streams(call.name)) {
            // Its service writes the bytes out as they arrive: none are held here.
            call.streamed = {key->get<std::string>(), stream_source(body)};
            return call;
        }
        const auto size = head.find("size");
        // The size is only a hint: a missing, negative or fractional one counts as 0, and the
        // buffer then grows as the body arrives.
        const std::size_t hint = size != head.end() && size->is_number_unsigned() ? size->get<std::size_t>() : 0;
        // The body's one buffer becomes the argument: no copy of the bytes on this side.
        std::vector<std::uint8_t> bytes;
        if (!read_stream(body, hint, bytes)) return refuse(400, unread_body);
        call.args[key->get<std::string>()] = nlohmann::json::binary(std::move(bytes));
    }
    return call;
}

}  // namespace zt::shell
