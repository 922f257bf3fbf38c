/* bench_gtk3_window: the Brimlark window's content in GTK 3, with the
 * toolkit's default look, for the benchmark to measure beside Brimlark.
 *
 * A 900x600 window titled "GTK 3 comparison": a top row with the buttons
 * Refresh and Update All, the label "Time: HH:MM:SS" (12-hour clock, set once
 * a second by a timer), a spacer and the buttons About and Settings; a
 * horizontal separator; three rows of a name and a flat "Download" button.
 * A toolbar button writes its caption as a line to stderr, a Download button
 * "Downloading <name>..." to stdout, as Brimlark does. No button has the
 * keyboard focus at first: the first Tab moves it to Refresh. Scale with
 * GDK_SCALE. Exits 0 on window close, SIGTERM or SIGINT.
 *
 * One thread of its own (GTK's main loop); GLib may start helpers. */
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <stdio.h>
#include <time.h>

/* The catalogue, in the order of its rows. */
static const char* const kItems[] = {"AtlasLoot", "Bartender4", "Deadly Boss Mods"};

/* Writes one line to `stream` at once. */
static void print_line(FILE* stream, const char* line)
{
    fputs(line, stream);
    fflush(stream);
}

/* Writes the clicked toolbar button's caption to stderr. */
static void on_toolbar_clicked(GtkButton* button, gpointer unused)
{
    (void)unused;
    gchar* line = g_strconcat(gtk_button_get_label(button), "\n", NULL);
    print_line(stderr, line);
    g_free(line);
}

/* Announces the download of the item named by `name` on stdout. */
static void on_download_clicked(GtkButton* button, gpointer name)
{
    (void)button;
    gchar* line = g_strdup_printf("Downloading %s...\n", (const char*)name);
    print_line(stdout, line);
    g_free(line);
}

/* Shows the current local time on the label; runs once a second. */
static gboolean update_time(gpointer label)
{
    const time_t now = time(NULL);
    struct tm local;
    char text[32];
    localtime_r(&now, &local);
    strftime(text, sizeof text, "Time: %I:%M:%S", &local);
    gtk_label_set_text(GTK_LABEL(label), text);
    return G_SOURCE_CONTINUE;
}

/* Ends the main loop: SIGTERM or SIGINT arrived. */
static gboolean on_stop_signal(gpointer unused)
{
    (void)unused;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

/* A toolbar button with `caption`. */
static GtkWidget* toolbar_button(const char* caption)
{
    GtkWidget* button = gtk_button_new_with_label(caption);
    g_signal_connect(button, "clicked", G_CALLBACK(on_toolbar_clicked), NULL);
    return button;
}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    g_unix_signal_add(SIGTERM, on_stop_signal, NULL);
    g_unix_signal_add(SIGINT, on_stop_signal, NULL);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "GTK 3 comparison");
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 600);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_container_set_border_width(GTK_CONTAINER(content), 4);
    gtk_container_add(GTK_CONTAINER(window), content);

    GtkWidget* toolbar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(toolbar), toolbar_button("Refresh"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(toolbar), toolbar_button("Update All"), FALSE, FALSE, 0);
    GtkWidget* clock_label = gtk_label_new("");
    gtk_widget_set_margin_start(clock_label, 8);
    update_time(clock_label);
    gtk_box_pack_start(GTK_BOX(toolbar), clock_label, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(toolbar), toolbar_button("Settings"), FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(toolbar), toolbar_button("About"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), toolbar, FALSE, FALSE, 0);

    gtk_box_pack_start(GTK_BOX(content), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);

    for (size_t i = 0; i < G_N_ELEMENTS(kItems); ++i) {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GtkWidget* name = gtk_label_new(kItems[i]);
        gtk_widget_set_margin_start(name, 8);
        gtk_label_set_xalign(GTK_LABEL(name), 0);
        gtk_box_pack_start(GTK_BOX(row), name, TRUE, TRUE, 0);
        GtkWidget* download = gtk_button_new_with_label("Download");
        gtk_button_set_relief(GTK_BUTTON(download), GTK_RELIEF_NONE);
        g_signal_connect(download, "clicked", G_CALLBACK(on_download_clicked), (gpointer)kItems[i]);
        gtk_box_pack_end(GTK_BOX(row), download, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(content), row, FALSE, FALSE, 0);
    }

    g_timeout_add_seconds(1, update_time, clock_label);
    gtk_widget_show_all(window);
    /* Showing a window focuses its first button; Brimlark starts with none. */
    gtk_window_set_focus(GTK_WINDOW(window), NULL);
    gtk_main();
    return 0;
}
