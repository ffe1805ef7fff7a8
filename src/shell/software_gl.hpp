#pragma once
//! Whether the display's GL is drawn by the processor (Mesa's software rasterisers: a virtual X
//! server, a remote session, a machine without a GPU driver), and what the web view makes of it.

#include <gdk/gdk.h>

namespace zt::shell {

/// True when the display's EGL device is a software one. False when it has a GPU behind it, and
/// when EGL cannot say (no EGL, no device query): the web view's own choice then stands.
auto display_gl_is_software(GdkDisplay* display) -> bool;

/// Before the first web view: on a software GL the web view paints on the processor, not through
/// its GPU painting threads (which gain nothing there, and crash inside the software driver on
/// large maps). A WEBKIT_SKIA_ENABLE_CPU_RENDERING the user set is kept. Call it before any other
/// thread starts: it sets the process's environment, which the web process inherits.
void choose_web_painting(GdkDisplay* display);

}  // namespace zt::shell
