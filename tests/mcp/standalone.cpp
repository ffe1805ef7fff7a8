// The agent bridge on a chosen port with a scripted stand-in for the interface, for the peer
// tests that drive the real server with an MCP client.
//
//   zt-mcp-standalone [--port N] [--answer-timeout-ms N] [--session-idle-ms N]
//                     [--answer EVENT=MODE]... [--delay-ms N] [--start-task]
//
// MODE is success, error, never, echo (success with the operation's data) or stray (an answer
// with another request id first, then the real one). EVENT is a tool name ("add_child"), an
// operation name ("addChild"), or "*" for all. Prints "LISTENING <port>" once serving; with --start-task the
// bridge is started as the application starts it and "TASK ENDED: <text>" is printed when it ends.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include <boost/asio/post.hpp>

#include "common/app_handle.hpp"
#include "common/runtime.hpp"
#include "mcp/router/bridge.hpp"

namespace {

using json = nlohmann::json;

auto success_value(const std::string& event, const json& data) -> json {
    if (event == "getAllNodes")
        return json{{"nodeData", {{"id", "root"}, {"topic", "Root"}, {"children", json::array({{{"id", "a1"}, {"topic", "First"}}})}}}};
    if (event == "addChild") return "Done. New Node's ID is n-1.";
    if (event == "newMindmap") return "New mindmap created";
    return "Done.";
}

}  // namespace

int main(int argc, char** argv) {
    zt::mcp::bridge_options options;
    options.port = 0;
    std::map<std::string, std::string> modes;
    int delay_ms = 0;
    bool start_task = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--port") options.port = static_cast<std::uint16_t>(std::stoi(next()));
        else if (arg == "--answer-timeout-ms") options.answer_timeout = std::chrono::milliseconds(std::stoi(next()));
        else if (arg == "--session-idle-ms") options.session_idle = std::chrono::milliseconds(std::stoi(next()));
        else if (arg == "--delay-ms") delay_ms = std::stoi(next());
        else if (arg == "--start-task") start_task = true;
        else if (arg == "--answer") {
            auto spec = next();
            auto eq = spec.find('=');
            static const std::map<std::string, std::string> by_tool{
                {"new_mindmap", "newMindmap"},   {"get_all_nodes", "getAllNodes"}, {"generate_mindmap", "generateMindmap"},
                {"edit_topic", "editTopic"},     {"add_child", "addChild"},        {"add_node_summary", "createSummary"},
                {"add_arrow", "createArrow"}};
            auto name = spec.substr(0, eq);
            if (by_tool.contains(name)) name = by_tool.at(name);
            modes[name] = spec.substr(eq + 1);
        } else {
            std::cerr << "unknown argument " << arg << "\n";
            return 2;
        }
    }

    // Without the start task the signals are taken here; block them before any thread starts.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (!start_task) pthread_sigmask(SIG_BLOCK, &set, nullptr);

    auto app = std::make_shared<zt::recording_app>();
    std::weak_ptr<zt::recording_app> weak = app;
    app->on_emit = [weak, modes, delay_ms](const zt::recording_app::emitted& e) {
        if (e.event != "operation") return;
        const auto name = e.payload.value("event", "");
        const auto id = e.payload.value("requestId", "");
        auto mode = modes.contains(name) ? modes.at(name) : modes.contains("*") ? modes.at("*") : "success";
        if (mode == "never") return;
        json data = e.payload.value("data", json::object());
        // Answers come later, from another thread, as the interface's would.
        boost::asio::post(zt::runtime::blocking(), [weak, name, id, mode, data, delay_ms] {
            if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            auto ui = weak.lock();
            if (!ui) return;
            if (mode == "error") {
                ui->deliver_from_ui("error", json{{"requestId", id}, {"payload", "Node not found: " + name}});
            } else if (mode == "echo") {
                ui->deliver_from_ui("success", json{{"requestId", id}, {"payload", data}});
            } else if (mode == "stray") {
                ui->deliver_from_ui("success", json{{"requestId", "someone-else"}, {"payload", "not yours"}});
                ui->deliver_from_ui("success", json{{"requestId", id}, {"payload", success_value(name, data)}});
            } else {
                ui->deliver_from_ui("success", json{{"requestId", id}, {"payload", success_value(name, data)}});
            }
        });
    };

    // Blocked here so the bridge's own signal set (or ours) receives them.
    if (start_task) {
        zt::mcp::start_agent_bridge(app, options, [](const zt::result<void>& r) {
            // After a signal the bridge raises it again, which ends this process.
            std::cout << "TASK ENDED: " << (r ? std::string("ok") : r.error().message) << std::endl;
        });
        std::cout << "STARTED" << std::endl;
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }

    auto bridge = zt::mcp::agent_bridge::create(app, options);
    if (!bridge) {
        std::cout << "BIND FAILED: " << bridge.error().message << std::endl;
        return 1;
    }
    std::cout << "LISTENING " << (*bridge)->port() << std::endl;
    int sig = 0;
    sigwait(&set, &sig);
    (*bridge)->stop();
    std::_Exit(0);
}
