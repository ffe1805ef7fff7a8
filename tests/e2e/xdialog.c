// Answers the program's native file chooser as a user at the keyboard would, for the desktop tests:
// waits for a dialog window that stands for the main window (WM_TRANSIENT_FOR), gives it the
// keyboard, and types through the X test extension.
//   xdialog save PATH   replaces the suggested name with PATH and presses Return
//   xdialog open PATH   opens the location field (Ctrl+L), types PATH and presses Return
//   xdialog cancel      presses Escape
//   xdialog into DIR    keeps the suggested name, saving it into DIR (types "DIR/" before the name)
// Exit codes: 0 answered, 2 usage, 3 no display, 4 no dialog appeared within 20 seconds (or within
// $XDIALOG_WAIT_MS milliseconds when that is set).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void pause_ms(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

// A viewable window below the root that is transient for another one: the dialog.
static Window find_dialog(Display* dpy, Window at, int depth) {
    Window root_ret, parent_ret, *children = NULL;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(dpy, at, &root_ret, &parent_ret, &children, &n)) return 0;
    for (unsigned int i = n; i-- > 0 && !found;) {
        XWindowAttributes wa;
        Window owner = 0;
        if (XGetWindowAttributes(dpy, children[i], &wa) && wa.map_state == IsViewable &&
            XGetTransientForHint(dpy, children[i], &owner) && owner != 0)
            found = children[i];
        else if (depth < 2)
            found = find_dialog(dpy, children[i], depth + 1);
    }
    if (children) XFree(children);
    return found;
}

static void key(Display* dpy, KeySym sym, int with_shift, int with_control) {
    KeyCode code = XKeysymToKeycode(dpy, sym);
    if (code == 0) return;
    KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    KeyCode control = XKeysymToKeycode(dpy, XK_Control_L);
    if (with_control) XTestFakeKeyEvent(dpy, control, True, 0);
    if (with_shift) XTestFakeKeyEvent(dpy, shift, True, 0);
    XTestFakeKeyEvent(dpy, code, True, 0);
    XTestFakeKeyEvent(dpy, code, False, 0);
    if (with_shift) XTestFakeKeyEvent(dpy, shift, False, 0);
    if (with_control) XTestFakeKeyEvent(dpy, control, False, 0);
    XFlush(dpy);
    pause_ms(15);
}

static void type_text(Display* dpy, const char* text) {
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
        KeySym sym = *p;  // Latin-1 key symbols equal their code points
        KeyCode code = XKeysymToKeycode(dpy, sym);
        if (code == 0) continue;
        int shifted = XkbKeycodeToKeysym(dpy, code, 0, 0) != sym;
        key(dpy, sym, shifted, 0);
    }
}

int main(int argc, char** argv) {
    if (argc < 2 || (strcmp(argv[1], "cancel") != 0 && argc < 3)) {
        fprintf(stderr, "usage: xdialog save|open|into PATH | xdialog cancel\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) return 3;
    Window dialog = 0;
    const char* wait = getenv("XDIALOG_WAIT_MS");
    const int tries = wait && atoi(wait) > 0 ? atoi(wait) / 50 + 1 : 400;
    for (int i = 0; i < tries && !dialog; ++i) {
        dialog = find_dialog(dpy, DefaultRootWindow(dpy), 0);
        if (!dialog) pause_ms(50);
    }
    if (!dialog) return 4;
    // The chooser fills itself in after it maps: let it settle before the keys arrive.
    pause_ms(700);
    XRaiseWindow(dpy, dialog);
    XSetInputFocus(dpy, dialog, RevertToParent, CurrentTime);
    XSync(dpy, False);
    pause_ms(300);
    if (strcmp(argv[1], "cancel") == 0) {
        key(dpy, XK_Escape, 0, 0);
    } else if (strcmp(argv[1], "into") == 0) {
        // The name field holds the suggestion with its stem selected: Home puts the caret before it.
        pause_ms(200);
        key(dpy, XK_Home, 0, 0);
        type_text(dpy, argv[2]);
        type_text(dpy, "/");
        pause_ms(300);
        key(dpy, XK_Return, 0, 0);
    } else {
        if (strcmp(argv[1], "open") == 0) key(dpy, XK_l, 0, 1);
        pause_ms(200);
        key(dpy, XK_a, 0, 1);
        type_text(dpy, argv[2]);
        pause_ms(300);
        key(dpy, XK_Return, 0, 0);
    }
    XSync(dpy, False);
    pause_ms(100);
    XCloseDisplay(dpy);
    return 0;
}
