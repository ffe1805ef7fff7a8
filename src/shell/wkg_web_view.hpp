#pragma once
//! The WebKitGTK web view of a window: the interface scheme, the command channel, injected scripts.

#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/result.hpp"

namespace zt::shell {

class app_core;
class desktop_drops;

class wkg_web_view {
public:
    struct options {
        std::string label;         // web view label ("main")
        std::string window_label;  // its window's label
        std::string url;           // page of the interface, "index.html"
        bool automation = false;   // driven by WebKitWebDriver
        std::string byte_origin;   // the loopback byte endpoint the page may reach, if any
        std::shared_ptr<desktop_drops> drops;  // where files dragged from the desktop are kept; none: not taken
    };

    /// Creates the web view on the shared web context (made on first use, with the profile folder
    /// under the application data folder) and starts loading its page.
    static auto create(app_core& app, const options& o) -> result<std::unique_ptr<wkg_web_view>>;
    ~wkg_web_view();
    wkg_web_view(const wkg_web_view&) = delete;
    auto operator=(const wkg_web_view&) -> wkg_web_view& = delete;

    [[nodiscard]] auto widget() const -> GtkWidget* { return GTK_WIDGET(view_); }
    /// Runs a script in the page's main frame; before the view's first page came, once it comes. Main thread.
    void evaluate(const std::string& script);
    /// Multiplies the zoom level (factor 0 resets it).
    void zoom(double factor);

private:
    explicit wkg_web_view(WebKitWebView* view) : view_(view) {}
    WebKitWebView* view_;
};

#ifdef ZT_TEST_HOOKS
class reply;
/// Test builds only, for the picture benchmark's floor: the web view's own snapshot of the whole
/// document of the window "main" at `scale` device pixels per CSS pixel (the page zoomed, given time
/// to lay out, then snapshot, then zoomed back). Answers {ms, width, height}: the snapshot's own time
/// and its pixel size. A `png_path` that is not empty gets the snapshot's pixels as a PNG, for the
/// tests that compare a map picture with it. Main thread.
void snapshot_for_bench(double scale, std::string png_path, reply answer);
#endif

}  // namespace zt::shell
