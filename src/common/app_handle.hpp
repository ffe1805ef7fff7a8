#pragma once
//! What core modules need of the running application: the event channel to the interface and back.
//! The shell's window implements it; tests use `recording_app` below; zt-invoke a headless one.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace zt {

using json = nlohmann::json;

/// Registry of core-side listeners; thread-safe. Handlers run on the delivering thread and must not block.
class event_bus {
public:
    using handler = std::function<void(const json& payload)>;
    /// Takes the payload's JSON text as it arrived, neither parsed nor written again.
    using text_handler = std::function<void(std::string_view payload_text)>;
    using id = std::uint64_t;

    auto listen(std::string event, handler h) -> id;
    auto listen_text(std::string event, text_handler h) -> id;
    void unlisten(id which);
    /// Calls every handler of `event` (outside the lock, so a handler may unlisten itself); text
    /// handlers get the payload's compact JSON text.
    void deliver(std::string_view event, const json& payload);
    /// The same for a payload that arrived as JSON text: value handlers get it parsed (once, and
    /// only when there are any; a text that does not parse reaches none of them).
    void deliver_text(std::string_view event, std::string_view payload_text);

private:
    struct entry {
        std::string event;
        std::shared_ptr<handler> fn;
        std::shared_ptr<text_handler> text_fn;
    };
    void targets_of(std::string_view event, std::vector<std::shared_ptr<handler>>& values,
                    std::vector<std::shared_ptr<text_handler>>& texts);
    std::mutex mutex_;
    id next_ = 1;
    std::unordered_map<id, entry> entries_;
};

/// The application handle: cheap to share (`app_ptr`), usable from any thread.
class app_handle {
public:
    virtual ~app_handle() = default;

    /// Sends `event` to the interface and to core listeners of it. Any thread. The payload keeps its
    /// members in the order written, since records are part of what the interface receives.
    virtual auto emit(std::string_view event, const nlohmann::ordered_json& payload) -> result<void> = 0;

    /// Listens for `event`, sent by the interface ("success", "error", ...) or by the core.
    auto listen(std::string event, event_bus::handler h) -> event_bus::id { return bus_.listen(std::move(event), std::move(h)); }
    /// Listens for `event` with its payload's JSON text as the interface wrote it.
    auto listen_text(std::string event, event_bus::text_handler h) -> event_bus::id {
        return bus_.listen_text(std::move(event), std::move(h));
    }
    void unlisten(event_bus::id which) { bus_.unlisten(which); }

    /// Widens the file-system service's runtime scope to `folder` (and, when `recursive`, all below it).
    /// The shell's window implements it; without one there is no scope to widen.
    virtual auto allow_fs_path(const std::string& folder, bool recursive) -> result<void> {
        return fail("the file-system scope is not available without the window", error_kind::internal);
    }

    /// Entry for events that arrive from the interface.
    void deliver_from_ui(std::string_view event, const json& payload) { bus_.deliver(event, payload); }
    /// The same for an event whose payload arrived as JSON text.
    void deliver_text_from_ui(std::string_view event, std::string_view payload_text) {
        bus_.deliver_text(event, payload_text);
    }

protected:
    event_bus bus_;
};

using app_ptr = std::shared_ptr<app_handle>;

/// An application handle without a window: emitted events are recorded (and delivered to core
/// listeners). For tests and headless tools.
class recording_app final : public app_handle {
public:
    struct emitted {
        std::string event;
        json payload;
        std::string wire;  // the payload as sent, members in order
    };
    auto emit(std::string_view event, const nlohmann::ordered_json& payload) -> result<void> override;
    /// Copies of everything emitted so far.
    [[nodiscard]] auto events() const -> std::vector<emitted>;
    auto allow_fs_path(const std::string& folder, bool recursive) -> result<void> override;
    /// Folders passed to allow_fs_path so far.
    [[nodiscard]] auto allowed_paths() const -> std::vector<std::string>;
    /// Called for every emit, after recording (e.g. zt-invoke prints it).
    std::function<void(const emitted&)> on_emit;

private:
    mutable std::mutex mutex_;
    std::vector<emitted> events_;
    std::vector<std::string> allowed_;
};

}  // namespace zt
