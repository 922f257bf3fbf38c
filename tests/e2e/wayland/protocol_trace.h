// What a client asked of its window's surface, read from libwayland's own
// trace (WAYLAND_DEBUG=client in the client's environment), which libwayland
// writes to the client's standard error one message a line:
//
//   [1234567.890]  -> wl_surface#3.damage_buffer(0, 0, 900, 600)
//   [1234567.891] {Default Queue}  -> wl_surface#3.commit()
//
// The window's surface is the one whose xdg_surface (xdg_wm_base.
// get_xdg_surface) became the first toplevel (xdg_surface.get_toplevel);
// from then on its requests between two commits, and the commit that ends
// them, are one Commit. Object numbers are those of the connection that made
// the toplevel: a client's earlier connection (a probe of the compositor)
// made no surface, and later ones are not expected.
#pragma once

#include "image.h"

#include <string>
#include <vector>

namespace e2e {

// One request of the trace: "wl_surface", 3, "damage_buffer" and its
// arguments as written ("0", "0", "900", "600"; objects as
// "wl_buffer#30", "nil" or "new id wl_callback#31").
struct TraceRequest {
    std::string interface;
    unsigned id = 0;
    std::string name;
    std::vector<std::string> args;
};

// One commit of the window's surface and what came before it since the last.
struct Commit {
    std::vector<Rect> damage;        // wl_surface.damage: surface coordinates
    std::vector<Rect> bufferDamage;  // wl_surface.damage_buffer: buffer pixels
    bool attached = false;           // a buffer was attached (attach with one, not nil)
    bool frameRequested = false;     // wl_surface.frame
    int bufferScale = 0;             // set_buffer_scale's value, 0 when not sent
    std::vector<std::string> requests;  // every request's name, in order
};

// The smallest rectangle that holds all of `rects`, clipped to what an int
// holds (a whole surface's damage is often 0, 0, INT32_MAX, INT32_MAX);
// empty when there are none.
Rect boundsOf(const std::vector<Rect>& rects);

// Whether `line` is a line of libwayland's trace: "[" time "] " ...
bool isProtocolTraceLine(const std::string& line);

// The request on `line`, a line of the trace the client sent; false for
// events, other lines and lines it cannot read.
bool parseTraceRequest(const std::string& line, TraceRequest& request);

// The window surface's commits among the complete lines of `err`, in order.
std::vector<Commit> windowCommits(const std::string& err);

// The commits of the surface the window's frames are drawn into: of the
// window's surface and its subsurfaces (a title bar, a content surface),
// the one that attached a buffer most often.
std::vector<Commit> drawnCommits(const std::string& err);

// The text of `err` without the lines of libwayland's trace.
std::string withoutProtocolTrace(const std::string& err);

}  // namespace e2e
