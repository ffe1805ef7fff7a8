// Drags files from a small window onto a point of the screen as a file manager would, for the
// desktop tests: a GTK drag source offering the files as "text/uri-list", moved by the X test
// extension's real pointer events, so the drop travels the XDND protocol to whatever window lies
// under the point.
//   xdrag [--hold MS] X Y FILE...   drags the files (absolute paths) to the screen point (X, Y),
//                                   stays there MS milliseconds (default 300) and lets go
// Prints "accepted" or "refused" once the drag ended. Exit codes: 0 the target took the drop,
// 1 it refused it, 2 usage, 3 no display, 4 the drag did not end within 20 seconds.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char** uris;
static int target_x, target_y;
static int hold_steps = 8;
static int outcome = 4;
static GtkWidget* source;

static Display* xdisplay(void) { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

static void move_to(int x, int y) {
    XTestFakeMotionEvent(xdisplay(), -1, x, y, CurrentTime);
    XFlush(xdisplay());
}

static void on_data_get(GtkWidget* w, GdkDragContext* c, GtkSelectionData* data, guint info, guint time, gpointer u) {
    (void)w, (void)c, (void)info, (void)time, (void)u;
    gtk_selection_data_set_uris(data, uris);
}

static gboolean on_failed(GtkWidget* w, GdkDragContext* c, GtkDragResult result, gpointer u) {
    (void)w, (void)c, (void)result, (void)u;
    outcome = 1;
    return TRUE;  // no snap-back animation
}

static void on_end(GtkWidget* w, GdkDragContext* c, gpointer u) {
    (void)w, (void)c, (void)u;
    if (outcome == 4) outcome = 0;
    gtk_main_quit();
}

// The steps of the gesture, one per timer turn, so GTK answers the XDND messages in between.
static gboolean step(gpointer data) {
    static int n = 0;
    (void)data;
    GtkAllocation a;
    gtk_widget_get_allocation(source, &a);
    int sx, sy;
    gdk_window_get_origin(gtk_widget_get_window(source), &sx, &sy);
    sx += a.x + a.width / 2;
    sy += a.y + a.height / 2;
    const int moves = 30;
    if (n == 0) {
        move_to(sx, sy);
    } else if (n == 1) {
        XTestFakeButtonEvent(xdisplay(), 1, True, CurrentTime);
        XFlush(xdisplay());
    } else if (n <= 1 + moves) {
        // Past the drag threshold first, then on to the target in even steps.
        int i = n - 1;
        move_to(sx + (target_x - sx) * i / moves, sy + (target_y - sy) * i / moves);
    } else if (n <= 1 + moves + hold_steps) {
        move_to(target_x + (n % 2), target_y);  // hover, so the target answers its position messages
    } else if (n == 2 + moves + hold_steps) {
        XTestFakeButtonEvent(xdisplay(), 1, False, CurrentTime);
        XFlush(xdisplay());
        return G_SOURCE_REMOVE;
    }
    n++;
    return G_SOURCE_CONTINUE;
}

static gboolean give_up(gpointer data) {
    (void)data;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

// Once the window is on screen: the gesture, a step every 40 ms.
static gboolean start(gpointer data) {
    (void)data;
    g_timeout_add(40, step, NULL);
    return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
    int at = 1;
    if (argc > 2 && strcmp(argv[1], "--hold") == 0) {
        hold_steps = atoi(argv[2]) / 40 + 1;
        at = 3;
    }
    if (argc - at < 3) {
        fprintf(stderr, "usage: xdrag [--hold MS] X Y FILE...\n");
        return 2;
    }
    if (!gtk_init_check(NULL, NULL)) return 3;
    target_x = atoi(argv[at]);
    target_y = atoi(argv[at + 1]);
    int count = argc - at - 2;
    uris = g_new0(char*, count + 1);
    for (int i = 0; i < count; ++i) {
        uris[i] = g_filename_to_uri(argv[at + 2 + i], NULL, NULL);
        if (!uris[i]) return 2;
    }

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), "xdrag source");
    gtk_window_set_default_size(GTK_WINDOW(win), 160, 120);
    // Right of the program's 1024-wide window, so the drag starts outside it.
    gtk_window_move(GTK_WINDOW(win), 1100, 60);
    source = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source), gtk_label_new("files"));
    gtk_container_add(GTK_CONTAINER(win), source);
    GtkTargetEntry targets[] = {{(gchar*)"text/uri-list", 0, 0}};
    gtk_drag_source_set(source, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(source, "drag-data-get", G_CALLBACK(on_data_get), NULL);
    g_signal_connect(source, "drag-failed", G_CALLBACK(on_failed), NULL);
    g_signal_connect(source, "drag-end", G_CALLBACK(on_end), NULL);
    gtk_widget_show_all(win);

    g_timeout_add(500, start, NULL);
    g_timeout_add(20000, give_up, NULL);
    gtk_main();
    printf("%s\n", outcome == 0 ? "accepted" : outcome == 1 ? "refused" : "timeout");
    g_strfreev(uris);
    return outcome;
}
