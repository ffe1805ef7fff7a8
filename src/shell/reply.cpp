/*
 * Delivers a call's answer at most once, through a state that all copies of a reply share.
 * Whichever caller first turns `done` from false to true reaches a sink; the state's destructor
 * makes the same exchange when the last copy goes.
 */
#include <atomic>
#include <iterator>
#include <mutex>

#include <unistd.h>

#include <fmt/format.h>

#include "shell/plugin.hpp"

namespace zt::shell {

open_file::~open_file() {
    if (fd_ >= 0) ::close(fd_);
}

struct reply::state {
    sink to;
    file_sink files;
    std::atomic<bool> done{false};
    ~state() {
        // Every copy was dropped unanswered: fail the call rather than leave the page waiting.
        if (!done.exchange(true) && to) to(false, "the command ended without an answer");
    }
};

reply::reply(sink to) : state_(std::make_shared<state>()) { state_->to = std::move(to); }

reply::reply(sink to, file_sink files) : reply(std::move(to)) { state_->files = std::move(files); }

auto reply::takes_files() const -> bool { return static_cast<bool>(state_->files); }

void reply::resolve_file(std::shared_ptr<open_file> file) const {
    // Tested before `done` is claimed, because `reject` must claim it itself; in the other order
    // the rejection would be ignored and the page left waiting.
    if (!state_->files) return reject("the call's answer cannot be an open file");
    if (state_->done.exchange(true)) return;
    state_->files(std::move(file));
}

void reply::resolve(nlohmann::ordered_json value) const {
    // The exchange reads and sets the flag in one step, so two threads cannot both see false.
    if (state_->done.exchange(true)) return;
    if (state_->to) state_->to(true, std::move(value));
}

void reply::reject(std::string message) const {
    if (state_->done.exchange(true)) return;
    if (state_->to) state_->to(false, nlohmann::ordered_json(std::move(message)));
}

auto reply::answered() const -> bool { return state_->done.load(); }

void plugin::handle(const plugin_call& call, reply answer) { answer.reject(command_not_found(call.command)); }

auto answer_text(const nlohmann::ordered_json& value) -> std::string {
    // The library's default error handler would throw on invalid UTF-8.
    if (!value.is_binary()) return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    const auto& bytes = value.get_binary();
    std::string out;
    // At most three digits and a comma per byte, plus the brackets: bytes 0 and 255 reserve 10
    // characters and give "[0,255]".
    out.reserve(bytes.size() * 4 + 2);
    out.push_back('[');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out.push_back(',');
        fmt::format_to(std::back_inserter(out), "{}", static_cast<unsigned>(bytes[i]));
    }
    out.push_back(']');
    return out;
}

auto command_not_found(std::string_view command) -> std::string { return fmt::format("Command {} not found", command); }

}  // namespace zt::shell
