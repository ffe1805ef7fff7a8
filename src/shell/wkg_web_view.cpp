#include "shell/wkg_web_view.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <map>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <openssl/crypto.h>

#include "common/log.hpp"
#include "common/paths.hpp"
#include "common/random_token.hpp"
#include "common/runtime.hpp"
#include "shell/access/app_rules.hpp"
#include "shell/app_context.hpp"
#include "shell/app_core.hpp"
#include "shell/asset_service.hpp"
#include "shell/start_assets.hpp"
#include "shell/channel_call.hpp"
#include "shell/desktop_drop.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/page_scripts.hpp"
#include "shell/plugin.hpp"
#include "shell/wkg_startup_trace.hpp"
#include "storage/storage.hpp"

namespace zt::shell {

namespace {

constexpr auto log_target = "zt_shell::web_view";

/// Shared by every web view of the process: one context, one profile folder.
struct shared_context {
    WebKitWebContext* context = nullptr;
    app_core* app = nullptr;
    std::map<WebKitWebView*, std::pair<std::string, std::string>> labels;  // view -> (window, webview)
    std::map<WebKitWebView*, std::uint64_t> pages;  // view -> the page it shows (caller::page)
    std::uint64_t last_page = 0;
    WebKitWebView* automation_view = nullptr;
    std::vector<std::string> byte_origins;  // the loopback byte endpoint, when it runs
    std::string emit_key;                   // the launch's key of the page's events; empty: none
    std::map<WebKitWebView*, std::string> event_parts;  // view -> the parts of its long event so far
    std::shared_ptr<desktop_drops> drops;               // the files dragged from the desktop
    std::map<WebKitWebView*, guint> drag_left;          // view -> the pending end of a drag that left it
    // view -> scripts asked for before its first page came: the empty document before it has none
    // of the page's scripts, and the core's events start while the first page still loads.
    struct waiting_scripts {
        std::deque<std::string> scripts;
        bool dropped = false;
    };
    std::map<WebKitWebView*, waiting_scripts> before_first_page;
};
/// Scripts kept for a view's first page at most; the oldest go beyond.
constexpr std::size_t before_first_page_limit = 256;
shared_context shared;

using headers_list = std::vector<std::pair<std::string, std::string>>;

void respond_with_stream(WebKitURISchemeRequest* req, int status, const char* type, GInputStream* stream, gint64 size,
                         const headers_list& headers) {
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, size);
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
}

void respond_with(WebKitURISchemeRequest* req, int status, const char* type, GBytes* bytes, const headers_list& headers) {
    respond_with_stream(req, status, type, g_memory_input_stream_new_from_bytes(bytes),
                        static_cast<gint64>(g_bytes_get_size(bytes)), headers);
    g_bytes_unref(bytes);
}

/// Hands a text answer to the engine without another copy.
void respond(WebKitURISchemeRequest* req, int status, const char* type, std::string body, const headers_list& headers) {
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    respond_with(req, status, type, bytes, headers);
}

/// Hands a byte answer to the engine without another copy: the bytes live until the engine is done.
void respond_binary(WebKitURISchemeRequest* req, std::vector<std::uint8_t> data, const headers_list& headers) {
    auto* owned = new std::vector<std::uint8_t>(std::move(data));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
    respond_with(req, 200, "application/octet-stream", bytes, headers);
}

/// Answers with a read's open file: the engine reads the bytes from the file as it takes them.
void respond_file(WebKitURISchemeRequest* req, std::shared_ptr<open_file> file, const headers_list& headers) {
    GInputStream* stream = g_unix_input_stream_new(file->fd(), FALSE);
    const auto size = static_cast<gint64>(file->size());
    // The stream holds the file open for as long as the engine reads it.
    g_object_set_data_full(G_OBJECT(stream), "zt-open-file", new std::shared_ptr<open_file>(std::move(file)),
                           [](gpointer p) { delete static_cast<std::shared_ptr<open_file>*>(p); });
    respond_with_stream(req, 200, "application/octet-stream", stream, size, headers);
}

void answer_interface_request(WebKitURISchemeRequest* req, result<asset_response> r) {
    if (!r) {
        GError* e = g_error_new_literal(g_quark_from_static_string("zt-interface"), 404, r.error().message.c_str());
        webkit_uri_scheme_request_finish_error(req, e);
        g_error_free(e);
        return;
    }
    headers_list headers;
    if (r->csp) headers.emplace_back("Content-Security-Policy", *r->csp);
    headers.emplace_back("Cache-Control", "no-store");
    respond(req, 200, r->mime_type.c_str(), std::move(r->body), headers);
}

void on_interface_request(WebKitURISchemeRequest* req, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(req);
    const auto& ctx = shared.app->context();
    // The start page's files may be decompressed already, or on their way.
    if (auto key = resolve_asset_key(ctx.assets, path ? path : "/")) {
        g_object_ref(req);
        const bool prepared = take_start_asset(*key, [req, key = *key](std::optional<std::string> bytes) {
            answer_interface_request(req, answer_asset(shared.app->context(), key, std::move(bytes), shared.byte_origins));
            g_object_unref(req);
        });
        if (prepared) return;
        g_object_unref(req);
        // Not one of them: served from the key already resolved.
        answer_interface_request(req, answer_asset(ctx, *key, asset_bytes(ctx.assets, *key), shared.byte_origins));
        return;
    }
    answer_interface_request(req, serve_asset(ctx, path ? path : "/", shared.byte_origins));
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
    respond(req, 200, r->mime_type.c_str(), std::move(r->body), {{"Access-Control-Allow-Origin", "*"}});
}

/// Reads and parses the channel's calls one after another off the main thread, so a file's bytes
/// never hold up the window and calls still reach their services in the order they came.
auto call_reader() -> boost::asio::strand<boost::asio::thread_pool::executor_type>& {
    static auto strand = boost::asio::make_strand(runtime::workers().get_executor());
    return strand;
}

/// Runs a call read by `call_reader`. Main thread.
void run_call(WebKitURISchemeRequest* req, const std::string& path, const caller& from, const headers_list& cors,
              channel_call call) {
    if (call.status != 0) return respond(req, call.status, "application/json", nlohmann::json(call.message).dump(), cors);
    if (path == "/emit") {
        if (!is_app_origin(from.origin, dev_build) || from.window != "main")
            return respond(req, 403, "application/json",
                           nlohmann::json("events are taken from the application's own pages only").dump(), cors);
        shared.app->handle()->deliver_from_ui(call.name, call.args);
        return respond(req, 200, "application/json", "null", cors);
    }
    g_object_ref(req);
    auto on_file = [req, cors](std::shared_ptr<open_file> file) {
        post_to_main([req, cors, file = std::move(file)]() mutable {
            respond_file(req, std::move(file), cors);
            g_object_unref(req);
        });
    };
    reply answer([req, cors](bool ok, nlohmann::ordered_json value) {
        // The answer may come from any thread and its text is made there; the request is finished
        // on the main thread.
        if (ok && value.is_binary()) {
            post_to_main([req, cors, bytes = std::move(value.get_binary())]() mutable {
                respond_binary(req, std::move(bytes), cors);
                g_object_unref(req);
            });
            return;
        }
        post_to_main([req, cors, ok, text = answer_text(value)]() mutable {
            respond(req, ok ? 200 : 400, "application/json", std::move(text), cors);
            g_object_unref(req);
        });
    }, on_file);
    shared.app->dispatch(from, call.name, std::move(call.args), false, std::move(answer), std::move(call.streamed));
}

/// The command channel: POST ipc://localhost/invoke {"command","args"} and /emit {"event","payload"}.
/// File contents travel raw both ways: POST /invoke-bytes?<head> carries the percent-encoded JSON
/// {"command", "args", "bytes", "size"} in its address and the bytes of the argument named by "bytes"
/// as its whole body, so neither side joins or splits a copy; an answer that is bytes (a JSON binary
/// value) comes back as application/octet-stream instead of JSON.
/// The page's origin comes from the engine's Origin header, never from the page's own words. The main
/// thread only takes what it alone may touch from the request and hands the reading on.
void on_ipc_request(WebKitURISchemeRequest* req, gpointer) {
    std::string origin;
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req))
        if (const char* o = soup_message_headers_get_one(h, "Origin")) origin = o;
    headers_list cors = {{"Access-Control-Allow-Origin", origin.empty() ? "null" : origin}};
    const char* method = webkit_uri_scheme_request_get_http_method(req);
    if (!method || std::string_view(method) != "POST")
        return respond(req, 405, "application/json", nlohmann::json("the command channel takes POST only").dump(), cors);

    caller from;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
    if (auto it = shared.labels.find(view); it != shared.labels.end()) {
        from.window = it->second.first;
        from.webview = it->second.second;
    }
    if (auto it = shared.pages.find(view); it != shared.pages.end()) from.page = it->second;
    from.origin = std::move(origin);
    const char* raw_path = webkit_uri_scheme_request_get_path(req);
    std::string path = raw_path ? raw_path : "";
    const char* uri = webkit_uri_scheme_request_get_uri(req);
    const char* q = uri ? std::strchr(uri, '?') : nullptr;
    std::string query = q ? q + 1 : "";
    GInputStream* body = webkit_uri_scheme_request_get_http_body(req);  // ours to release

    g_object_ref(req);
    boost::asio::post(call_reader(), [req, body, path = std::move(path), query = std::move(query), from = std::move(from),
                                      cors = std::move(cors)]() mutable {
        // A write's bytes are left in the body for the file service to write out as they arrive.
        auto call = std::make_shared<channel_call>(
            read_channel_call(path, query, body, [](std::string_view command) { return shared.app->host().streams(command); }));
        if (body) g_object_unref(body);
        post_to_main([req, path = std::move(path), from = std::move(from), cors = std::move(cors), call] {
            run_call(req, path, from, cors, std::move(*call));
            g_object_unref(req);
        });
    });
}

// Without a key the page's events take the channel instead.
auto new_emit_key() -> std::string { return random_hex_token(16).value_or(std::string()); }

/// Whether a message to the event handlers comes from the bootstrap script in the application's own
/// page: the window "main" shows one of its pages (the rule of "/emit") and the message starts with
/// the launch's key, which only that script knows (it runs in the page's top frame alone).
auto from_app_page(WebKitWebView* view, std::string_view message) -> bool {
    const auto label = shared.labels.find(view);
    const char* uri = webkit_web_view_get_uri(view);
    const std::string& key = shared.emit_key;
    return !key.empty() && message.size() >= key.size() && CRYPTO_memcmp(message.data(), key.data(), key.size()) == 0 &&
           label != shared.labels.end() && label->second.first == "main" && uri && is_app_origin(uri, dev_build);
}

/// A script message's text, owned; empty when it is not a text.
auto message_text(JSCValue* value) -> std::string {
    if (!jsc_value_is_string(value)) return {};
    char* text = jsc_value_to_string(value);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

/// A part of a long event (see `emit_part_handler`): kept for the view until its last part comes.
/// A part from anywhere else is dropped; it has no reply to refuse it with.
void on_emit_part(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* view = static_cast<WebKitWebView*>(data);
    const std::string text = message_text(webkit_javascript_result_get_js_value(result));
    if (!from_app_page(view, text)) {
        log::warn(log_target, "an event part from outside the application's own pages was dropped");
        return;
    }
    shared.event_parts[view].append(text, shared.emit_key.size());
}

/// An event of the page as a script message: the launch's key, then {"event", "payload"}, or "+"
/// and the last part of a long event whose earlier parts `on_emit_part` kept. Taken only from the
/// application's own page (`from_app_page`). Delivered here on the main thread: the answer's
/// listeners only hand it on.
auto on_emit_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
    -> gboolean {
    auto* view = static_cast<WebKitWebView*>(data);
    const auto refuse = [reply](const std::string& message) {
        webkit_script_message_reply_return_error_message(reply, message.c_str());
        return TRUE;
    };
    std::string text = message_text(value);
    if (!from_app_page(view, text)) return refuse("events are taken from the application's own pages only");
    text.erase(0, shared.emit_key.size());
    // Parts kept without their last belong to no event: an unmarked message drops them.
    std::string parts;
    if (auto kept = shared.event_parts.find(view); kept != shared.event_parts.end()) {
        parts = std::move(kept->second);
        shared.event_parts.erase(kept);
    }
    if (!text.empty() && text.front() == '+') {
        parts.append(text, 1);
        text = std::move(parts);
    }
    // The payload goes on as the page wrote it: an agent's answer is handed on as this text.
    const auto event = read_event_text(text);
    if (event.status != 0) return refuse(event.message);
    shared.app->handle()->deliver_text_from_ui(event.name, event.payload);
    return TRUE;  // answered with undefined: the event was taken
}

/// The page a view showed is gone: its services drop what they kept for it alone. Main thread.
void end_page(WebKitWebView* view) {
    const auto page = shared.pages.find(view);
    const auto label = shared.labels.find(view);
    if (page == shared.pages.end() || label == shared.labels.end()) return;
    if (shared.drops) shared.drops->forget(label->second.first);
    shared.app->host().page_ended(caller{label->second.first, label->second.second, {}, page->second});
}

// Every committed load is a new page: the old one's calls may still arrive, but its state is gone.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    end_page(view);
    shared.event_parts.erase(view);
    shared.pages[view] = ++shared.last_page;
    // The page's own scripts ran as its document started: what waited for it goes now, in order.
    if (auto waiting = shared.before_first_page.extract(view)) {
        for (const auto& script : waiting.mapped().scripts)
            webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
    }
}

auto profile_folder() -> result<std::filesystem::path> {
    auto base = paths::app_data_dir();
    if (!base) return fail(base.error());
    return *base / "webview";
}

auto ensure_context(app_core& app, bool automation, const std::string& byte_origin) -> result<WebKitWebContext*> {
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
    if (!byte_origin.empty()) shared.byte_origins = {byte_origin};
    shared.emit_key = new_emit_key();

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
    const bool own = is_app_origin(uri, dev_build) || uri == "about:blank";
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


auto window_of(WebKitWebView* view) -> std::string {
    auto it = shared.labels.find(view);
    return it == shared.labels.end() ? std::string() : it->second.first;
}

// The content type the page's File gets, as the desktop names the file's kind.
auto content_type_of(const std::filesystem::path& path) -> std::string {
    gboolean uncertain = FALSE;
    gchar* guessed = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
    gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
    std::string out = mime && !uncertain ? mime : "";
    g_free(mime);
    g_free(guessed);
    return out;
}

// The engine asks for a desktop drag's data as it comes over the view, before it hands the page
// its first drag event: the local files of a URI list are kept, and the page's drop script told.
void on_drag_data(WebKitWebView* view, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer) {
    if (!shared.drops || !data) return;
    gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
    const bool uri_list = target && std::string_view(target) == "text/uri-list";
    g_free(target);
    if (!uri_list) return;
    std::vector<std::string> uris;
    if (gchar** list = gtk_selection_data_get_uris(data)) {
        for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
        g_strfreev(list);
    }
    auto files = local_files_of(
        uris,
        [](const std::string& uri) -> std::optional<std::filesystem::path> {
            gchar* name = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
            if (!name) return std::nullopt;  // a file of another host, or no file at all
            std::filesystem::path p(name);
            g_free(name);
            return p;
        },
        content_type_of);
    auto told = shared.drops->offer(window_of(view), std::move(files));
    webkit_web_view_evaluate_javascript(view, desktop_drag_script(told ? told->dump() : "null").c_str(), -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

// The toolkit says "leave" both when a drag goes away and just before it drops: the drag ends
// only when no drop follows in the same turn.
void on_drag_leave(WebKitWebView* view, GdkDragContext*, guint, gpointer) {
    if (!shared.drops || shared.drag_left.count(view)) return;
    shared.drag_left[view] = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* v = static_cast<WebKitWebView*>(data);
            shared.drag_left.erase(v);
            shared.drops->begin(window_of(v));
            webkit_web_view_evaluate_javascript(v, desktop_drag_script("null").c_str(), -1, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
            return G_SOURCE_REMOVE;
        },
        view);
}

auto on_drag_drop(WebKitWebView* view, GdkDragContext*, gint, gint, guint, gpointer) -> gboolean {
    if (!shared.drops) return FALSE;
    if (auto it = shared.drag_left.find(view); it != shared.drag_left.end()) {
        g_source_remove(it->second);
        shared.drag_left.erase(it);
    }
    shared.drops->dropped(window_of(view));
    return FALSE;  // the engine goes on to hand the page its drop
}

}  // namespace

auto wkg_web_view::create(app_core& app, const options& o) -> result<std::unique_ptr<wkg_web_view>> {
    auto ctx = ensure_context(app, o.automation, o.byte_origin);
    if (!ctx) return fail(ctx.error());
    if (o.drops) shared.drops = o.drops;

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    // Injected scripts run only on the application's own pages, and only in the main frame.
    std::vector<std::string> allow = {fmt::format("{}/*", config::interface_origin)};
    if (dev_build) allow.emplace_back("http://localhost:5174/*");
    std::vector<const char*> allow_c;
    for (const auto& a : allow) allow_c.push_back(a.c_str());
    allow_c.push_back(nullptr);
    std::vector<std::string> scripts = {ipc_bootstrap_script(shared.emit_key)};
    if (shared.drops) scripts.push_back(desktop_drop_page_script());
    for (auto& s : app.host().page_scripts()) scripts.push_back(std::move(s));
    for (const auto& s : scripts) {
        WebKitUserScript* us = webkit_user_script_new(s.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_c.data(), nullptr);
        webkit_user_content_manager_add_script(ucm, us);
        webkit_user_script_unref(us);
    }

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *ctx, "user-content-manager", ucm,
                                              "is-controlled-by-automation", o.automation ? TRUE : FALSE, nullptr));
    // Connected before the handler is registered, so no message comes before its signal handler.
    if (!shared.emit_key.empty()) {
        g_signal_connect(ucm, (std::string("script-message-with-reply-received::") + emit_handler).c_str(),
                         G_CALLBACK(on_emit_message), view);
        webkit_user_content_manager_register_script_message_handler_with_reply(ucm, emit_handler, nullptr);
        g_signal_connect(ucm, (std::string("script-message-received::") + emit_part_handler).c_str(),
                         G_CALLBACK(on_emit_part), view);
        webkit_user_content_manager_register_script_message_handler(ucm, emit_part_handler);
    }
    g_object_unref(ucm);
    g_object_ref_sink(view);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, dev_build ? TRUE : FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    shared.labels[view] = {o.window_label, o.label};
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    // Before the engine's own handling of each, which hands the drag to the page.
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), nullptr);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    if (std::getenv("ZT_STARTUP_TRACE")) startup_trace::follow(view);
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

#ifdef ZT_TEST_HOOKS
void snapshot_for_bench(double scale, std::string png_path, reply answer) {
    WebKitWebView* view = nullptr;
    for (const auto& [v, names] : shared.labels)
        if (names.first == "main") view = v;
    if (!view) return answer.reject("no window \"main\"");
    struct job {
        WebKitWebView* view;
        double zoom_before;
        std::string png_path;
        reply answer;
        std::chrono::steady_clock::time_point start{};
    };
    auto* j = new job{view, webkit_web_view_get_zoom_level(view), std::move(png_path), std::move(answer)};
    g_object_ref(view);
    webkit_web_view_set_zoom_level(view, scale);
    // The page lays itself out at the new zoom first: the floor is the snapshot alone.
    g_timeout_add(
        700,
        +[](gpointer data) -> gboolean {
            auto* j = static_cast<job*>(data);
            j->start = std::chrono::steady_clock::now();
            webkit_web_view_get_snapshot(
                j->view, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                +[](GObject* source, GAsyncResult* res, gpointer data) {
                    std::unique_ptr<job> j(static_cast<job*>(data));
                    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - j->start).count();
                    GError* error = nullptr;
                    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &error);
                    webkit_web_view_set_zoom_level(j->view, j->zoom_before);
                    g_object_unref(j->view);
                    if (!surface) {
                        j->answer.reject(error ? error->message : "the snapshot failed");
                        if (error) g_error_free(error);
                        return;
                    }
                    const int width = cairo_image_surface_get_width(surface);
                    const int height = cairo_image_surface_get_height(surface);
                    const auto written =
                        j->png_path.empty() ? CAIRO_STATUS_SUCCESS : cairo_surface_write_to_png(surface, j->png_path.c_str());
                    cairo_surface_destroy(surface);
                    if (written != CAIRO_STATUS_SUCCESS) return j->answer.reject(cairo_status_to_string(written));
                    j->answer.resolve({{"ms", ms}, {"width", width}, {"height", height}});
                },
                j);
            return G_SOURCE_REMOVE;
        },
        j);
}
#endif

wkg_web_view::~wkg_web_view() {
    end_page(view_);
    if (auto it = shared.drag_left.find(view_); it != shared.drag_left.end()) {
        g_source_remove(it->second);
        shared.drag_left.erase(it);
    }
    shared.pages.erase(view_);
    shared.before_first_page.erase(view_);
    shared.event_parts.erase(view_);
    shared.labels.erase(view_);
    if (shared.automation_view == view_) shared.automation_view = nullptr;
    g_object_unref(view_);
}

void wkg_web_view::evaluate(const std::string& script) {
    if (!shared.pages.contains(view_)) {
        auto& waiting = shared.before_first_page[view_];
        waiting.scripts.push_back(script);
        if (waiting.scripts.size() > before_first_page_limit) {
            waiting.scripts.pop_front();
            if (!waiting.dropped)
                log::warn(log_target, "too many scripts before the first page of a web view: the oldest are dropped");
            waiting.dropped = true;
        }
        return;
    }
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void wkg_web_view::zoom(double factor) {
    double level = factor == 0 ? 1.0 : webkit_web_view_get_zoom_level(view_) * factor;
    webkit_web_view_set_zoom_level(view_, std::clamp(level, 0.25, 5.0));
}

}  // namespace zt::shell
