// The application's capability definition: the permissions it asks for, with their scopes.

#include "config/capability.hpp"

namespace zt::config {

// Builds the list afresh on each call. Entries given only an identifier have empty allow and deny
// lists; a second braced list fills allow, and no entry here sets deny.
auto app_capability_definition() -> capability_definition {
    auto url = [](const char* u) { return scope_value{{"url", u}}; };
    auto path = [](const char* p) { return scope_value{{"path", p}}; };
    // Shared by the HTTP entries below, each of which receives its own copy. Plain http is listed
    // only for the local machine, under both its address and its name, with "*" in place of the
    // port.
    const std::vector<scope_value> fetch_urls{url("https://*"), url("http://127.0.0.1:*"), url("http://localhost:*")};

    capability_definition def;
    def.windows = {"main"};
    def.local = true;
    auto& e = def.permissions;
    e.push_back({"core:default"});
    // The prefix is added here, giving for instance "core:window:allow-show". It must be a
    // std::string, since two C strings cannot be joined with +.
    for (const char* w : {"allow-destroy", "allow-set-focus", "allow-set-fullscreen", "allow-show", "allow-unminimize"})
        e.push_back({std::string("core:window:") + w});
    e.push_back({"clipboard-manager:allow-read-text"});
    e.push_back({"clipboard-manager:allow-write-text"});
    e.push_back({"deep-link:default"});
    e.push_back({"deep-link:allow-get-current"});
    e.push_back({"deep-link:allow-register"});
    e.push_back({"dialog:default"});
    e.push_back({"fs:default"});
    e.push_back({"fs:read-all"});
    e.push_back({"fs:write-all"});
    e.push_back({"fs:scope", {path("$APPDATA"), path("$APPDATA/**"), path("$DOCUMENT"), path("$DOCUMENT/**")}});
    // One entry per HTTP command, so each gets a scope of its own.
    for (const char* h : {"allow-fetch", "allow-fetch-cancel", "allow-fetch-read-body", "allow-fetch-send"})
        e.push_back({std::string("http:") + h, fetch_urls});
    e.push_back({"log:default"});
    e.push_back({"log:allow-log"});
    e.push_back({"opener:default"});
    e.push_back({"opener:allow-open-path", {path("$APPDATA"), path("$APPDATA/**"), path("$APPLOG"), path("$APPLOG/*")}});
    e.push_back({"os:default"});
    e.push_back({"updater:default"});
    e.push_back({"upload:default"});
    e.push_back({"zentrove:default"});
    return def;
}

}  // namespace zt::config
