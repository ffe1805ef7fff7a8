#include "shell/software_gl.hpp"

#include <cstdlib>

#include <epoxy/egl.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace zt::shell {

namespace {

auto has_client_extension(const char* name) -> bool {
    // Null where EGL has no client extensions at all.
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    return extensions && epoxy_extension_in_string(extensions, name);
}

/// The EGL display of GDK's own connection, as the web view opens it.
auto egl_display_of(GdkDisplay* display) -> EGLDisplay {
    if (!has_client_extension("EGL_EXT_platform_base")) return EGL_NO_DISPLAY;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display) && has_client_extension("EGL_EXT_platform_x11"))
        return eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_EXT, gdk_x11_display_get_xdisplay(display), nullptr);
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display) && has_client_extension("EGL_EXT_platform_wayland"))
        return eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_EXT, gdk_wayland_display_get_wl_display(display), nullptr);
#endif
    return EGL_NO_DISPLAY;
}

}  // namespace

auto display_gl_is_software(GdkDisplay* display) -> bool {
    if (!display || !has_client_extension("EGL_EXT_device_query")) return false;
    EGLDisplay egl = egl_display_of(display);
    if (egl == EGL_NO_DISPLAY) return false;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(egl, &major, &minor)) return false;
    bool software = false;
    EGLAttrib device = 0;
    if (eglQueryDisplayAttribEXT(egl, EGL_DEVICE_EXT, &device) && device) {
        const char* extensions = eglQueryDeviceStringEXT(reinterpret_cast<EGLDeviceEXT>(device), EGL_EXTENSIONS);
        software = extensions && epoxy_extension_in_string(extensions, "EGL_MESA_device_software");
    }
    // The display stays initialised: the web view opens this same one next, and initialising it
    // (loading the driver) is the costly part.
    return software;
}

void choose_web_painting(GdkDisplay* display) {
    if (std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING")) return;
    if (display_gl_is_software(display)) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace zt::shell
