// zt-webview-probe [--rounds N]: the web view's own floor for an operation's round trip, core ->
// page -> core, with nothing of the program in between. A GTK window holds one WebKitGTK view set
// up as the program's (its own web context and profile, a page of a custom secure scheme, a user
// script at document start in the top frame, script message handlers with and without a reply);
// each round sends a tiny operation into the page, whose listener answers at once. Every way the
// platform offers is timed: evaluate_javascript with the answer as a script message (with or
// without a reply) or as the script's own result, call_async_javascript_function, sent from the
// GTK thread itself or handed over from an event loop thread of its own as the agent bridge's HTTP
// loops do (g_idle_add at default or high priority), and the hand-over alone without the page.
// With its web process extension (probe-extension/ beside it) a user message is timed too: echoed by
// the extension, and as the way into the page (the extension runs the dispatch in the page).
// Prints one line per way: "probe <name> p50 <ms> p95 <ms> to-page <ms> back <ms>"; the last two
// are means of the two legs, from the page's Date.now() at the operation's arrival against the
// core's clock: it counts whole milliseconds, rounded down, so half a millisecond is moved from the
// way back to the way in, and they are rough (performance.now() is no better: WebKit coarsens it
// to whole milliseconds too, and its origin is off the system clock by a millisecond or more).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/page_scripts.hpp"

namespace {

namespace asio = boost::asio;
using steady = std::chrono::steady_clock;

constexpr const char* key = "0123456789abcdef0123456789abcdef";  // stands for the launch's key

// The page: a listener table as the program's channel keeps it; the probe's listener answers each
// operation at once through the handler named in it, with the page's clock at its arrival.
constexpr const char* page_script = R"JS((function () {
  const listeners = new Map();
  const handlers = window.webkit.messageHandlers;
  const withReply = handlers.probeReply.postMessage.bind(handlers.probeReply);
  const plain = handlers.probePlain.postMessage.bind(handlers.probePlain);
  const part = handlers.probePart.postMessage.bind(handlers.probePart);
  // The bench's map of 1,000 nodes (the root, 9 branches, 90 below them, 900 leaves), for the ways
  // that carry a whole tree back as get_all_nodes does.
  const leaf = (id) => ({ id, topic: "Leaf " + id });
  const tree = { id: "root", topic: "Bench map", children: [] };
  for (let a = 0; a < 9; a++) {
    const mid = [];
    for (let b = 0; b < 10; b++) {
      const leaves = [];
      for (let c = 0; c < 10; c++) leaves.push(leaf("n" + a + "-" + b + "-" + c));
      mid.push({ id: "n" + a + "-" + b, topic: "Topic " + a + "." + b, children: leaves });
    }
    tree.children.push({ id: "n" + a, topic: "Branch " + a, children: mid });
  }
  window.__probe = {
    dispatch(event, payload) {
      const set = listeners.get(event);
      if (set) for (const h of [...set]) h(payload);
    },
  };
  const answerOf = (e) => JSON.stringify({ event: "success", payload: { requestId: e.requestId, payload: "Done.", at: Date.now() } });
  listeners.set("operation", new Set([(e) => {
    if (e.answer === "result") return;
    if (e.answer === "tree" || e.answer === "tree-parts") {
      const text = JSON.stringify({ event: "success", payload: { requestId: e.requestId, payload: tree } });
      if (e.answer === "tree") return withReply(@KEY@ + text);
      // As the program's channel sends a long event: parts without a reply, the last marked, with it.
      let at = 0;
      for (; at + @PART@ < text.length; at += @PART@) part(@KEY@ + text.slice(at, at + @PART@));
      return withReply(@KEY@ + "+" + text.slice(at));
    }
    const text = answerOf(e);
    if (e.answer === "plain") plain(@KEY@ + text);
    else withReply(@KEY@ + text);
  }]));
  // The way that answers with the script's own value.
  window.__probeResult = (e) => answerOf(e);
})();
)JS";

auto epoch_ms() -> double {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

auto ms_between(steady::time_point a, steady::time_point b) -> double {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

enum class sender { gtk, loop_default, loop_high };
enum class road { reply, plain, eval_result, call_async, hand_over, user_echo, user_dispatch, tree, tree_parts };

struct way {
    const char* name;
    sender from;
    road how;
};

struct sample {
    double total = 0;
    double to_page = -1;  // epoch ms, page clock minus the core's at sending
    double back = -1;
};

struct state {
    WebKitWebView* view = nullptr;
    asio::io_context loop;  // the bridge's HTTP loop stand-in
    // The round in flight (GTK thread only, but for the loop's own clock).
    way current{};
    std::uint64_t round = 0;
    steady::time_point sent_steady;
    double sent_epoch = 0;
    std::function<void(double total, double page_at)> on_answer;  // GTK thread
    bool page_ready = false;
    int extension = -1;  // the web process extension answered (1) or not (0); -1: not yet
};
state s;

// The program's dispatch of an "operation" event; the ways answering with a value add its answer.
auto operation_script(std::uint64_t round, road how) -> std::string {
    const bool result = how == road::eval_result || how == road::call_async;
    const std::string id = "\"5f0c2a9e41d7b3aa-" + std::to_string(round) + "\"";
    std::string script = "window.__probe && window.__probe.dispatch(\"operation\", {\"event\":\"addChild\",\"data\":"
                         "{\"parentId\":\"no-such-node\",\"topic\":\"probe\"},\"requestId\":" + id + ",\"answer\":\"" +
                         (how == road::plain       ? "plain"
                          : how == road::tree      ? "tree"
                          : how == road::tree_parts ? "tree-parts"
                          : result                 ? "result"
                                                   : "reply") +
                         "\"});";
    if (how == road::eval_result) script += " window.__probeResult({requestId: " + id + "});";
    if (how == road::call_async) script += " return window.__probeResult({requestId: " + id + "});";
    return script;
}

// The page's answer text: the page's clock at its arrival is the number after "at":.
auto page_clock(const char* text) -> double {
    const char* at = std::strstr(text, "\"at\":");
    return at ? std::strtod(at + 5, nullptr) : -1;
}

void answered(const char* text) {
    const auto now = steady::now();
    if (s.on_answer) s.on_answer(ms_between(s.sent_steady, now), text ? page_clock(text) : -1);
}

auto message_text(JSCValue* value) -> std::string {
    if (!jsc_value_is_string(value)) return {};
    char* t = jsc_value_to_string(value);
    std::string out = t ? t : "";
    g_free(t);
    return out;
}

// The parts of a long answer, kept as the program keeps them until the last one comes.
std::string parts;

auto on_reply_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) -> gboolean {
    const std::string text = message_text(value);
    if (text.compare(0, std::strlen(key), key) != 0) {
        webkit_script_message_reply_return_error_message(reply, "refused");
        return TRUE;
    }
    parts.clear();
    answered(text.c_str() + std::strlen(key));
    return TRUE;
}

void on_part_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    const std::string text = message_text(webkit_javascript_result_get_js_value(result));
    if (text.compare(0, std::strlen(key), key) == 0) parts.append(text, std::strlen(key));
}

void on_plain_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    const std::string text = message_text(webkit_javascript_result_get_js_value(result));
    if (text.compare(0, std::strlen(key), key) == 0) answered(text.c_str() + std::strlen(key));
}

// Sends the current round into the page (GTK thread).
void send_round() {
    s.sent_steady = steady::now();
    s.sent_epoch = epoch_ms();
    const auto how = s.current.how;
    if (how == road::hand_over) return answered(nullptr);
    const std::string script = operation_script(++s.round, how);
    if (how == road::user_echo) {
        webkit_web_view_send_message_to_page(
            s.view, webkit_user_message_new("echo", g_variant_new_string("probe")), nullptr,
            +[](GObject* source, GAsyncResult* res, gpointer) {
                GError* error = nullptr;
                if (WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), res, &error))
                    g_object_unref(reply);
                if (error) g_error_free(error);
                answered(nullptr);
            },
            nullptr);
        return;
    }
    if (how == road::user_dispatch) {
        webkit_web_view_send_message_to_page(s.view, webkit_user_message_new("dispatch", g_variant_new_string(script.c_str())),
                                             nullptr, nullptr, nullptr);
        return;
    }
    if (how == road::reply || how == road::plain || how == road::tree || how == road::tree_parts) {
        webkit_web_view_evaluate_javascript(s.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
        return;
    }
    const auto done = +[](GObject* source, GAsyncResult* res, gpointer data) {
        GError* error = nullptr;
        const bool call = GPOINTER_TO_INT(data) != 0;
        JSCValue* v = call ? webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error)
                           : webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
        const std::string text = v ? message_text(v) : std::string();
        if (v) g_object_unref(v);
        if (error) {
            std::fprintf(stderr, "probe: the script failed: %s\n", error->message);
            g_error_free(error);
        }
        answered(text.c_str());
    };
    if (how == road::eval_result) {
        webkit_web_view_evaluate_javascript(s.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, done, GINT_TO_POINTER(0));
        return;
    }
    webkit_web_view_call_async_javascript_function(s.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                                   nullptr, nullptr, done, GINT_TO_POINTER(1));
}

auto idle_once(gint priority, std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        priority,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

auto percentile(std::vector<double> v, double q) -> double {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::min<double>(v.size() - 1, q / 100.0 * static_cast<double>(v.size())));
    return v[i];
}

// Mean of the lower 95 %: the page's clock is too coarse for a median, and a few slow rounds
// would move a plain mean.
auto trimmed_mean(std::vector<double> v) -> double {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    v.resize(std::max<std::size_t>(1, v.size() * 95 / 100));
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

// Runs `rounds` rounds of one way, one after another, and prints its line when `print`. The GTK
// thread turns its loop meanwhile.
void run_way(const way& w, int rounds, bool print) {
    std::vector<sample> samples;
    std::atomic<bool> done{false};
    int left = rounds;
    steady::time_point loop_sent;
    std::function<void()> next;
    // The answer, on the GTK thread: from the GTK thread's own sending, the next round is sent from
    // a fresh turn of its loop; from the loop thread, the answer wakes the loop as the bridge's does.
    s.on_answer = [&](double total, double page_at) {
        const double back = page_at > 0 ? epoch_ms() - page_at : -1;
        const double to_page = page_at > 0 ? page_at - s.sent_epoch : -1;
        if (w.from == sender::gtk) {
            samples.push_back({total, to_page, back});
            idle_once(G_PRIORITY_DEFAULT, next);
            return;
        }
        asio::post(s.loop, [&, to_page, back] {
            samples.push_back({ms_between(loop_sent, steady::now()), to_page, back});
            next();
        });
    };
    next = [&] {
        if (left-- == 0) {
            done = true;
            g_main_context_wakeup(nullptr);
            return;
        }
        s.current = w;
        if (w.from == sender::gtk) return send_round();
        loop_sent = steady::now();
        idle_once(w.from == sender::loop_high ? G_PRIORITY_HIGH : G_PRIORITY_DEFAULT, send_round);
    };
    if (w.from == sender::gtk) idle_once(G_PRIORITY_DEFAULT, next);
    else asio::post(s.loop, next);
    while (!done) g_main_context_iteration(nullptr, TRUE);
    s.on_answer = nullptr;
    if (!print) return;
    std::vector<double> total, to_page, back;
    for (const auto& x : samples) {
        total.push_back(x.total);
        if (x.to_page >= 0 || x.back >= 0) {
            to_page.push_back(x.to_page);
            back.push_back(x.back);
        }
    }
    std::printf("probe %-30s p50 %6.3f p95 %6.3f", w.name, percentile(total, 50), percentile(total, 95));
    if (!to_page.empty()) std::printf(" to-page %5.2f back %5.2f", trimmed_mean(to_page) + 0.5, trimmed_mean(back) - 0.5);
    std::printf("\n");
    std::fflush(stdout);
}

void serve(WebKitURISchemeRequest* req, gpointer) {
    static const std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>probe</body></html>";
    GInputStream* stream = g_memory_input_stream_new_from_data(html.data(), static_cast<gssize>(html.size()), nullptr);
    webkit_uri_scheme_request_finish(req, stream, static_cast<gint64>(html.size()), "text/html");
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 300;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "probe: no display\n");
        return 2;
    }
    char folder[] = "/tmp/zt-webview-probe-XXXXXX";
    if (!g_mkdtemp(folder)) return 2;
    const std::string data = std::string(folder) + "/data", cache = std::string(folder) + "/cache";
    WebKitWebsiteDataManager* mgr =
        webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(mgr);
    g_object_unref(mgr);
    webkit_web_context_register_uri_scheme(ctx, "probe", serve, nullptr, nullptr);
    // The extension for the user message ways lies beside the probe, as CMake builds it.
    if (gchar* self = g_file_read_link("/proc/self/exe", nullptr)) {
        const auto extensions = std::filesystem::path(self).parent_path() / "probe-extension";
        g_free(self);
        std::error_code ec;
        if (std::filesystem::is_directory(extensions, ec))
            webkit_web_context_set_web_extensions_directory(ctx, extensions.c_str());
    }
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx), "probe");

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    std::string script = page_script;
    const std::string quoted = std::string("\"") + key + "\"";
    for (std::size_t at; (at = script.find("@KEY@")) != std::string::npos;) script.replace(at, 5, quoted);
    for (std::size_t at; (at = script.find("@PART@")) != std::string::npos;) script.replace(at, 6, std::to_string(zt::shell::emit_part_chars));
    const char* allow[] = {"probe://localhost/*", nullptr};
    WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);
    g_signal_connect(ucm, "script-message-with-reply-received::probeReply", G_CALLBACK(on_reply_message), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "probeReply", nullptr);
    g_signal_connect(ucm, "script-message-received::probePlain", G_CALLBACK(on_plain_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(ucm, "probePlain");
    g_signal_connect(ucm, "script-message-received::probePart", G_CALLBACK(on_part_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(ucm, "probePart");

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    s.view = view;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                         if (e == WEBKIT_LOAD_FINISHED) s.page_ready = true;
                     }),
                     nullptr);

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 1024, 768);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    gtk_widget_show_all(win);
    webkit_web_view_load_uri(view, "probe://localhost/index.html");
    const auto until = steady::now() + std::chrono::seconds(20);
    while (!s.page_ready && steady::now() < until) g_main_context_iteration(nullptr, TRUE);
    if (!s.page_ready) {
        std::fprintf(stderr, "probe: the page did not load\n");
        return 1;
    }

    // Whether the extension is there: one echo, answered or refused.
    webkit_web_view_send_message_to_page(
        view, webkit_user_message_new("echo", g_variant_new_string("probe")), nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer) {
            GError* error = nullptr;
            WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), res, &error);
            s.extension = reply ? 1 : 0;
            if (reply) g_object_unref(reply);
            if (error) g_error_free(error);
        },
        nullptr);
    const auto echo_until = steady::now() + std::chrono::seconds(5);
    while (s.extension < 0 && steady::now() < echo_until) g_main_context_iteration(nullptr, TRUE);

    auto work = asio::make_work_guard(s.loop);
    std::thread loop_thread([] { s.loop.run(); });

    std::vector<way> ways = {
        {"gtk:hand-over-only", sender::gtk, road::hand_over},
        {"loop:idle-default:hand-over", sender::loop_default, road::hand_over},
        {"loop:idle-high:hand-over", sender::loop_high, road::hand_over},
        {"gtk:eval+message-reply", sender::gtk, road::reply},
        {"gtk:eval+message-plain", sender::gtk, road::plain},
        {"gtk:eval-result", sender::gtk, road::eval_result},
        {"gtk:call-async-result", sender::gtk, road::call_async},
        {"loop:idle-default:eval+reply", sender::loop_default, road::reply},
        {"loop:idle-high:eval+reply", sender::loop_high, road::reply},
        {"loop:idle-default:eval+plain", sender::loop_default, road::plain},
        {"loop:idle-default:eval-result", sender::loop_default, road::eval_result},
        {"loop:idle-default:tree+reply", sender::loop_default, road::tree},
        {"loop:idle-default:tree-parts", sender::loop_default, road::tree_parts},
    };
    if (s.extension == 1) {
        ways.push_back({"gtk:user-message-echo", sender::gtk, road::user_echo});
        ways.push_back({"gtk:user-message+message-reply", sender::gtk, road::user_dispatch});
        ways.push_back({"loop:idle-default:user+reply", sender::loop_default, road::user_dispatch});
    } else {
        std::printf("probe: no web process extension, no user message ways\n");
    }
    for (const auto& w : ways) run_way(w, std::min(rounds, 30), false);  // warm-up: code paths, the page's JIT
    for (const auto& w : ways) run_way(w, rounds, true);

    work.reset();
    s.loop.stop();
    loop_thread.join();
    gtk_widget_destroy(win);
    g_object_unref(ctx);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);  // the profile is the probe's alone
    return 0;
}
