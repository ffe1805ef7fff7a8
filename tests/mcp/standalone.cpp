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
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "common/app_handle.hpp"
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

// The interface as the window presents it: operations are handed to one thread of its own (the
// window's main loop), which answers them through deliver_from_ui, as the page's answers arrive.
class scripted_interface final : public zt::app_handle {
public:
    scripted_interface(std::map<std::string, std::string> modes, int delay_ms)
        : modes_(std::move(modes)), delay_(delay_ms), thread_([this] { io_.run(); }) {}
    ~scripted_interface() override {
        work_.reset();
        io_.stop();
        thread_.join();
    }

    auto emit(std::string_view event, const nlohmann::ordered_json& payload) -> zt::result<void> override {
        if (event != "operation") return {};
        std::string name = payload.value("event", "");
        std::string id = payload.value("requestId", "");
        auto mode = modes_.contains(name) ? modes_.at(name) : modes_.contains("*") ? modes_.at("*") : "success";
        if (mode == "never") return {};
        json data = json::parse(payload.value("data", nlohmann::ordered_json::object()).dump());
        auto answer = [this, name = std::move(name), id = std::move(id), mode, data = std::move(data)] {
            if (mode == "error") {
                deliver_from_ui("error", json{{"requestId", id}, {"payload", "Node not found: " + name}});
            } else if (mode == "echo") {
                deliver_from_ui("success", json{{"requestId", id}, {"payload", data}});
            } else if (mode == "stray") {
                deliver_from_ui("success", json{{"requestId", "someone-else"}, {"payload", "not yours"}});
                deliver_from_ui("success", json{{"requestId", id}, {"payload", success_value(name, data)}});
            } else {
                deliver_from_ui("success", json{{"requestId", id}, {"payload", success_value(name, data)}});
            }
        };
        if (delay_.count() == 0) {
            boost::asio::post(io_, std::move(answer));
        } else {
            // Late answers wait on a timer, so one slow answer does not hold back the others.
            auto timer = std::make_shared<boost::asio::steady_timer>(io_, delay_);
            timer->async_wait([timer, answer = std::move(answer)](const boost::system::error_code&) { answer(); });
        }
        return {};
    }

private:
    std::map<std::string, std::string> modes_;
    std::chrono::milliseconds delay_;
    boost::asio::io_context io_{1};
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{io_.get_executor()};
    std::thread thread_;
};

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

    auto app = std::make_shared<scripted_interface>(modes, delay_ms);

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
