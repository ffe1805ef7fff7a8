/*
 * Writes start-up moments to standard error as milliseconds since the epoch. The first finished
 * load prints its line at once, then asks the page for its first contentful paint; that line comes
 * later, from the asynchronous callback, though its time may be the earlier one.
 */
#include "shell/wkg_startup_trace.hpp"

#include <chrono>
#include <cstdio>

namespace zt::shell::startup_trace {
namespace {

// Wall clock rather than a steady one: the page's performance.timeOrigin counts from the same
// epoch, so the lines compare.
auto epoch_ms() -> double {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    // One flag for the process, not per view: reloads and other followed views print nothing more.
    static bool done = false;
    if (done) return;
    done = true;
    std::fprintf(stderr, "startup page-loaded %.1f\n", epoch_ms());
    // Resolves to timeOrigin plus startTime: 5000 and 120.5 give 5120.5. With "buffered", a paint
    // recorded before the observer started still reaches it.
    static const char* body = R"JS(return await new Promise((resolve) => {
      const at = (e) => resolve(performance.timeOrigin + e.startTime);
      const have = performance.getEntriesByName("first-contentful-paint")[0];
      if (have) return at(have);
      new PerformanceObserver((list, obs) => {
        const e = list.getEntriesByName("first-contentful-paint")[0];
        if (e) { obs.disconnect(); at(e); }
      }).observe({ type: "paint", buffered: true });
    });)JS";
    webkit_web_view_call_async_javascript_function(
        view, body, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer) {
            GError* error = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
            if (v) {
                std::fprintf(stderr, "startup first-paint %.1f\n", jsc_value_to_double(v));
                g_object_unref(v);
            } else {
                std::fprintf(stderr, "startup first-paint unknown: %s\n", error ? error->message : "");
                if (error) g_error_free(error);
            }
            std::fflush(stderr);
        },
        nullptr);
}

}  // namespace

void loaded() {
    std::fprintf(stderr, "startup loaded %.1f\n", epoch_ms());
    std::fflush(stderr);
}

void follow(WebKitWebView* view) { g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr); }

}  // namespace zt::shell::startup_trace
