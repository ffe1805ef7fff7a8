// The clipboard service on GTK's CLIPBOARD selection (text only).
#include <gtk/gtk.h>

#include <cstring>
#include <string>

#include "shell/services/args.hpp"
#include "shell/services/services.hpp"
#include "shell/services/window_events.hpp"

namespace zt::shell::services {
namespace {

// The "text/plain" family of targets, with or without a charset.
constexpr std::string_view text_plain = "text/plain";

[[nodiscard]] auto charset_of(std::string_view target) -> std::string_view {
    constexpr std::string_view marker = ";charset=";
    const auto at = target.find(marker);
    return at == std::string_view::npos ? std::string_view{} : target.substr(at + marker.size());
}

// Serves the owned text in the form a requestor asks for. GTK's own text handler turns every line
// feed into CR LF for the "text/plain" targets, so other programs asking for those would receive
// line ends the text never had; they get the text's own bytes here. The other text targets
// (UTF8_STRING, STRING, TEXT, COMPOUND_TEXT) go through GTK, which keeps the line feeds.
void serve_text(GtkClipboard*, GtkSelectionData* data, guint, gpointer owned) {
    const auto& text = *static_cast<const std::string*>(owned);
    gchar* name = gdk_atom_name(gtk_selection_data_get_target(data));
    const std::string target = name ? name : "";
    g_free(name);
    if (target.rfind(text_plain, 0) != 0) {
        gtk_selection_data_set_text(data, text.data(), static_cast<gint>(text.size()));
        return;
    }
    const auto charset = std::string(charset_of(target));
    const auto set_bytes = [&](const char* bytes, std::size_t size) {
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(bytes),
                               static_cast<gint>(size));
    };
    // Without a charset the text goes as UTF-8, as the program's other text targets carry it.
    if (charset.empty() || g_ascii_strcasecmp(charset.c_str(), "utf-8") == 0) return set_bytes(text.data(), text.size());
    gsize written = 0;
    gchar* converted = g_convert_with_fallback(text.data(), static_cast<gssize>(text.size()), charset.c_str(), "UTF-8", "?",
                                               nullptr, &written, nullptr);
    if (!converted) return;  // a charset GLib cannot write: the requestor is refused, as GTK would
    set_bytes(converted, written);
    g_free(converted);
}

void release_text(GtkClipboard*, gpointer owned) { delete static_cast<std::string*>(owned); }

// Owns the CLIPBOARD selection with `text`, offering every text target GTK offers.
void put_text(GtkClipboard* cb, std::string text) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    // The clipboard frees the text through release_text when another owner takes the selection.
    auto* owned = new std::string(std::move(text));
    if (!gtk_clipboard_set_with_data(cb, targets, static_cast<guint>(count), serve_text, release_text, owned)) delete owned;
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
}

class clipboard_service final : public plugin {
public:
    [[nodiscard]] auto name() const -> std::string override { return "clipboard-manager"; }

    void handle(const plugin_call& call, reply answer) override {
        const auto& c = call.command;
        if (c != "read_text" && c != "write_text") return answer.reject(command_not_found(c));
        if (!have_display()) return answer.reject("the clipboard is not available: no display");
        GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (c == "write_text") {
            args_reader args(call.args, c);
            auto text = args.string("text");
            if (!text) return answer.reject(text.error().message);
            put_text(cb, std::move(*text));
            // Hand the text to a clipboard manager, if one runs, so it outlives the program.
            gtk_clipboard_set_can_store(cb, nullptr, 0);
            return answer.resolve(nullptr);
        }
        // The owner may be another program: the text arrives on a later turn of the loop.
        gtk_clipboard_request_text(
            cb,
            [](GtkClipboard*, const gchar* text, gpointer data) {
                std::unique_ptr<reply> r(static_cast<reply*>(data));
                if (!text) return r->reject("the clipboard holds no text");
                r->resolve(std::string(text));
            },
            new reply(answer));
    }
};

}  // namespace

auto make_clipboard_service() -> plugin_ptr { return std::make_unique<clipboard_service>(); }

}  // namespace zt::shell::services
