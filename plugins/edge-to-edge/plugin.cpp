/*
 * Adapts the fixed answer table to the shell's plugin interface. The lookup runs at once on the
 * calling thread, and only the delivery of a found answer becomes a runtime task. Names the table
 * lacks fall through to the base class.
 */
#include "plugins/edge-to-edge/plugin.hpp"

#include "common/runtime.hpp"
#include "plugins/edge-to-edge/edge_to_edge.hpp"

namespace zt::plugins {
namespace {

/// The plugin's desktop state; holds the application handle and is never changed.
struct edge_to_edge_state {
    app_ptr app;
};

class edge_to_edge_plugin final : public shell::plugin {
public:
    [[nodiscard]] auto name() const -> std::string override { return "edge-to-edge"; }

    auto setup(shell::application& app) -> result<void> override {
        state_ = std::make_shared<edge_to_edge_state>(edge_to_edge_state{app.handle()});
        return {};
    }

    void handle(const shell::plugin_call& call, shell::reply answer) override {
        auto value = edge_to_edge::desktop_answer(call.command);
        if (!value) return shell::plugin::handle(call, answer);
        // The task owns copies of everything it uses, so it needs neither `call` nor the plugin to
        // outlive it.
        runtime::spawn([answer, value = std::move(*value), state = state_] { answer.resolve(value); });
    }

private:
    std::shared_ptr<edge_to_edge_state> state_;
};

}  // namespace

auto edge_to_edge_plugin_init() -> shell::plugin_ptr { return std::make_unique<edge_to_edge_plugin>(); }

}  // namespace zt::plugins
