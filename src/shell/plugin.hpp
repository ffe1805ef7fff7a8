#pragma once
//! The plugin host's contract: a named service with a setup step, a command handler and an
//! optional page script. Services register with the shell in a fixed order; the shell initialises
//! them in that order during its build step, before the event loop runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "shell/application.hpp"  // every plugin reaches the application through it

namespace zt::shell {

struct call_grant;

/// Who made a call: the window and web view it came from and the page's origin
/// ("zentrove-app://localhost" for the interface).
struct caller {
    std::string window;
    std::string webview;
    std::string origin;
    std::uint64_t page = 0;  // which page the web view showed (a reload is a new one); 0: no web view
};

/// A regular file opened for a call's answer (a file read), closed when the last holder drops it.
class open_file {
public:
    open_file(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~open_file();
    open_file(const open_file&) = delete;
    auto operator=(const open_file&) -> open_file& = delete;
    [[nodiscard]] auto fd() const -> int { return fd_; }
    /// The file's size when it was opened: the bytes the answer carries.
    [[nodiscard]] auto size() const -> std::uint64_t { return size_; }

private:
    int fd_;
    std::uint64_t size_;
};

/// The one answer of a call. Cheap to copy; every copy shares the one answer. May be called from any
/// thread; the first `resolve`/`reject` wins and later ones are ignored. When every copy is dropped
/// without an answer, the call is rejected with "the command ended without an answer", so a page
/// promise never hangs.
class reply {
public:
    /// Where the answer goes: ok with a JSON value, or not ok with the error string as a JSON string.
    /// Ordered, so records keep their members in declared order on the wire (a `nlohmann::json`
    /// converts implicitly).
    using sink = std::function<void(bool ok, nlohmann::ordered_json value)>;

    /// Where an answer that is an open file goes, for a peer that sends its bytes on as it reads them.
    using file_sink = std::function<void(std::shared_ptr<open_file> file)>;

    explicit reply(sink to);
    reply(sink to, file_sink files);
    /// Answers the call with `value` (null for a command without a value).
    void resolve(nlohmann::ordered_json value = nullptr) const;
    /// Fails the call; the interface shows `message` unchanged.
    void reject(std::string message) const;
    /// Answers from a result: its value, or its error's message.
    template <typename T>
    void settle(const result<T>& r) const {
        if (!r) return reject(r.error().message);
        if constexpr (std::is_void_v<T>) resolve(nullptr);
        else resolve(nlohmann::ordered_json(*r));
    }
    /// As above, moving the value out (file contents are not copied on their way to the page).
    template <typename T>
    void settle(result<T>&& r) const {
        if (!r) return reject(r.error().message);
        if constexpr (std::is_void_v<T>) resolve(nullptr);
        else resolve(nlohmann::ordered_json(std::move(*r)));
    }
    /// Whether the answer may be an open file (`resolve_file`) instead of the file's bytes.
    [[nodiscard]] auto takes_files() const -> bool;
    /// Answers with an open file; only for a reply that `takes_files`.
    void resolve_file(std::shared_ptr<open_file> file) const;
    /// Whether the call was answered already.
    [[nodiscard]] auto answered() const -> bool;

private:
    struct state;
    std::shared_ptr<state> state_;
};

/// The JSON text of an answer for peers that speak JSON only: a byte answer (a JSON binary value, as
/// "plugin:fs|read_file" gives) becomes a list of numbers 0–255; invalid UTF-8 is replaced.
[[nodiscard]] auto answer_text(const nlohmann::ordered_json& value) -> std::string;

/// The bytes of a call's argument while they still arrive (a byte call's body), for a service that
/// writes them out as they come instead of holding them whole. Read once, by one thread at a time.
class byte_source {
public:
    virtual ~byte_source() = default;
    /// Fills up to `room` bytes of `into`: the count, 0 at the end, or an error when the bytes
    /// stopped short of it.
    virtual auto read(std::uint8_t* into, std::size_t room) -> result<std::size_t> = 0;
};

/// A byte call's argument `argument`, given as its source instead of in the call's arguments.
struct streamed_bytes {
    std::string argument;
    std::shared_ptr<byte_source> source;
};

/// One plugin command call, after the access rule granted it.
struct plugin_call {
    std::string command;               // "<command>" of "plugin:<service>|<command>"
    // The call's arguments, normally an object. A service may move a large value (file bytes) out
    // of it while handling the call instead of copying it; nothing reads the arguments afterwards.
    mutable nlohmann::json args;
    caller from;
    const call_grant& grant;   // the granted scopes of this command; valid during `handle` only
                                       // (copy what an asynchronous task needs)
    application& app;
    // A byte argument still arriving, for a command that `streams` it; else empty.
    streamed_bytes streamed = {};
};

/// A service of the desktop shell, registered under its name ("fs", "dialog", "zentrove", …).
class plugin {
public:
    virtual ~plugin() = default;

    /// The name the service registers under; the "<service>" of its commands and its manifest key.
    [[nodiscard]] virtual auto name() const -> std::string = 0;

    /// Runs once during the build step, on the main thread, in registration order. An error stops the
    /// build (exit code 101). A step may ask the application to end (`application::exit`), as the
    /// single-instance service does after handing over to the running instance.
    virtual auto setup(application& app) -> result<void> { return {}; }

    /// Handles "plugin:<name>|<command>". Runs on the main thread and must not block: long work goes
    /// to zt::runtime and answers from there. `answer` must be called exactly once, from any thread.
    /// The default knows no command.
    virtual void handle(const plugin_call& call, reply answer);

    /// Whether `command` takes a byte call's bytes as they arrive (plugin_call::streamed) instead of
    /// whole in its arguments. Any thread; the answer never changes.
    [[nodiscard]] virtual auto streams(std::string_view command) const -> bool { return false; }

    /// The page `from` names (its window, web view and page) is gone: reloaded, navigated away or
    /// closed. Whatever the service kept for that page alone can go. Main thread.
    virtual void page_ended(const caller& from) {}

    /// A script run in the main frame of every page the window loads, at document start (not in
    /// embedded frames). Empty for none.
    [[nodiscard]] virtual auto page_script() const -> std::string { return {}; }
};

using plugin_ptr = std::unique_ptr<plugin>;

/// "Command {} not found" for `command`, the answer to a name no command has.
[[nodiscard]] auto command_not_found(std::string_view command) -> std::string;

}  // namespace zt::shell
