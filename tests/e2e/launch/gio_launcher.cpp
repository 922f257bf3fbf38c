// A launcher as a desktop's dock or menu is one, for the tests of starting
// from a launcher entry: a GTK 3 window with a text entry; Enter in the entry
// launches the entry given through GIO with GDK's launch context, which
// hands the program a startup id (X11) or an activation token (Wayland) for
// that key press, as launchers do. It tells the test on standard output:
//   "focus in", "focus out"          its window got or lost the keyboard focus
//   "launched <pid> <id>"            the program started with that id or token
//   "failed <why>"                   it could not be started
//   "text <text>"                    the entry now holds <text>; the window's
//                                    user time that the key set has reached
//                                    the X server
// The program's standard output and error go to the files given.
//   gio_launcher ENTRY PROGRAM_OUT PROGRAM_ERR
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

namespace {

struct Launcher {
    const char* entryFile;
    int programOut;
    int programErr;
};

// Writes one line for the test.
void say(const char* what, const char* detail = nullptr)
{
    if (detail)
        std::printf("%s %s\n", what, detail);
    else
        std::printf("%s\n", what);
    std::fflush(stdout);
}

// Tells the program's pid and the id GIO handed it.
void onLaunched(GAppLaunchContext*, GAppInfo*, GVariant* platformData, gpointer)
{
    gint32 pid = 0;
    const char* id = "";
    g_variant_lookup(platformData, "pid", "i", &pid);
    g_variant_lookup(platformData, "startup-notification-id", "&s", &id);
    char* detail = g_strdup_printf("%d %s", pid, id);
    say("launched", detail);
    g_free(detail);
}

// Launches the entry for the key press that activated the text entry.
void onActivate(GtkEntry* entry, gpointer data)
{
    const auto& launcher = *static_cast<const Launcher*>(data);
    GdkAppLaunchContext* context =
        gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(entry)));
    gdk_app_launch_context_set_timestamp(context, gtk_get_current_event_time());
    g_signal_connect(context, "launched", G_CALLBACK(onLaunched), nullptr);
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(launcher.entryFile);
    GError* error = nullptr;
    if (!info) {
        say("failed", "the launcher entry cannot be read");
    } else if (!g_desktop_app_info_launch_uris_as_manager_with_fds(
                   info, nullptr, G_APP_LAUNCH_CONTEXT(context), G_SPAWN_DEFAULT, nullptr,
                   nullptr, nullptr, nullptr, -1, launcher.programOut, launcher.programErr,
                   &error)) {
        say("failed", error->message);
        g_error_free(error);
    }
    if (info)
        g_object_unref(info);
    g_object_unref(context);
}

// Tells what the entry holds once the key's user time is at the X server.
void onChanged(GtkEditable* editable, gpointer)
{
    gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(editable)));
    say("text", gtk_entry_get_text(GTK_ENTRY(editable)));
}

// Tells of the window's keyboard focus.
gboolean onFocus(GtkWidget*, GdkEventFocus* event, gpointer)
{
    say(event->in ? "focus in" : "focus out");
    return FALSE;
}

}  // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: gio_launcher ENTRY PROGRAM_OUT PROGRAM_ERR\n");
        return 2;
    }
    const Launcher launcher{argv[1], open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644),
                            open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (launcher.programOut < 0 || launcher.programErr < 0) {
        std::perror("gio_launcher");
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Launcher");
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 80);
    GtkWidget* entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(window), entry);
    g_signal_connect(entry, "activate", G_CALLBACK(onActivate), const_cast<Launcher*>(&launcher));
    g_signal_connect(entry, "changed", G_CALLBACK(onChanged), nullptr);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(onFocus), nullptr);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(onFocus), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
