/*
 * Feeds hand-made requests to read_channel_call and checks the call it returns: status 0 with a
 * name and arguments, or an HTTP-like status with a message. JSON calls carry everything in the
 * body, while byte calls put an escaped JSON head in the query and raw bytes in the body. Those
 * bytes end up whole in the arguments, or unread in a byte_source when the given predicate accepts
 * the command. BrokenStream stands in for a connection that fails midway, and parse_event is held
 * to the same results as the "/emit" channel.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "shell/channel_call.hpp"

using namespace zt;
using nlohmann::json;

extern "C" {
// A body that gives its first bytes, then fails: a connection cut while the page's bytes arrive.
struct BrokenStream {
    // GObject casts between a type and its parent, so the parent structure must be the first
    // member; the same holds for the class structure below.
    GInputStream parent;
    int reads;
};
struct BrokenStreamClass {
    GInputStreamClass parent_class;
};
// Defines broken_stream_get_type and declares the two init functions, which must therefore keep
// the names broken_stream_class_init and broken_stream_init.
G_DEFINE_TYPE(BrokenStream, broken_stream, G_TYPE_INPUT_STREAM)
static gssize broken_read(GInputStream* s, void* buf, gsize count, GCancellable*, GError** error) {
    // The first call fills the whole buffer and succeeds; each later call sets the error and
    // returns -1. A reader thus holds plausible bytes by the time it learns of the failure.
    if (reinterpret_cast<BrokenStream*>(s)->reads++ == 0) {
        std::memset(buf, 7, count);
        return static_cast<gssize>(count);
    }
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "cut");
    return -1;
}
// Only read_fn is replaced; the rest of the class keeps what GInputStream provides.
static void broken_stream_class_init(BrokenStreamClass* k) { G_INPUT_STREAM_CLASS(k)->read_fn = broken_read; }
static void broken_stream_init(BrokenStream* s) { s->reads = 0; }
}

namespace {

/// A memory stream of `text`, released by the caller.
auto stream_of(const std::string& text) -> GInputStream* {
    // The stream gets its own copy and frees it with g_free, so it does not depend on `text`
    // staying alive.
    return g_memory_input_stream_new_from_data(g_memdup2(text.data(), text.size()), static_cast<gssize>(text.size()), g_free);
}

// Reads a call with no streaming predicate, so bytes are gathered into the arguments. The stream
// is released before the call is returned, which therefore must not depend on it.
auto read_call(std::string_view path, std::string_view query, const std::string& body) -> shell::channel_call {
    GInputStream* s = stream_of(body);
    auto call = shell::read_channel_call(path, query, s);
    g_object_unref(s);
    return call;
}

// The head of a byte call travels in the query, where quotes, braces and the bar of a command name
// have to be percent-escaped. GLib allocates the result, so it is copied and freed here.
auto escaped(const std::string& text) -> std::string {
    char* e = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string out(e);
    g_free(e);
    return out;
}

TEST(ChannelCall, ReadsCommandsAndEvents) {
    auto call = read_call("/invoke", "", R"({"command":"plugin:fs|exists","args":{"path":"a"}})");
    EXPECT_EQ(call.status, 0);
    EXPECT_EQ(call.name, "plugin:fs|exists");
    EXPECT_EQ(call.args, json({{"path", "a"}}));
    // A call without arguments gets an empty object; an event without payload gets null.
    EXPECT_EQ(read_call("/invoke", "", R"({"command":"get_storage_path"})").args, json::object());
    auto ev = read_call("/emit", "", R"({"event":"success","payload":{"requestId":"r1"}})");
    EXPECT_EQ(ev.status, 0);
    EXPECT_EQ(ev.name, "success");
    EXPECT_EQ(ev.args, json({{"requestId", "r1"}}));
    EXPECT_TRUE(read_call("/emit", "", R"({"event":"x"})").args.is_null());
}

TEST(ChannelCall, ByteCallTakesItsBodyAsTheNamedArgument) {
    // Bigger than one read and than its announced size, so the body is read to its end whatever the hint.
    std::string bytes(200000, '\0');
    // 31 is odd, so the values run through all 256 bytes before repeating (7, 38, 69, ...). Zero
    // and bytes that are not valid UTF-8 are among them, so treating the body as text would show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 255);
    // The announced size is right, too small, then zero; the result must be the same 200000 bytes
    // each time.
    for (const std::size_t announced : {bytes.size(), std::size_t{10}, std::size_t{0}}) {
        const json head = {{"command", "plugin:fs|write_file"}, {"args", {{"path", "b.bin"}}}, {"bytes", "data"},
                           {"size", announced}};
        auto call = read_call("/invoke-bytes", escaped(head.dump()), bytes);
        ASSERT_EQ(call.status, 0) << call.message;
        EXPECT_EQ(call.name, "plugin:fs|write_file");
        EXPECT_EQ(call.args["path"], "b.bin");
        ASSERT_TRUE(call.args["data"].is_binary());
        const auto& got = call.args["data"].get_binary();
        ASSERT_EQ(got.size(), bytes.size()) << announced;
        EXPECT_EQ(std::memcmp(got.data(), bytes.data(), bytes.size()), 0) << announced;
    }
    // An empty body is an empty file, not a refusal.
    const json head = {{"command", "plugin:fs|write_file"}, {"args", json::object()}, {"bytes", "data"}, {"size", 0}};
    // A null stream stands for a request without a body and must still give a binary value, of
    // size zero.
    auto empty = shell::read_channel_call("/invoke-bytes", escaped(head.dump()), nullptr);
    ASSERT_EQ(empty.status, 0);
    EXPECT_TRUE(empty.args["data"].get_binary().empty());
}

TEST(ChannelCall, RefusesMalformedCalls) {
    // A well-formed head except that "bytes", the name of the argument to fill, is left out.
    const std::string bytes_head = escaped(R"({"command":"c","args":{},"size":3})");
    // Each row breaks one rule and expects its own wording. Arguments given as an array are
    // refused for byte calls, since the bytes must be stored there under a name.
    const struct {
        std::string_view path;
        std::string query, body;
        int status;
        std::string message;
    } cases[] = {
        {"/invoke", "", "not json", 400, "the command channel takes a JSON object"},
        {"/invoke", "", "[1,2]", 400, "the command channel takes a JSON object"},
        {"/invoke", "", R"({"args":{}})", 400, "the call names no command"},
        {"/invoke", "", R"({"command":7})", 400, "the call names no command"},
        {"/emit", "", R"({"payload":1})", 400, "the event has no name"},
        {"/invoke-bytes", "", "abc", 400, "the byte call has no head"},
        {"/invoke-bytes", bytes_head, "abc", 400, "the byte call names no argument for its bytes"},
        {"/invoke-bytes", escaped(R"({"command":"c","args":[],"bytes":"data"})"), "abc", 400,
         "the byte call names no argument for its bytes"},
        {"/other", "", "{}", 404, "no such channel: /other"},
    };
    for (const auto& c : cases) {
        auto call = read_call(c.path, c.query, c.body);
        EXPECT_EQ(call.status, c.status) << c.path << " " << c.body;
        EXPECT_EQ(call.message, c.message) << c.path << " " << c.body;
    }
}

TEST(ChannelCall, AnEventMessageIsReadAsTheEventChannelReadsIt) {
    // The text of an event sent as a script message: the same event, or the same refusal, as "/emit".
    const struct {
        std::string text;
        int status;
        std::string name;
        json payload;
        std::string message;
    } cases[] = {
        {R"({"event":"success","payload":{"requestId":"r1","payload":"OK"}})", 0, "success",
         json({{"requestId", "r1"}, {"payload", "OK"}}), ""},
        {R"({"event":"x"})", 0, "x", json(), ""},
        {R"({"event":"é","payload":[1,"ü"]})", 0, "é", json::array({1, "ü"}), ""},
        {"", 400, "", json(), "the command channel takes a JSON object"},
        {R"({"event":"x")", 400, "", json(), "the command channel takes a JSON object"},
        {"[]", 400, "", json(), "the command channel takes a JSON object"},
        {R"({"event":3})", 400, "", json(), "the event has no name"},
        {R"({"payload":1})", 400, "", json(), "the event has no name"},
    };
    for (const auto& c : cases) {
        auto call = shell::parse_event(c.text);
        EXPECT_EQ(call.status, c.status) << c.text;
        EXPECT_EQ(call.message, c.message) << c.text;
        EXPECT_EQ(call.name, c.name) << c.text;
        EXPECT_EQ(call.args, c.payload) << c.text;
        // The same text goes through the channel as well; status and message must agree, so a page
        // sees one behaviour whichever way it sends the event.
        const auto read = read_call("/emit", "", c.text);
        EXPECT_EQ(read.status, call.status) << c.text;
        EXPECT_EQ(read.message, call.message) << c.text;
    }
}

TEST(ChannelCall, ABodyCutShortIsRefusedNotTakenForTheWhole) {
    // Before, a failed read ended the body quietly and the first bytes were written as the file.
    const json head = {{"command", "plugin:fs|write_file"}, {"args", {{"path", "b.bin"}}}, {"bytes", "data"},
                       {"size", 1 << 20}};
    // Both routes read the body through the same failing stream. On "/invoke" the bytes that did
    // arrive are not JSON either, so the expected message shows that the failed read is reported
    // before any parsing.
    for (const std::string path : {"/invoke-bytes", "/invoke"}) {
        GInputStream* s = G_INPUT_STREAM(g_object_new(broken_stream_get_type(), nullptr));
        auto call = shell::read_channel_call(path, escaped(head.dump()), s);
        g_object_unref(s);
        EXPECT_EQ(call.status, 400) << path;
        EXPECT_EQ(call.message, "the call's body could not be read") << path;
    }
}

}  // namespace

namespace {

/// Everything a source gives, to its end or its error.
auto drain(zt::shell::byte_source& source) -> zt::result<std::string> {
    // Zero bytes means the end. On an error the text gathered so far is dropped, so a caller
    // cannot mistake a part for the whole.
    std::string out;
    // Much smaller than the 200000 bytes tested below, which need at least 49 reads (48 * 4096 =
    // 196608), so the source must keep its place between reads.
    std::uint8_t buf[4096];
    for (;;) {
        auto n = source.read(buf, sizeof buf);
        if (!n) return zt::fail(n.error());
        if (*n == 0) return out;
        out.append(reinterpret_cast<const char*>(buf), *n);
    }
}

TEST(ChannelCall, AStreamingCommandsBodyIsLeftUnreadAsItsSource) {
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 13 + 5) & 255);
    const json head = {{"command", "plugin:fs|write_file"}, {"args", {{"path", "b.bin"}}}, {"bytes", "data"},
                       {"size", bytes.size()}};
    // Records every question put to the predicate, so the test can check both which commands were
    // asked about and how often.
    std::vector<std::string> asked;
    const shell::streams_bytes streams = [&](std::string_view command) {
        asked.emplace_back(command);
        return command == "plugin:fs|write_file";
    };
    GInputStream* s = stream_of(bytes);
    auto call = shell::read_channel_call("/invoke-bytes", escaped(head.dump()), s, streams);
    g_object_unref(s);  // the source holds its own reference
    ASSERT_EQ(call.status, 0) << call.message;
    EXPECT_EQ(asked, std::vector<std::string>{"plugin:fs|write_file"});
    EXPECT_EQ(call.args, json({{"path", "b.bin"}})) << "the bytes are not in the arguments";
    // The argument's name travels beside the source, because the arguments themselves no longer
    // show where the bytes belong.
    EXPECT_EQ(call.streamed.argument, "data");
    ASSERT_TRUE(call.streamed.source);
    auto got = drain(*call.streamed.source);
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got == bytes);

    // A command that does not stream still gets its bytes whole; so do plain calls, never asked about.
    const json other = {{"command", "plugin:zentrove|save_image"}, {"args", json::object()}, {"bytes", "data"}, {"size", 3}};
    auto whole = read_call("/invoke-bytes", escaped(other.dump()), "abc");
    ASSERT_EQ(whole.status, 0);
    EXPECT_FALSE(whole.streamed.source);
    // Emptied so that the check below sees only the two calls that follow with the predicate. The
    // byte call is asked about once, and "/invoke" not at all, although it names a command the
    // predicate would accept.
    asked.clear();
    s = stream_of("abc");
    whole = shell::read_channel_call("/invoke-bytes", escaped(other.dump()), s, streams);
    g_object_unref(s);
    EXPECT_FALSE(whole.streamed.source);
    EXPECT_EQ(whole.args["data"].get_binary().size(), 3u);
    s = stream_of(R"({"command":"plugin:fs|write_file","args":{}})");
    EXPECT_FALSE(shell::read_channel_call("/invoke", "", s, streams).streamed.source);
    g_object_unref(s);
    EXPECT_EQ(asked, std::vector<std::string>{"plugin:zentrove|save_image"});

    // No body: an empty source.
    auto empty = shell::read_channel_call("/invoke-bytes", escaped(head.dump()), nullptr, streams);
    // The source must exist even without a body, so a streaming command can read it the same way
    // and find its end at once.
    ASSERT_TRUE(empty.streamed.source);
    EXPECT_EQ(drain(*empty.streamed.source).value(), "");
}

TEST(ChannelCall, AStreamedBodyCutShortFailsItsReaderWithTheChannelsWords) {
    GInputStream* s = G_INPUT_STREAM(g_object_new(broken_stream_get_type(), nullptr));
    auto source = shell::stream_source(s);
    // Released before the first read: stream_source has to hold a reference of its own, or drain
    // would use a freed stream.
    g_object_unref(s);
    auto got = drain(*source);
    // The first read succeeds and the second fails, so drain returns the error. The text is the
    // channel's own and not the "cut" set by the stream.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "the call's body could not be read");
}

}  // namespace
