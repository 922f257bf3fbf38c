/*
 * Deals with the compositor connection before GLFW opens it and after it fails. A short connection
 * of its own tells whether a compositor answers and has a seat; libwayland's log lines go into one
 * shared string, guarded by a mutex, which later helps to word the reason for a lost connection.
 * Lines are kept only from keepWaylandLog() on. Apart from this, the libdecor choice is settled
 * from the environment and the plugin's place on disk.
 */
#include "window/wayland_session.h"

#include "settings.h"

#include "window/wayland_failure.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WAYLAND
#include <GLFW/glfw3native.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace lark::detail {
namespace {

std::mutex logLock;
std::string lastLog;  // logLock

// Keeps one libwayland log line in place of printing it. libwayland calls it
// on whichever thread noticed, the drawing thread's EGL included.
void onWaylandLog(const char* format, va_list args)
{
    // A longer line is cut to 511 characters, and vsnprintf still ends it with a null.
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    std::string text = line;
    // Trailing stops and newlines go, so that the line fits inside a longer message: "no such
    // object.\n" is kept as "no such object".
    while (!text.empty() && (text.back() == '\n' || text.back() == '.'))
        text.pop_back();
    const std::lock_guard<std::mutex> hold(logLock);
    lastLog = std::move(text);
}

// Notes a wl_seat among the compositor's globals.
void onGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    // The flag is only ever set, so further globals or a second seat cannot undo it.
    if (std::strcmp(interface, wl_seat_interface.name) == 0)
        *static_cast<bool*>(data) = true;
}

// Ignores a global that goes away while the probe waits.
void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kProbeListener = {onGlobal, onGlobalRemove};

// Finds the program's decoration plugin where the build placed it:
// LARK_DECORATION_PLUGIN is relative to the program's folder.
std::filesystem::path decorationPlugin()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    // Worked on the text alone, without the disk: a program in /opt/x/bin and a plugin at
    // "../lib/p.so" give /opt/x/lib/p.so.
    return (program.parent_path() / LARK_DECORATION_PLUGIN).lexically_normal();
}

}  // namespace

void keepWaylandLog()
{
    wl_log_set_handler_client(onWaylandLog);
}

std::string lastWaylandLog()
{
    // The copy is made under the lock, as another thread may replace the string at any moment.
    const std::lock_guard<std::mutex> hold(logLock);
    return lastLog;
}

std::string waylandDisplayName()
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name ? name : "wayland-0";
}

Compositor probeCompositor()
{
    if (const char* socket = std::getenv("WAYLAND_SOCKET"); socket && *socket)
        return Compositor::Usable;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return Compositor::Unreachable;
    bool seat = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kProbeListener, &seat);
    // The roundtrip ends after the registry's first list of globals has been dispatched, so `seat`
    // is settled by then.
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    // This comes before the look at `seat`, which is also false when the connection broke before
    // the list arrived.
    if (!answered)
        return Compositor::Unreachable;
    return seat ? Compositor::Usable : Compositor::NoSeat;
}

DecorationsSetting::DecorationsSetting()
{
    if (const auto own = ScopedEnvironment::current(kDecorationsSetting); own && !own->empty()) {
        useLibdecor_ = true;
        return;
    }
    const auto plugin = decorationPlugin();
    std::error_code error;
    // With an error code given, a missing or unreadable path yields false and no exception.
    if (plugin.empty() || !std::filesystem::is_regular_file(plugin, error))
        return;
    useLibdecor_ = true;
    pluginFolder_.emplace(kDecorationsSetting, plugin.parent_path().string());
}

std::optional<std::string> waylandConnectionLoss()
{
    wl_display* display = glfwGetWaylandDisplay();
    WaylandFailure failure;
    // Without a Wayland display from GLFW there is no connection to lose, which counts as no
    // error.
    failure.error = display ? wl_display_get_error(display) : 0;
    if (failure.error == 0)
        return std::nullopt;
    // Only a protocol error has an object and a code; for other errors these fields keep their
    // defaults.
    if (failure.error == EPROTO) {
        const wl_interface* interface = nullptr;
        failure.code = wl_display_get_protocol_error(display, &interface, &failure.objectId);
        if (interface)
            failure.interface = interface->name;
    }
    failure.lastLog = lastWaylandLog();
    return describeWaylandFailure(failure);
}

}  // namespace lark::detail
