// The clipboard service on GTK's CLIPBOARD selection (text only).
#include <gtk/gtk.h>

#include "shell/services/args.hpp"
#include "shell/services/services.hpp"
#include "shell/services/window_events.hpp"

namespace zt::shell::services {
namespace {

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
            gtk_clipboard_set_text(cb, text->data(), static_cast<gint>(text->size()));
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
