#include "shell/wkg_web_view.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <map>

#include <fmt/format.h>
#include <libsoup/soup.h>

#include "common/log.hpp"
#include "common/paths.hpp"
#include "config/app_config.hpp"
#include "shell/app_core.hpp"
#include "shell/asset_service.hpp"
#include "shell/page_scripts.hpp"
#include "storage/storage.hpp"

namespace zt::shell {

namespace {

constexpr auto log_target = "zt_shell::web_view";

/// Shared by every web view of the process: one context, one profile folder.
struct shared_context {
    WebKitWebContext* context = nullptr;
    app_core* app = nullptr;
    std::map<WebKitWebView*, std::pair<std::string, std::string>> labels;  // view -> (window, webview)
    WebKitWebView* automation_view = nullptr;
};
shared_context shared;

void respond_with(WebKitURISchemeRequest* req, int status, const char* type, GBytes* bytes,
                  const std::vector<std::pair<std::string, std::string>>& headers) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(resp, type);
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The headers replace the response's own, content type included: the page reads it.
    soup_message_headers_append(h, "Content-Type", type);
    for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
    webkit_uri_scheme_response_set_http_headers(resp, h);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(req, resp);
    g_object_unref(resp);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void respond(WebKitURISchemeRequest* req, int status, const char* type, const std::string& body,
             const std::vector<std::pair<std::string, std::string>>& headers) {
    respond_with(req, status, type, g_bytes_new(body.data(), body.size()), headers);
}

/// Hands a byte answer to the engine without another copy: the bytes live until the engine is done.
void respond_binary(WebKitURISchemeRequest* req, std::vector<std::uint8_t> data,
                    const std::vector<std::pair<std::string, std::string>>& headers) {
    auto* owned = new std::vector<std::uint8_t>(std::move(data));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
    respond_with(req, 200, "application/octet-stream", bytes, headers);
}

void on_interface_request(WebKitURISchemeRequest* req, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(req);
    auto r = serve_asset(shared.app->context(), path ? path : "/");
    if (!r) {
        GError* e = g_error_new_literal(g_quark_from_static_string("zt-interface"), 404, r.error().message.c_str());
        webkit_uri_scheme_request_finish_error(req, e);
        g_error_free(e);
        return;
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (r->csp) headers.emplace_back("Content-Security-Policy", *r->csp);
    headers.emplace_back("Cache-Control", "no-store");
    respond(req, 200, r->mime_type.c_str(), r->body, headers);
}

/// Local files for the page (images of the data folder), inside the asset scope only.
void on_asset_request(WebKitURISchemeRequest* req, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(req);
    auto root = storage::storage_root();
    auto r = serve_local_file(shared.app->context(), path ? path : "", root ? root->string() : std::string());
    if (!r) {
        log::warn(log_target, "{}", r.error().message);
        const int status = r.error().kind == error_kind::denied ? 403 : 404;
        return respond(req, status, "text/plain", r.error().message, {{"Access-Control-Allow-Origin", "*"}});
    }
    respond(req, 200, r->mime_type.c_str(), r->body, {{"Access-Control-Allow-Origin", "*"}});
}

/// The request's body in one buffer. `size_hint` (the byte count the page announced) reserves the
/// room at once, so a file's bytes are never copied while the buffer grows; the body is read to its
/// end whatever the hint says.
auto read_body(WebKitURISchemeRequest* req, std::size_t size_hint) -> std::vector<std::uint8_t> {
    std::vector<std::uint8_t> out;
    GInputStream* body = webkit_uri_scheme_request_get_http_body(req);
    if (!body) return out;
    // Only capacity: untouched pages of an overstated hint cost nothing.
    constexpr std::size_t max_hint = std::size_t{1} << 31;
    out.reserve(std::min(size_hint, max_hint));
    constexpr std::size_t chunk = 65536;
    char spill[chunk];
    for (;;) {
        // Into the reserved room while there is some; past it through a small block, so a body of
        // exactly the announced size never makes the buffer grow (and copy) just to see its end.
        const std::size_t have = out.size();
        const std::size_t room = std::min(out.capacity() - have, chunk);
        gssize n = 0;
        if (room > 0) {
            out.resize(have + room);
            n = g_input_stream_read(body, out.data() + have, room, nullptr, nullptr);
            out.resize(have + static_cast<std::size_t>(std::max<gssize>(n, 0)));
        } else {
            n = g_input_stream_read(body, spill, chunk, nullptr, nullptr);
            if (n > 0) out.insert(out.end(), spill, spill + n);
        }
        if (n <= 0) break;
    }
    g_object_unref(body);
    return out;
}

/// The head of a byte call: the percent-encoded JSON after the "?" of its address.
auto byte_call_head(WebKitURISchemeRequest* req) -> std::string {
    const char* uri = webkit_uri_scheme_request_get_uri(req);
    const char* q = uri ? std::strchr(uri, '?') : nullptr;
    if (!q) return {};
    char* text = g_uri_unescape_string(q + 1, nullptr);
    if (!text) return {};
    std::string head(text);
    g_free(text);
    return head;
}

/// The command channel: POST ipc://localhost/invoke {"command","args"} and /emit {"event","payload"}.
/// File contents travel raw both ways: POST /invoke-bytes?<head> carries the percent-encoded JSON
/// {"command", "args", "bytes", "size"} in its address and the bytes of the argument named by "bytes"
/// as its whole body, so neither side joins or splits a copy; an answer that is bytes (a JSON binary
/// value) comes back as application/octet-stream instead of JSON.
/// The page's origin comes from the engine's Origin header, never from the page's own words.
void on_ipc_request(WebKitURISchemeRequest* req, gpointer) {
    std::string origin;
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req))
        if (const char* o = soup_message_headers_get_one(h, "Origin")) origin = o;
    const std::vector<std::pair<std::string, std::string>> cors = {
        {"Access-Control-Allow-Origin", origin.empty() ? "null" : origin}};
    const char* method = webkit_uri_scheme_request_get_http_method(req);
    const std::string path = webkit_uri_scheme_request_get_path(req) ? webkit_uri_scheme_request_get_path(req) : "";
    auto fail_with = [&](int status, const std::string& message) {
        respond(req, status, "application/json", nlohmann::json(message).dump(), cors);
    };
    if (!method || std::string_view(method) != "POST") return fail_with(405, "the command channel takes POST only");

    caller from;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
    if (auto it = shared.labels.find(view); it != shared.labels.end()) {
        from.window = it->second.first;
        from.webview = it->second.second;
    }
    from.origin = origin;
    const bool with_bytes = path == "/invoke-bytes";
    std::string head;
    if (with_bytes) {
        head = byte_call_head(req);
        if (head.empty()) return fail_with(400, "the byte call has no head");
    } else {
        auto text = read_body(req, 0);
        head.assign(text.begin(), text.end());
    }
    auto body = nlohmann::json::parse(head, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return fail_with(400, "the command channel takes a JSON object");

    if (path == "/invoke" || with_bytes) {
        auto cmd = body.find("command");
        if (cmd == body.end() || !cmd->is_string()) return fail_with(400, "the call names no command");
        nlohmann::json args = body.value("args", nlohmann::json::object());
        if (with_bytes) {
            auto key = body.find("bytes");
            if (key == body.end() || !key->is_string() || !args.is_object())
                return fail_with(400, "the byte call names no argument for its bytes");
            const auto size = body.find("size");
            const std::size_t hint = size != body.end() && size->is_number_unsigned() ? size->get<std::size_t>() : 0;
            // The body's one buffer becomes the argument: no copy of the bytes on this side.
            args[key->get<std::string>()] = nlohmann::json::binary(read_body(req, hint));
        }
        g_object_ref(req);
        reply answer([req, cors](bool ok, nlohmann::ordered_json value) {
            // The answer may come from any thread; the request is finished on the main thread.
            post_to_main([req, cors, ok, value = std::move(value)]() mutable {
                if (ok && value.is_binary()) respond_binary(req, std::move(value.get_binary()), cors);
                else respond(req, ok ? 200 : 400, "application/json", answer_text(value), cors);
                g_object_unref(req);
            });
        });
        shared.app->dispatch(from, cmd->get<std::string>(), std::move(args), false, std::move(answer));
        return;
    }
    if (path == "/emit") {
        auto ev = body.find("event");
        if (ev == body.end() || !ev->is_string()) return fail_with(400, "the event has no name");
        if (!config::is_app_origin(from.origin, dev_build) || from.window != "main")
            return fail_with(403, "events are taken from the application's own pages only");
        shared.app->handle()->deliver_from_ui(ev->get<std::string>(), body.value("payload", nlohmann::json()));
        return respond(req, 200, "application/json", "null", cors);
    }
    fail_with(404, fmt::format("no such channel: {}", path));
}

auto epoch_ms() -> double {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

auto resident_kb() -> long {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

/// Start-up trace for the benchmark (ZT_STARTUP_TRACE): when the page has loaded, the time of its
/// first contentful paint as the page measured it, and the program's resident memory then.
void trace_first_paint(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    static bool done = false;
    if (done) return;
    done = true;
    static const char* body = R"JS(return await new Promise((resolve) => {
      const at = (e) => resolve(performance.timeOrigin + e.startTime);
      const have = performance.getEntriesByName("first-contentful-paint")[0];
      if (have) return at(have);
      new PerformanceObserver((list, obs) => {
        const e = list.getEntriesByName("first-contentful-paint")[0];
        if (e) { obs.disconnect(); at(e); }
      }).observe({ type: "paint", buffered: true });
    });)JS";
    std::fprintf(stderr, "startup page-loaded %.1f\n", epoch_ms());
    webkit_web_view_call_async_javascript_function(
        view, body, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer) {
            GError* error = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
            if (v) {
                std::fprintf(stderr, "startup first-paint %.1f rss-kb %ld\n", jsc_value_to_double(v), resident_kb());
                g_object_unref(v);
            } else {
                std::fprintf(stderr, "startup first-paint unknown: %s\n", error ? error->message : "");
                if (error) g_error_free(error);
            }
            std::fflush(stderr);
        },
        nullptr);
}

auto profile_folder() -> result<std::filesystem::path> {
    auto base = paths::app_data_dir();
    if (!base) return fail(base.error());
    return *base / "webview";
}

auto ensure_context(app_core& app, bool automation) -> result<WebKitWebContext*> {
    if (shared.context) return shared.context;
    auto folder = profile_folder();
    if (!folder) return fail(folder.error());
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return fail(fmt::format("could not create the web view profile {}: {}", folder->string(), ec.message()), error_kind::io);

    const std::string data = (*folder / "data").string(), cache = (*folder / "cache").string();
    WebKitWebsiteDataManager* mgr = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                    "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(mgr);
    g_object_unref(mgr);
    shared.context = ctx;
    shared.app = &app;

    const std::string interface_scheme(config::interface_scheme);
    webkit_web_context_register_uri_scheme(ctx, interface_scheme.c_str(), on_interface_request, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(ctx, ipc_scheme, on_ipc_request, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(ctx, "asset", on_asset_request, nullptr, nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(sm, interface_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(sm, ipc_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, ipc_scheme);
    webkit_security_manager_register_uri_scheme_as_secure(sm, "asset");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "asset");

    if (automation) {
        webkit_web_context_set_automation_allowed(ctx, TRUE);
        g_signal_connect(ctx, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, "Zentrove");
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             // The driver's new browsing context is the window's own web view.
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* {
                                                  return shared.automation_view;
                                              }),
                                              nullptr);
                         }),
                         nullptr);
    }
    return ctx;
}

// The browsing context was closed (window.close() or an automation session ending): the window
// holding the view goes with it. Deferred, since the view is still inside its own signal.
void on_view_close(WebKitWebView* view, gpointer) {
    g_object_ref(view);
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* v = static_cast<WebKitWebView*>(data);
            if (shared.labels.count(v)) {
                GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(v));
                if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
            }
            g_object_unref(v);
            return G_SOURCE_REMOVE;
        },
        view);
}

// Addresses a page may hand to the desktop's browser or mail program when they cannot load here.
auto opens_outside(std::string_view uri) -> bool {
    return uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:");
}

// Only the interface's own pages load in the window: a link, a script or a form that leads elsewhere
// would leave the window on a page that is not the program. Web addresses go to the system browser
// instead; anything else (files, data: pages) is refused.
auto on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) -> gboolean {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    const bool own = config::is_app_origin(uri, dev_build) || uri == "about:blank";
    if (own && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (own) return TRUE;  // a second window of the interface is never opened
    if (!opens_outside(uri)) {
        log::warn(log_target, "navigation to {} refused", uri.substr(0, uri.find(':')));
        return TRUE;
    }
    // Asynchronous: finding and starting the program may wait on the desktop's databases.
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer) {
            GError* err = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &err)) {
                log::warn(log_target, "could not open the link in the browser: {}", err ? err->message : "unknown error");
                if (err) g_error_free(err);
            }
        },
        nullptr);
    return TRUE;
}

}  // namespace

auto wkg_web_view::create(app_core& app, const options& o) -> result<std::unique_ptr<wkg_web_view>> {
    auto ctx = ensure_context(app, o.automation);
    if (!ctx) return fail(ctx.error());

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    // Injected scripts run only on the application's own pages, and only in the main frame.
    std::vector<std::string> allow = {fmt::format("{}/*", config::interface_origin)};
    if (dev_build) allow.emplace_back("http://localhost:5174/*");
    std::vector<const char*> allow_c;
    for (const auto& a : allow) allow_c.push_back(a.c_str());
    allow_c.push_back(nullptr);
    std::vector<std::string> scripts = {ipc_bootstrap_script()};
    for (auto& s : app.host().page_scripts()) scripts.push_back(std::move(s));
    for (const auto& s : scripts) {
        WebKitUserScript* us = webkit_user_script_new(s.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_c.data(), nullptr);
        webkit_user_content_manager_add_script(ucm, us);
        webkit_user_script_unref(us);
    }

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *ctx, "user-content-manager", ucm,
                                              "is-controlled-by-automation", o.automation ? TRUE : FALSE, nullptr));
    g_object_unref(ucm);
    g_object_ref_sink(view);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, dev_build ? TRUE : FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    shared.labels[view] = {o.window_label, o.label};
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    if (std::getenv("ZT_STARTUP_TRACE")) g_signal_connect(view, "load-changed", G_CALLBACK(trace_first_paint), nullptr);
    if (o.automation) shared.automation_view = view;

    std::string url = o.url;
    if (url.find("://") == std::string::npos) {
        while (!url.empty() && url.front() == '/') url.erase(0, 1);
        url = fmt::format("{}/{}", config::interface_origin, url);
    }
    webkit_web_view_load_uri(view, url.c_str());
    log::debug(log_target, "web view {} loads {}", o.label, url);
    return std::unique_ptr<wkg_web_view>(new wkg_web_view(view));
}

wkg_web_view::~wkg_web_view() {
    shared.labels.erase(view_);
    if (shared.automation_view == view_) shared.automation_view = nullptr;
    g_object_unref(view_);
}

void wkg_web_view::evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void wkg_web_view::zoom(double factor) {
    double level = factor == 0 ? 1.0 : webkit_web_view_get_zoom_level(view_) * factor;
    webkit_web_view_set_zoom_level(view_, std::clamp(level, 0.25, 5.0));
}

}  // namespace zt::shell
