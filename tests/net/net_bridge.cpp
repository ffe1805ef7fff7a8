// net_bridge: the network services in a headless application, driven over standard input and
// output so that the interface's own client code can be tested against the real core.
// In: one JSON object a line, {"id", "command", "args"}. Out: {"id", "ok", "value"} for each answer
// and {"event", "payload"} for each emitted event. Ends at the end of its input. A test tool only.

#include <iostream>
#include <mutex>
#include <string>

#include "shell/app_context.hpp"
#include "shell/app_core.hpp"
#include "shell/services/net/net.hpp"

int main() {
    using nlohmann::json;
    std::mutex out_mutex;
    auto write = [&out_mutex](const json& line) {
        std::lock_guard lock(out_mutex);
        std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
    };
    zt::shell::plugin_host host;
    host.add(zt::shell::net::make_http_service());
    host.add(zt::shell::net::make_upload_service());
    zt::shell::app_core app(zt::shell::build_app_config({}), std::move(host),
                            zt::shell::app_core::options{{"net_bridge"}, [&write](const std::string& e, const json& p) {
                                                             write(json{{"event", e}, {"payload", p}});
                                                         }});
    if (auto ok = app.setup_services(); !ok) {
        std::cerr << ok.error().message << '\n';
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        json msg = json::parse(line, nullptr, false);
        if (msg.is_discarded() || !msg.is_object()) continue;
        auto id = msg.value("id", json(nullptr));
        app.dispatch({"main", "main", "zentrove-app://localhost"}, msg.value("command", ""), msg.value("args", json::object()), false,
                     zt::shell::reply([id, &write](bool ok, nlohmann::ordered_json v) {
                         write(json{{"id", id}, {"ok", ok}, {"value", json::parse(v.dump())}});
                     }));
    }
    std::_Exit(0);  // transfers still running end with the process
}
