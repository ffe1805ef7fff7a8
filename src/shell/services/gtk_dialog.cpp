// The dialog service: GTK's native file choosers and message dialogs, shown without blocking the
// loop. A file the user picks is admitted to the file-system scope for that one path.
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "common/log.hpp"
#include "shell/access/access.hpp"
#include "shell/services/args.hpp"
#include "shell/services/services.hpp"
#include "shell/services/window_events.hpp"

namespace zt::shell::services {
namespace {

using ojson = nlohmann::ordered_json;

// The checked form of a chooser's "options" argument. Each filter pairs a display name with its
// extensions, written without the leading dot.
struct file_options {
    std::string title;
    std::optional<std::string> default_path;
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
    bool multiple = false;
    bool directory = false;
};

// Reads in two steps: the outer reader takes the "options" object from the call, the inner one
// takes the fields from that object. The first field of the wrong type ends the reading with its
// error, so a chooser is not built from half-read options.
auto read_options(const plugin_call& call) -> result<file_options> {
    args_reader args(call.args, call.command);
    auto o = args.optional_object("options");
    if (!o) return fail(o.error());
    args_reader opts(*o, call.command, "options");
    file_options out;
    auto wrap = [&](const error& e) { return fail(e); };
    auto title = opts.optional_string("title");
    if (!title) return wrap(title.error());
    // An absent title and an empty one end up the same; show_chooser turns both into a null title,
    // which leaves the choice to GTK.
    out.title = title->value_or("");
    auto dp = opts.optional_string("defaultPath");
    if (!dp) return wrap(dp.error());
    out.default_path = *dp;
    auto multiple = opts.optional_boolean("multiple");
    if (!multiple) return wrap(multiple.error());
    out.multiple = multiple->value_or(false);
    auto directory = opts.optional_boolean("directory");
    if (!directory) return wrap(directory.error());
    out.directory = directory->value_or(false);
    // Filters that are missing or null mean no filtering, while a value of another type than a
    // list is an error.
    if (auto it = o->find("filters"); it != o->end() && !it->is_null()) {
        if (!it->is_array()) return args.error("options", "filters must be a list of {name, extensions}");
        for (const auto& f : *it) {
            args_reader fr(f, call.command);
            auto name = fr.string("name");
            auto ext = fr.strings("extensions");
            // One badly formed entry fails the whole call, with the same message whichever part of
            // it was wrong.
            if (!f.is_object() || !name || !ext) return args.error("options", "filters must be a list of {name, extensions}");
            out.filters.emplace_back(*name, *ext);
        }
    }
    return out;
}

/// Admits a picked path to the file-system scope: the path itself and, for a folder, its direct entries.
void admit(application& app, const std::string& path) {
    // A refusal by the scope is only logged: the path is still given to the page, though file
    // access to it may then be denied.
    if (auto r = app.fs_scope().allow(path, false); !r)
        log::warn("zt_shell", "could not admit a picked path to the file scope: {}", r.error().message);
}

// What the response handler needs after show_chooser has returned. It lives on the heap and
// belongs to on_chooser_response; app is a plain pointer, so the application must outlive the open
// dialog.
struct chooser_state {
    application* app;
    reply answer;
    bool multiple;
    bool save;
};

// Ends a chooser: takes the state back into a unique_ptr, answers the call and drops the dialog.
// It must run once per dialog, because a second response would use freed state. Any response but
// ACCEPT answers null, which is how the page learns that the user cancelled.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<chooser_state> s(static_cast<chooser_state*>(data));
    ojson result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        std::vector<std::string> picked;
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        // GTK hands over both the list and its strings, so each name is freed once copied and the
        // list cells are freed after the loop.
        for (GSList* f = files; f; f = f->next) {
            picked.emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
        }
        g_slist_free(files);
        for (auto& p : picked) {
            // The normalized form replaces the picked one before admission, so the path the page
            // receives is the same text the scope was given. If normalizing fails, the path is
            // used as GTK gave it.
            if (auto n = normalize_absolute(p)) p = *n;
            admit(*s->app, p);
        }
        // The shape of the answer follows the request and not the number of files: with multiple
        // set, one picked file is still a list of one; otherwise it is a plain string.
        if (s->multiple) result = picked;
        else if (!picked.empty()) result = picked.front();
    }
    s->answer.resolve(std::move(result));
    // Releases the reference that gtk_file_chooser_native_new gave to show_chooser, which keeps
    // the dialog alive until here.
    g_object_unref(dialog);
}

// Serves both "open" and "save". Arguments are checked before the display, so a malformed call is
// reported as such even where no dialog can be shown. The function returns as soon as the dialog
// is up; the answer comes later from on_chooser_response.
void show_chooser(const plugin_call& call, reply answer, bool save) {
    auto o = read_options(call);
    if (!o) return answer.reject(o.error().message);
    if (!have_display()) return answer.reject("dialogs are not available: no display");
    // Saving takes precedence, so the directory option has no effect on a save dialog.
    const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : o->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                       : GTK_FILE_CHOOSER_ACTION_OPEN;
    auto* parent = static_cast<GtkWindow*>(toolkit_window(call.from.window));
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        o->title.empty() ? nullptr : o->title.c_str(), parent, action, save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // GTK does not allow multiple selection in save mode, so the option is masked out there.
    gtk_file_chooser_set_select_multiple(fc, !save && o->multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    for (const auto& [name, exts] : o->filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, name.c_str());
        // An extension becomes a glob: "png" gives "*.png". A lone "*" stays as it is, since "*.*"
        // would leave out names without a dot.
        for (const auto& e : exts) gtk_file_filter_add_pattern(filter, (e == "*" ? std::string("*") : "*." + e).c_str());
        // The chooser takes over the new filter's floating reference, so there is nothing to unref
        // here.
        gtk_file_chooser_add_filter(fc, filter);
    }
    // An existing folder is simply opened. Otherwise a save dialog splits the path, because the
    // file need not exist yet: "/home/me/a.txt" opens /home/me and suggests "a.txt". For a
    // relative "a.txt" only the name is used, as its folder part would be ".". An open dialog
    // selects the file itself.
    if (o->default_path && !o->default_path->empty()) {
        const std::string& dp = *o->default_path;
        if (g_file_test(dp.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(fc, dp.c_str());
        } else if (save) {
            gchar* dir = g_path_get_dirname(dp.c_str());
            gchar* base = g_path_get_basename(dp.c_str());
            if (g_path_is_absolute(dp.c_str())) gtk_file_chooser_set_current_folder(fc, dir);
            gtk_file_chooser_set_current_name(fc, base);
            g_free(dir);
            g_free(base);
        } else {
            gtk_file_chooser_set_filename(fc, dp.c_str());
        }
    }
    // The same mask as for the chooser's selection mode, so a save answers with a single path and
    // not a list. From here the reply belongs to the state.
    auto* state = new chooser_state{&call.app, std::move(answer), !save && o->multiple, save};
    g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// An unknown kind gives nullopt, which show_message turns into an argument error instead of
// falling back to some icon.
auto message_type(std::string_view kind) -> std::optional<GtkMessageType> {
    if (kind == "info") return GTK_MESSAGE_INFO;
    if (kind == "warning") return GTK_MESSAGE_WARNING;
    if (kind == "error") return GTK_MESSAGE_ERROR;
    return std::nullopt;
}

/// The button sets of a message dialog.
enum class button_set { ok, ok_cancel, yes_no, yes_no_cancel };

// The match is exact and case-sensitive: "OkCancel" is a set, "okcancel" is not.
auto parse_button_set(std::string_view name) -> std::optional<button_set> {
    if (name == "Ok") return button_set::ok;
    if (name == "OkCancel") return button_set::ok_cancel;
    if (name == "YesNo") return button_set::yes_no;
    if (name == "YesNoCancel") return button_set::yes_no_cancel;
    return std::nullopt;
}

/// What "message" answers: the name of the button pressed. Closing the dialog any other way (Escape,
/// the window's close button) counts as the refusing button ("Cancel" where there is one), or "Ok"
/// when there is only one.
auto message_answer(button_set buttons, gint response) -> std::string {
    // The comparisons name only the explicit buttons, so GTK_RESPONSE_DELETE_EVENT, sent on Escape
    // or a window close, drops to the refusing name: "No" for yes_no, "Cancel" for the other two.
    switch (buttons) {
        case button_set::yes_no: return response == GTK_RESPONSE_YES ? "Yes" : "No";
        case button_set::yes_no_cancel:
            if (response == GTK_RESPONSE_YES) return "Yes";
            return response == GTK_RESPONSE_NO ? "No" : "Cancel";
        case button_set::ok_cancel: return response == GTK_RESPONSE_OK ? "Ok" : "Cancel";
        case button_set::ok: break;
    }
    return "Ok";
}

/// GTK's own buttons for a set; the three-button set has none, so its buttons are added by hand,
/// with GTK's translated labels.
auto gtk_buttons(button_set buttons) -> GtkButtonsType {
    switch (buttons) {
        case button_set::ok_cancel: return GTK_BUTTONS_OK_CANCEL;
        case button_set::yes_no: return GTK_BUTTONS_YES_NO;
        case button_set::yes_no_cancel: return GTK_BUTTONS_NONE;
        case button_set::ok: break;
    }
    return GTK_BUTTONS_OK;
}

/// One button of a set: the name its label is given under, its response and GTK's own label.
struct button_spec {
    // A view of a string literal in button_specs, so it stays valid after the vector is gone. It
    // is also the key looked up in the labels map.
    std::string_view name;
    gint response;
    const char* gtk_label;
};

/// A set's buttons from left to right, as GTK lays out its own sets: the accepting one last.
auto button_specs(button_set buttons) -> std::vector<button_spec> {
    switch (buttons) {
        case button_set::ok_cancel: return {{"cancel", GTK_RESPONSE_CANCEL, "_Cancel"}, {"ok", GTK_RESPONSE_OK, "_OK"}};
        case button_set::yes_no: return {{"no", GTK_RESPONSE_NO, "_No"}, {"yes", GTK_RESPONSE_YES, "_Yes"}};
        case button_set::yes_no_cancel:
            return {{"cancel", GTK_RESPONSE_CANCEL, "_Cancel"}, {"no", GTK_RESPONSE_NO, "_No"}, {"yes", GTK_RESPONSE_YES, "_Yes"}};
        case button_set::ok: break;
    }
    return {{"ok", GTK_RESPONSE_OK, "_OK"}};
}

/// The `labels` argument: a text per button of the set ("ok", "cancel", "yes", "no"), each shown in
/// place of GTK's own; an underscore marks the access key, as in GTK's labels.
auto read_labels(const args_reader& args, button_set buttons) -> result<std::map<std::string, std::string>> {
    auto given = args.optional_object("labels");
    if (!given) return fail(given.error());
    // Keys are checked against the chosen set, so "yes" given along with OkCancel is an error and
    // not silently ignored. A set may be labelled in part; buttons left out keep GTK's text.
    const auto specs = button_specs(buttons);
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : given->items()) {
        const bool in_set = std::any_of(specs.begin(), specs.end(), [&](const button_spec& b) { return b.name == name; });
        if (!in_set) return args.error("labels", fmt::format("the buttons have no {} button", name));
        if (!value.is_string() || value.get_ref<const std::string&>().empty())
            return args.error("labels", fmt::format("the label of the {} button must be a text", name));
        out.emplace(name, value.get<std::string>());
    }
    return out;
}

// Carries the reply and the way to word it from show_message to the response handler, which
// deletes it.
struct message_state {
    reply answer;
    button_set buttons;
    bool confirm;
};

/// "message" (one OK button, or the buttons asked for, with the labels given) answers the pressed
/// button's name ("Ok", "Cancel", "Yes", "No"); "confirm" (OK and Cancel) answers whether the user
/// accepted.
void show_message(const plugin_call& call, reply answer, bool confirm) {
    // All arguments are read and checked before the display is asked for or a widget is made, so
    // the early returns have nothing to clean up.
    args_reader args(call.args, call.command);
    auto message = args.string("message");
    if (!message) return answer.reject(message.error().message);
    auto title = args.optional_string("title");
    if (!title) return answer.reject(title.error().message);
    auto kind = args.optional_string("kind");
    if (!kind) return answer.reject(kind.error().message);
    auto type = message_type(kind->value_or("info"));
    if (!type) return answer.reject(invalid_args("kind", call.command, "expected one of info, warning, error"));
    auto buttons_arg = args.optional_string("buttons");
    if (!buttons_arg) return answer.reject(buttons_arg.error().message);
    // The default set depends on the command, but an explicit "buttons" replaces it for "confirm"
    // too. The labels are read afterwards because they are checked against the final set.
    button_set buttons = confirm ? button_set::ok_cancel : button_set::ok;
    if (*buttons_arg) {
        auto named = parse_button_set(**buttons_arg);
        if (!named) return answer.reject(invalid_args("buttons", call.command, "expected one of Ok, OkCancel, YesNo, YesNoCancel"));
        buttons = *named;
    }
    auto labels = read_labels(args, buttons);
    if (!labels) return answer.reject(labels.error().message);
    if (!have_display()) return answer.reject("dialogs are not available: no display");
    auto* parent = static_cast<GtkWindow*>(toolkit_window(call.from.window));
    // With labels of its own every set's buttons are added by hand, in GTK's order.
    const bool by_hand = buttons == button_set::yes_no_cancel || !labels->empty();
    // The message goes in as an argument of "%s", since GTK treats this parameter as a printf
    // format and a percent sign in the text would otherwise be interpreted.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               *type, by_hand ? GTK_BUTTONS_NONE : gtk_buttons(buttons), "%s", message->c_str());
    if (by_hand) {
        const auto specs = button_specs(buttons);
        for (const auto& b : specs) {
            auto own = labels->find(std::string(b.name));
            // Looks the label up in GTK's own message catalog, so buttons added by hand read like
            // the built-in ones in the user's language.
            const char* label = own != labels->end() ? own->second.c_str() : g_dgettext("gtk30", b.gtk_label);
            gtk_dialog_add_button(GTK_DIALOG(dialog), label, b.response);
        }
        // The accepting button is the default, as in GTK's own sets.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), specs.back().response);
    }
    if (*title) gtk_window_set_title(GTK_WINDOW(dialog), (*title)->c_str());
    auto* state = new message_state{std::move(answer), buttons, confirm};
    // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         std::unique_ptr<message_state> s(static_cast<message_state*>(data));
                         // YES counts as well as OK because "confirm" may have been given a yes/no
                         // set. No, Cancel and closing the dialog all answer false.
                         if (s->confirm) s->answer.resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
                         else s->answer.resolve(message_answer(s->buttons, response));
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     state);
    gtk_widget_show(dialog);
}

// Routes the four dialog commands to the two show functions, with a flag separating the variants.
// The reply is moved along, and once a dialog is up it is answered from that dialog's response
// handler.
class dialog_service final : public plugin {
public:
    explicit dialog_service(std::string script) : script_(std::move(script)) {}
    [[nodiscard]] auto name() const -> std::string override { return "dialog"; }
    [[nodiscard]] auto page_script() const -> std::string override { return script_; }

    void handle(const plugin_call& call, reply answer) override {
        const auto& c = call.command;
        if (c == "open") return show_chooser(call, std::move(answer), false);
        if (c == "save") return show_chooser(call, std::move(answer), true);
        if (c == "message") return show_message(call, std::move(answer), false);
        if (c == "confirm") return show_message(call, std::move(answer), true);
        answer.reject(command_not_found(c));
    }

private:
    std::string script_;
};

}  // namespace

auto make_dialog_service(std::string page_script) -> plugin_ptr {
    return std::make_unique<dialog_service>(std::move(page_script));
}

}  // namespace zt::shell::services
