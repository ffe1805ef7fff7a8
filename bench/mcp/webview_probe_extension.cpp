// zt-webview-probe's web process extension: answers the probe's user messages inside the web
// process, so the probe can time a user message as the way into the page beside evaluate_javascript.
// "echo" is answered at once with its own text (no page script at all); "dispatch" runs its text
// in the page's main world, whose listener answers with a script message as with the other ways.

#include <webkit2/webkit-web-extension.h>

namespace {

// The page's main frame, as the default world last saw its window object made.
gpointer main_frame = nullptr;

auto on_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) -> gboolean {
    const char* name = webkit_user_message_get_name(message);
    GVariant* params = webkit_user_message_get_parameters(message);
    const char* text = params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) ? g_variant_get_string(params, nullptr) : "";
    if (g_strcmp0(name, "echo") == 0) {
        webkit_user_message_send_reply(message, webkit_user_message_new("echo", g_variant_new_string(text)));
        return TRUE;
    }
    if (g_strcmp0(name, "dispatch") == 0 && main_frame) {
        JSCContext* js = webkit_frame_get_js_context(static_cast<WebKitFrame*>(main_frame));
        if (JSCValue* v = jsc_context_evaluate(js, text, -1)) g_object_unref(v);
        g_object_unref(js);
        return TRUE;  // sent without a reply expected
    }
    return FALSE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(+[](WebKitScriptWorld*, WebKitWebPage*, WebKitFrame* frame, gpointer) {
                         if (!webkit_frame_is_main_frame(frame) || main_frame == frame) return;
                         if (main_frame) g_object_remove_weak_pointer(G_OBJECT(main_frame), &main_frame);
                         main_frame = frame;
                         g_object_add_weak_pointer(G_OBJECT(frame), &main_frame);
                     }),
                     nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) {
                         g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
                     }),
                     nullptr);
}
