// Services that need a display: the window service on a real GTK window with a web view, the
// clipboard, and the file and message dialogs (answered here as a user would). Skipped without a display.
#include <fstream>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/access/access.hpp"
#include "shell/services/args.hpp"
#include "tests/services/fixture.hpp"

using namespace zt::test;
namespace services = zt::shell::services;

namespace {

/// A window "main" as the shell holds one: a toplevel holding a web view; events are recorded.
class test_window final : public zt::shell::window_host {
public:
    // `this` goes to both signal handlers as a raw pointer, so the object must stay at one address
    // while its GTK window lives. The fixture holds it through a unique_ptr for that reason.
    test_window() {
        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_title(window_, "Zentrove test");
        gtk_window_set_default_size(window_, 640, 480);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webkit_web_view_new()));
        // GTK may destroy the window without this object asking, for instance once a close request
        // goes through. Clearing the pointer here turns later calls into failures and keeps the
        // destructor from destroying the window a second time.
        g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                             static_cast<test_window*>(self)->window_ = nullptr;
                         }),
                         this);
        // The state comes from what GDK reports, not from what was asked for. Returning FALSE lets
        // the event go on to other handlers.
        g_signal_connect(window_, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) {
                             static_cast<test_window*>(self)->state_ = e->new_window_state;
                             return FALSE;
                         }),
                         this);
        gtk_widget_show_all(GTK_WIDGET(window_));
    }
    // Destroying the window emits "destroy", so the handler above runs while the members still
    // exist. If the window has already gone, the pointer is null and nothing is left to do.
    ~test_window() override {
        if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
    }
    // The tests pass this same label in the command arguments, and TearDown uses it to drop the
    // window.
    [[nodiscard]] auto label() const -> std::string override { return "main"; }
    auto unminimize() -> zt::result<void> override { return act([&] { gtk_window_deiconify(window_); }); }
    auto show() -> zt::result<void> override { return act([&] { gtk_widget_show_all(GTK_WIDGET(window_)); }); }
    auto hide() -> zt::result<void> override { return act([&] { gtk_widget_hide(GTK_WIDGET(window_)); }); }
    auto set_focus() -> zt::result<void> override { return act([&] { gtk_window_present(window_); }); }
    auto set_fullscreen(bool on) -> zt::result<void> override {
        return act([&] { on ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_); });
    }
    // Tests one bit of the last reported state, so a set_fullscreen just made shows here only
    // after the loop has delivered its window-state event.
    [[nodiscard]] auto is_fullscreen() const -> bool override { return state_ & GDK_WINDOW_STATE_FULLSCREEN; }
    [[nodiscard]] auto is_minimized() const -> bool override { return state_ & GDK_WINDOW_STATE_ICONIFIED; }
    // A destroyed window counts as not visible, so the null check has to come before the widget is
    // asked.
    [[nodiscard]] auto is_visible() const -> bool override { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }
    auto set_title(const std::string& t) -> zt::result<void> override {
        return act([&] { gtk_window_set_title(window_, t.c_str()); });
    }
    // The constructor sets a title, so GTK has a string to return here; a null one could not be
    // turned into a std::string. A destroyed window gives an empty title.
    [[nodiscard]] auto title() const -> std::string override { return window_ ? gtk_window_get_title(window_) : ""; }
    // gtk_window_close only asks, as a click on the close button would: the delete event comes on
    // a later turn of the loop. Success therefore means that the request was made, not that the
    // window is gone.
    auto close() -> zt::result<void> override { return act([&] { gtk_window_close(window_); }); }
    // Nothing is passed on to the web view. The event is stored in order of arrival, which lets a
    // test inspect what the page would have been told.
    void deliver_event(const std::string& e, const nlohmann::ordered_json& payload) override { events.emplace_back(e, payload); }

    [[nodiscard]] auto alive() const -> bool { return window_ != nullptr; }
    [[nodiscard]] auto gtk() const -> GtkWindow* { return window_; }
    // Counts over the whole history, since the list is never cleared. A test that waits for a
    // second event of one name must wait for 2, not for 1 again.
    [[nodiscard]] auto count(const std::string& e) const -> size_t {
        return std::count_if(events.begin(), events.end(), [&](const auto& p) { return p.first == e; });
    }
    std::vector<std::pair<std::string, json>> events;

private:
    // Runs `f` only while the window exists and otherwise returns a failure, which keeps a null
    // window away from GTK. The GTK calls made in `f` report nothing back, so success says only
    // that they were made.
    template <typename F>
    auto act(F f) -> zt::result<void> {
        if (!window_) return zt::fail("the window is closed");
        f();
        return {};
    }
    GtkWindow* window_ = nullptr;
    // Zero until the first window-state event, which reads as neither fullscreen nor minimized.
    guint state_ = 0;
};

// Gives each test its own app with one window labelled "main". Tests send commands through `f` and
// look at the effect through `win` or through GTK itself, running the main loop in between.
class gtk_services : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, so `f` and `win` stay null. TearDown still runs
        // after a skip and has to cope with that.
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
        f = std::make_unique<app_fixture>();
        auto w = std::make_unique<test_window>();
        // The raw pointer must be taken before the move hands the object over to the app.
        win = w.get();
        f->app->add_window(std::move(w));
        // The window service finds the toolkit window on a later turn of the loop.
        pump_until([] { return false; }, std::chrono::milliseconds(200));
    }
    // The window is dropped while the app still exists, then the app goes. The last turns of the
    // loop let pending GTK work finish before the next test starts.
    void TearDown() override {
        if (f) f->app->drop_window("main");
        f.reset();
        pump_until([] { return false; }, std::chrono::milliseconds(50));
    }

    /// The first toplevel of type `T` that is shown, waiting for it.
    template <typename Check>
    auto wait_toplevel(Check is_one) -> GtkWidget* {
        GtkWidget* found = nullptr;
        // Dialogs appear on a later turn of the loop, so the list is fetched anew on each pass.
        // Freeing it releases the list nodes only, not the windows. If nothing turns up in time
        // the result is null, which callers must check before they use it.
        pump_until([&] {
            GList* all = gtk_window_list_toplevels();
            for (GList* l = all; l; l = l->next)
                if (is_one(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
            g_list_free(all);
            return found != nullptr;
        });
        return found;
    }

    std::unique_ptr<app_fixture> f;
    // Borrowed: the app owns the object. It outlasts its GTK window, which is why tests can still
    // ask alive() after a close.
    test_window* win = nullptr;
};

TEST_F(gtk_services, window_commands_act_on_the_window) {
    EXPECT_EQ(f->call("plugin:window|is_fullscreen", {{"label", "main"}}).value, false);
    EXPECT_EQ(f->call("plugin:window|title", {{"label", "main"}}).value, "Zentrove test");
    for (const char* c : {"show", "unminimize", "set_focus"}) {
        auto a = f->call(fmt::format("plugin:window|{}", c), {{"label", "main"}});
        EXPECT_TRUE(a.ok) << c << ": " << a.value;
    }
    // The argument is left out on purpose. The error text names both the argument and the command,
    // and it arrives in `value` like a normal answer.
    EXPECT_EQ(f->call("plugin:window|set_fullscreen", {{"label", "main"}}).value,
              "invalid args `value` for command `set_fullscreen`: command set_fullscreen missing required key value");
    // Only the acceptance of the request is checked. Whether the window is then fullscreen depends
    // on the window manager and is reported later through an event.
    EXPECT_TRUE(f->call("plugin:window|set_fullscreen", {{"label", "main"}, {"value", true}}).ok);
    EXPECT_EQ(f->call("plugin:window|is_visible", {{"label", "main"}}).value, true);
    EXPECT_EQ(f->call("plugin:window|is_fullscreen", {{"label", "other"}}).value, "window not found: other");
}

TEST_F(gtk_services, resizing_the_window_tells_the_page) {
    // The window starts at 640 by 480, so 700 by 500 is a real change and must produce an event.
    gtk_window_resize(win->gtk(), 700, 500);
    // All recorded events are searched, since other sizes may be reported before the final one.
    // The name is compared first, so width and height are read only from resize payloads.
    ASSERT_TRUE(pump_until([&] {
        for (const auto& [e, p] : win->events)
            if (e == services::resized_event && p["width"] == 700 && p["height"] == 500) return true;
        return false;
    })) << "no resize event";
}

TEST_F(gtk_services, the_page_can_veto_a_close_request) {
    // Takes the same way as a user's click on the close button, so the request reaches the service
    // as a delete event.
    gtk_window_close(win->gtk());
    ASSERT_TRUE(pump_until([&] { return win->count(services::close_requested_event) == 1; }));
    EXPECT_TRUE(win->alive());
    // The page keeps the window (unsaved changes, say): it stays open past the answer time.
    f->app->handle()->deliver_from_ui(services::close_vetoed_event, {{"label", "main"}});
    // The predicate never holds, so this runs the loop for the full 3.5 seconds. A close still
    // pending after the veto would take effect in that time and fail the next check.
    pump_until([] { return false; }, std::chrono::milliseconds(3500));
    EXPECT_TRUE(win->alive());
    // A second request, and this time the page lets it close.
    gtk_window_close(win->gtk());
    ASSERT_TRUE(pump_until([&] { return win->count(services::close_requested_event) == 2; }));
    EXPECT_TRUE(f->call("plugin:window|destroy", {{"label", "main"}}).ok);
    // The command's answer and the end of the window are checked apart, as the window may go on a
    // later turn of the loop.
    EXPECT_TRUE(pump_until([&] { return !win->alive(); })) << "the window stayed";
}

TEST_F(gtk_services, a_page_that_never_answers_does_not_keep_the_window) {
    gtk_window_close(win->gtk());
    ASSERT_TRUE(pump_until([&] { return win->count(services::close_requested_event) == 1; }));
    EXPECT_TRUE(win->alive());
    // Neither a veto nor a destroy is sent here, so the service has to close the window by itself.
    // Six seconds is the upper limit; the wait ends as soon as the window is gone.
    EXPECT_TRUE(pump_until([&] { return !win->alive(); }, std::chrono::seconds(6)));
}

TEST_F(gtk_services, the_window_script_answers_close_requests) {
    auto* p = f->app->find_plugin("window");
    ASSERT_NE(p, nullptr);
    // Only the text of the script is checked; it is not run. Searching for the same constants that
    // the native side uses catches an event renamed on one side only.
    const auto script = p->page_script();
    EXPECT_NE(script.find(services::close_requested_event), std::string::npos);
    EXPECT_NE(script.find(services::close_vetoed_event), std::string::npos);
    EXPECT_NE(script.find("plugin:window|destroy"), std::string::npos);
    EXPECT_NE(script.find("preventDefault"), std::string::npos);
}

TEST_F(gtk_services, clipboard_text_round_trips) {
    // The characters outside ASCII show that the text survives as UTF-8 in both directions.
    const std::string text = "Zentrove ✓ «map»";
    auto a = f->call("plugin:clipboard-manager|write_text", {{"text", text}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(f->call("plugin:clipboard-manager|read_text").value, text);
    EXPECT_EQ(f->call("plugin:clipboard-manager|write_text", json::object()).value,
              "invalid args `text` for command `write_text`: command write_text missing required key text");
    EXPECT_EQ(f->call("plugin:clipboard-manager|clear").value, "Command plugin:clipboard-manager|clear not allowed by ACL");
}

TEST_F(gtk_services, clipboard_text_keeps_its_line_feeds_for_every_text_target) {
    const std::string text = "- Alpha\n  - A1 child ✓\n";
    ASSERT_TRUE(f->call("plugin:clipboard-manager|write_text", {{"text", text}}).ok);
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    for (const char* target : {"text/plain", "text/plain;charset=utf-8", "UTF8_STRING", "TEXT"}) {
        // This call runs the main loop until the data arrive, and the caller owns the result. It
        // returns null when the target is not offered, hence the check before the bytes are read.
        GtkSelectionData* data = gtk_clipboard_wait_for_contents(cb, gdk_atom_intern(target, FALSE));
        ASSERT_NE(data, nullptr) << target;
        const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
        // GTK gives a length of -1 when there are no data. Clamping it to 0 yields an empty
        // string, where a cast of -1 would ask for a huge one. The bytes are copied, so the
        // selection can be freed next.
        const auto got = std::string(bytes, static_cast<std::size_t>(std::max(0, gtk_selection_data_get_length(data))));
        gtk_selection_data_free(data);
        // Compound text may encode the tick its own way; its line ends are what counts.
        if (std::string_view(target) == "TEXT") EXPECT_EQ(got.find('\r'), std::string::npos) << target;
        else EXPECT_EQ(got, text) << target;
    }
    // Under a locale of another charset GTK offers that one too: the text converted, line feeds kept.
    const char* charset = nullptr;
    // g_get_charset returns true for a UTF-8 locale, so this block runs only under another
    // charset. The expected text has "?" in place of the tick, which holds for charsets that lack
    // that character.
    if (!g_get_charset(&charset)) {
        const auto target = fmt::format("text/plain;charset={}", charset);
        GtkSelectionData* local = gtk_clipboard_wait_for_contents(cb, gdk_atom_intern(target.c_str(), FALSE));
        ASSERT_NE(local, nullptr) << target;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(gtk_selection_data_get_data(local)),
                              static_cast<std::size_t>(std::max(0, gtk_selection_data_get_length(local)))),
                  "- Alpha\n  - A1 child ?\n")
            << target;
        gtk_selection_data_free(local);
    }
    EXPECT_EQ(f->call("plugin:clipboard-manager|read_text").value, text);
}

TEST_F(gtk_services, a_saved_path_is_writable_for_that_one_file) {
    const auto folder = f->env.root / "exports";
    fs::create_directories(folder);
    const auto target = folder / "map.png";
    // The command cannot finish until the dialog is answered, so it is started rather than called:
    // the test keeps the pending answer and plays the user meanwhile.
    auto p = f->start("plugin:dialog|save",
                      {{"options", {{"title", "Export"}, {"defaultPath", target.string()},
                                    {"filters", {{{"name", "PNG"}, {"extensions", {"png"}}}}}}}});
    auto* dialog = wait_toplevel([](gpointer w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
    ASSERT_NE(dialog, nullptr) << "no file chooser";
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Export");
    // The chooser loads the folder first, as a user would wait for it.
    ASSERT_TRUE(pump_until([&] {
        // The name is a newly allocated string, or null while the chooser has none yet, so it is
        // tested before the comparison and freed on each pass.
        gchar* now = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        const bool ok = now && target == now;
        g_free(now);
        return ok;
    })) << "the chooser never proposed " << target;
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(pump_until([&] { return p->ready(); }));
    EXPECT_EQ(p->get().value, target.string());

    // Choosing the path in the dialog is what opens it for writing. The four array elements become
    // four bytes on disk, which the size check confirms.
    auto a = f->call("plugin:fs|write_file", {{"path", target.string()}, {"data", {137, 80, 78, 71}}});
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_EQ(fs::file_size(target), 4u);
    // Only that file: its neighbours stay out of reach.
    const auto other = (folder / "other.png").string();
    EXPECT_EQ(f->call("plugin:fs|write_file", {{"path", other}, {"data", {1}}}).value, "forbidden path: " + other);
}

TEST_F(gtk_services, an_opened_file_is_readable_and_a_cancel_answers_null) {
    const auto folder = f->env.root / "pictures";
    fs::create_directories(folder);
    const auto picked = folder / "photo.jpg";
    { std::ofstream(picked) << "jpeg"; }
    auto p = f->start("plugin:dialog|open", {{"options", {{"defaultPath", folder.string()}}}});
    auto* dialog = wait_toplevel([](gpointer w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
    ASSERT_NE(dialog, nullptr);
    // The chooser loads its folder in the background and may not take a selection made too early,
    // so the selection is repeated on each pass until the chooser reports the file.
    ASSERT_TRUE(pump_until([&] {
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), picked.c_str());
        gchar* now = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        const bool ok = now && picked == now;
        g_free(now);
        return ok;
    }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(pump_until([&] { return p->ready(); }));
    EXPECT_EQ(p->get().value, picked.string());
    EXPECT_EQ(f->call("plugin:fs|read_text_file", {{"path", picked.string()}}).value, "jpeg");

    p = f->start("plugin:dialog|open", {{"options", {{"multiple", true}}}});
    dialog = wait_toplevel([](gpointer w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
    ASSERT_NE(dialog, nullptr);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(pump_until([&] { return p->ready(); }));
    // A cancel gives null even when several files could have been chosen, so a page can tell it
    // apart from a list.
    EXPECT_EQ(p->get().value, nullptr);
}

TEST_F(gtk_services, message_dialogs_answer_when_closed_and_confirm_is_not_granted) {
    auto p = f->start("plugin:dialog|message", {{"message", "Saved"}, {"title", "Zentrove"}, {"kind", "warning"}});
    auto* dialog = wait_toplevel([](gpointer w) { return GTK_IS_MESSAGE_DIALOG(w); });
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Zentrove");
    // The dialog is on screen at this point, so an answer that is ready already could not have
    // come from the user.
    EXPECT_FALSE(p->ready()) << "answered before the user closed it";
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    ASSERT_TRUE(pump_until([&] { return p->ready(); }));
    EXPECT_EQ(p->get().value, "Ok");

    // The answer names the pressed button; closing the dialog otherwise is the refusing one.
    struct button_case {
        const char* buttons;
        // The response that GTK would emit for the button, or GTK_RESPONSE_DELETE_EVENT for a
        // dialog closed by its window frame.
        gint response;
        const char* answer;
    };
    // Closing the window gives "Cancel" wherever that button exists: YesNoCancel with
    // GTK_RESPONSE_DELETE_EVENT answers "Cancel", not "No". With "Ok" alone there is nothing to
    // refuse with, so the same response answers "Ok".
    for (const auto& c : {button_case{"OkCancel", GTK_RESPONSE_OK, "Ok"}, button_case{"OkCancel", GTK_RESPONSE_CANCEL, "Cancel"},
                          button_case{"OkCancel", GTK_RESPONSE_DELETE_EVENT, "Cancel"}, button_case{"YesNo", GTK_RESPONSE_YES, "Yes"},
                          button_case{"YesNo", GTK_RESPONSE_NO, "No"}, button_case{"Ok", GTK_RESPONSE_DELETE_EVENT, "Ok"},
                          button_case{"YesNoCancel", GTK_RESPONSE_YES, "Yes"}, button_case{"YesNoCancel", GTK_RESPONSE_NO, "No"},
                          button_case{"YesNoCancel", GTK_RESPONSE_CANCEL, "Cancel"},
                          button_case{"YesNoCancel", GTK_RESPONSE_DELETE_EVENT, "Cancel"}}) {
        auto q = f->start("plugin:dialog|message", {{"message", "Leave?"}, {"buttons", c.buttons}});
        auto* d = wait_toplevel([](gpointer w) { return GTK_IS_MESSAGE_DIALOG(w); });
        ASSERT_NE(d, nullptr) << c.buttons;
        gtk_dialog_response(GTK_DIALOG(d), c.response);
        // Waiting for the answer before the next round keeps the dialogs from overlapping, so that
        // wait_toplevel finds the one that belongs to this case.
        ASSERT_TRUE(pump_until([&] { return q->ready(); })) << c.buttons;
        EXPECT_EQ(q->get().value, c.answer) << c.buttons << " " << c.response;
    }

    // The three-button question shows its three buttons, the accepting one as the default.
    auto three = f->start("plugin:dialog|message", {{"message", "Save first?"}, {"buttons", "YesNoCancel"}});
    auto* box = wait_toplevel([](gpointer w) { return GTK_IS_MESSAGE_DIALOG(w); });
    ASSERT_NE(box, nullptr);
    for (gint response : {GTK_RESPONSE_YES, GTK_RESPONSE_NO, GTK_RESPONSE_CANCEL})
        EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), response), nullptr) << response;
    // Activating the button itself, rather than sending a response, shows that the visible button
    // is tied to the right answer. The click may take effect on a later turn of the loop, so the
    // answer is waited for.
    gtk_widget_activate(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_YES));
    ASSERT_TRUE(pump_until([&] { return three->ready(); }));
    EXPECT_EQ(three->get().value, "Yes");

    // Labels of the program's own stand on the buttons; the answer still names the button.
    auto labelled = f->start("plugin:dialog|message", {{"message", "Replace it?"},
                                                       {"buttons", "YesNoCancel"},
                                                       {"labels", {{"yes", "_Keep both"}, {"no", "_Replace"}, {"cancel", "Cancel"}}}});
    box = wait_toplevel([](gpointer w) { return GTK_IS_MESSAGE_DIALOG(w); });
    ASSERT_NE(box, nullptr);
    // `box` is captured by reference, so the lambda reads whichever dialog was assigned last and
    // serves the next question too. The label comes back as it was set, with the underscore that
    // marks the mnemonic.
    const auto label_of = [&](gint response) {
        return std::string(gtk_button_get_label(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), response))));
    };
    EXPECT_EQ(label_of(GTK_RESPONSE_YES), "_Keep both");
    EXPECT_EQ(label_of(GTK_RESPONSE_NO), "_Replace");
    EXPECT_EQ(label_of(GTK_RESPONSE_CANCEL), "Cancel");
    // The button reads "_Replace" but stands for "no", so the answer must be "No" and not the
    // label.
    gtk_widget_activate(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_NO));
    ASSERT_TRUE(pump_until([&] { return labelled->ready(); }));
    EXPECT_EQ(labelled->get().value, "No");
    // Labels may be given for some of the buttons only: "ok" gets a new text, while the cancel
    // button is still there without one.
    auto one_label = f->start("plugin:dialog|message", {{"message", "Go?"}, {"buttons", "OkCancel"}, {"labels", {{"ok", "_Go"}}}});
    box = wait_toplevel([](gpointer w) { return GTK_IS_MESSAGE_DIALOG(w); });
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(label_of(GTK_RESPONSE_OK), "_Go");
    EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL), nullptr);
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_DELETE_EVENT);
    ASSERT_TRUE(pump_until([&] { return one_label->ready(); }));
    EXPECT_EQ(one_label->get().value, "Cancel");
    // No `buttons` are given, and a label for "no" is then refused, as the default set has no such
    // button. A number and an empty text are refused with the same message. These are plain calls
    // because the error comes back without a dialog to answer.
    for (const auto& [labels, reason] : {std::pair{nlohmann::json{{"no", "Nope"}}, "the buttons have no no button"},
                                         std::pair{nlohmann::json{{"ok", 5}}, "the label of the ok button must be a text"},
                                         std::pair{nlohmann::json{{"ok", ""}}, "the label of the ok button must be a text"}})
        EXPECT_EQ(f->call("plugin:dialog|message", {{"message", "x"}, {"labels", labels}}).value,
                  std::string("invalid args `labels` for command `message`: ") + reason)
            << labels.dump();
    EXPECT_EQ(f->call("plugin:dialog|message", {{"message", "x"}, {"buttons", "Maybe"}}).value,
              "invalid args `buttons` for command `message`: expected one of Ok, OkCancel, YesNo, YesNoCancel");

    EXPECT_EQ(f->call("plugin:dialog|message", {{"message", "x"}, {"kind", "loud"}}).value,
              "invalid args `kind` for command `message`: expected one of info, warning, error");
    // The arguments are well formed, so the refusal comes from the permission check and not from
    // the parsing of the message.
    EXPECT_EQ(f->call("plugin:dialog|confirm", {{"message", "Sure?"}}).value,
              "Command plugin:dialog|confirm not allowed by ACL");
}

}  // namespace
