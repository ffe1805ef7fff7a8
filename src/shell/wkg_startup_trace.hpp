#pragma once
//! The start-up benchmark's trace lines on standard error, written alike by the program (with
//! ZT_STARTUP_TRACE set) and by the benchmark's bare WebKitGTK baseline, whose lines it compares.

#include <webkit2/webkit2.h>

namespace zt::shell::startup_trace {

/// "startup loaded <ms since the epoch>": the program has announced its start.
void loaded();

/// Follows `view`: when its first page has loaded, "startup page-loaded <ms since the epoch>", then,
/// once the page measured its first contentful paint, "startup first-paint <ms since the epoch>"
/// ("startup first-paint unknown: <why>" when it cannot say).
void follow(WebKitWebView* view);

}  // namespace zt::shell::startup_trace
