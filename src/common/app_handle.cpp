/*
 * Routes named events to registered listeners, and supplies an application handle that records
 * what is emitted. Listeners take either a parsed value or JSON text, and a delivery converts the
 * payload only if a listener needs the other form. Matching handlers are collected under the bus's
 * lock and called after it is released. The recording handle guards its own lists with a separate
 * mutex.
 */
#include "common/app_handle.hpp"

namespace zt {

namespace {

auto compact_text(const json& payload) -> std::string {
    // Replaces invalid UTF-8 with a substitute character; the default error handler would throw in
    // the middle of a delivery.
    return payload.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

auto event_bus::listen(std::string event, handler h) -> id {
    std::lock_guard lock(mutex_);
    id which = next_++;
    // Exactly one of the two handler pointers is set in an entry, and `targets_of` relies on that
    // to tell the kinds apart.
    entries_.emplace(which, entry{std::move(event), std::make_shared<handler>(std::move(h)), nullptr});
    return which;
}

auto event_bus::listen_text(std::string event, text_handler h) -> id {
    std::lock_guard lock(mutex_);
    id which = next_++;
    entries_.emplace(which, entry{std::move(event), nullptr, std::make_shared<text_handler>(std::move(h))});
    return which;
}

// Copies shared pointers, so a handler removed during a delivery stays alive and may still be
// called once more. The map is unordered, so handlers do not run in order of registration.
void event_bus::targets_of(std::string_view event, std::vector<std::shared_ptr<handler>>& values,
                           std::vector<std::shared_ptr<text_handler>>& texts) {
    std::lock_guard lock(mutex_);
    for (auto& [_, e] : entries_) {
        if (e.event != event) continue;
        if (e.fn) values.push_back(e.fn);
        else texts.push_back(e.text_fn);
    }
}

void event_bus::unlisten(id which) {
    std::lock_guard lock(mutex_);
    entries_.erase(which);
}

void event_bus::deliver(std::string_view event, const json& payload) {
    std::vector<std::shared_ptr<handler>> values;
    std::vector<std::shared_ptr<text_handler>> texts;
    targets_of(event, values, texts);
    for (auto& fn : values) (*fn)(payload);
    if (texts.empty()) return;
    const auto text = compact_text(payload);
    for (auto& fn : texts) (*fn)(text);
}

void event_bus::deliver_text(std::string_view event, std::string_view payload_text) {
    std::vector<std::shared_ptr<handler>> values;
    std::vector<std::shared_ptr<text_handler>> texts;
    targets_of(event, values, texts);
    if (!values.empty()) {
        // Parsing without exceptions yields a discarded value for malformed text; the text
        // handlers below still receive it.
        auto payload = json::parse(payload_text.begin(), payload_text.end(), nullptr, false);
        if (!payload.is_discarded())
            for (auto& fn : values) (*fn)(payload);
    }
    for (auto& fn : texts) (*fn)(payload_text);
}

auto recording_app::emit(std::string_view event, const nlohmann::ordered_json& sent) -> result<void> {
    // Converting to plain `json` sorts the members, so the wire text is taken from `sent`:
    // `{"b":1,"a":2}` keeps b first there.
    json payload = sent;
    emitted e{std::string(event), payload, sent.dump()};
    {
        std::lock_guard lock(mutex_);
        events_.push_back(e);
    }
    // Runs after the lock is released, so the callback may call `events()` without deadlock.
    if (on_emit) on_emit(e);
    bus_.deliver(event, payload);
    return {};
}

auto recording_app::events() const -> std::vector<emitted> {
    std::lock_guard lock(mutex_);
    return events_;
}

auto recording_app::allow_fs_path(const std::string& folder, bool) -> result<void> {
    std::lock_guard lock(mutex_);
    allowed_.push_back(folder);
    return {};
}

auto recording_app::allowed_paths() const -> std::vector<std::string> {
    std::lock_guard lock(mutex_);
    return allowed_;
}

}  // namespace zt
