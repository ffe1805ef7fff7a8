#include "common/app_handle.hpp"

namespace zt {

auto event_bus::listen(std::string event, handler h) -> id {
    std::lock_guard lock(mutex_);
    id which = next_++;
    entries_.emplace(which, entry{std::move(event), std::make_shared<handler>(std::move(h))});
    return which;
}

void event_bus::unlisten(id which) {
    std::lock_guard lock(mutex_);
    entries_.erase(which);
}

void event_bus::deliver(std::string_view event, const json& payload) {
    std::vector<std::shared_ptr<handler>> targets;
    {
        std::lock_guard lock(mutex_);
        for (auto& [_, e] : entries_)
            if (e.event == event) targets.push_back(e.fn);
    }
    for (auto& fn : targets) (*fn)(payload);
}

auto recording_app::emit(std::string_view event, const nlohmann::ordered_json& sent) -> result<void> {
    json payload = sent;
    emitted e{std::string(event), payload, sent.dump()};
    {
        std::lock_guard lock(mutex_);
        events_.push_back(e);
    }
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
