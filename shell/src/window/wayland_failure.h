// What is known of a failed connection to the Wayland compositor, and the
// text that tells it after "lost the connection to the Wayland compositor".
// Pure rules, built with every GLFW; window/wayland_session.h gathers the
// facts from libwayland.
#pragma once

#include <cstdint>
#include <string>

namespace lark::detail {

struct WaylandFailure {
    int error = 0;  // wl_display_get_error(): an errno value
    // wl_display_get_protocol_error(), where error is EPROTO: the object the
    // compositor named (its interface empty where the client had destroyed
    // it) and the interface's error code.
    std::string interface;
    std::uint32_t objectId = 0;
    std::uint32_t code = 0;
    std::string lastLog;  // libwayland's latest log line, if any
};

// The diagnostic's end, after "lost the connection to the Wayland
// compositor": empty when the compositor went away (it died or closed the
// connection: EPIPE, ECONNRESET); for a protocol error ": protocol error
// <code> on <interface>#<id>" (or "on a destroyed object"), followed by ": <the compositor's message>"
// when libwayland's latest line is that error's; for any other failure
// ": " and libwayland's latest line, or the error's name where it wrote none.
std::string describeWaylandFailure(const WaylandFailure& failure);

}  // namespace lark::detail
