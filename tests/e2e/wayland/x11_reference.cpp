/*
 * Produces the picture that a Wayland capture is compared with, by running the same program on an
 * Xvfb of its own, and does the comparing. x11Reference() starts the program, brings it to the
 * wanted focus and size, and returns a capture once the window has settled. The program's trace on
 * stderr tells it when frames are drawn, so each step waits for the one before. clockArea() finds
 * the part of a capture between the middle button runs, which can be given to differences() as the
 * mask to leave out.
 */
#include "x11_reference.h"

#include "process.h"
#include "x_client.h"
#include "xvfb.h"
#include "frame_trace.h"
#include "layout.h"

#include <cmath>
#include <csignal>
#include <sstream>
#include <stdexcept>

namespace e2e {

using namespace std::chrono_literals;

namespace {

// Allowed for each wait separately, so a whole run may take longer.
constexpr auto kDeadline = 15000ms;

}  // namespace

Image x11Reference(const ReferenceOptions& options)
{
    // Not through AppSession, whose end takes every other child of the test
    // for a leftover of the program's: the compositor is one.
    testsupport::Xvfb server;
    XClient x(server.displayName());
    testsupport::SpawnOptions spawn;
    spawn.argv = {options.program};
    spawn.env = {{"DISPLAY", server.displayName()},
                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
                 {"TZ", "UTC"},
                 {"LARK_TRACE", "1"}};
    std::ostringstream scale;
    // A stream writes 1.5 as "1.5" and 2 as "2", where std::to_string would give "1.500000".
    scale << options.scale;
    spawn.env["LARK_SCALE"] = scale.str();
    // Applied last, so an entry of the caller's replaces any default above, LARK_SCALE included.
    for (const auto& [name, value] : options.env)
        spawn.env[name] = value;
    testsupport::Process program(spawn);
    const auto window = x.findWindow("Brimlark", kDeadline);
    if (!window)
        throw std::runtime_error("no X11 window; it wrote: " + program.err());
    if (!waitForTraceFrame(program, 0, [](const TraceFrame&) { return true; }, kDeadline))
        throw std::runtime_error("no first frame on X11: " + program.err());
    // Comes before the resize, so that a frame drawn for the focus change is not the last thing to
    // happen to the window.
    if (options.focused) {
        x.focus(*window);
        if (!program.waitForErr(
                [](const std::string& err) {
                    return err.find("lark: keyboard focus in\n") != std::string::npos;
                },
                kDeadline))
            throw std::runtime_error("the X11 window did not take the keyboard focus");
    }
    if (options.size) {
        // Read before the resize, so that the wait has a mark to tell the frames after it from
        // those already drawn.
        const unsigned long before = lastTraceFrame(program.err());
        x.resize(*window, options.size->first, options.size->second);
        if (!waitForTraceFrame(program, before, [](const TraceFrame& f) { return f.whole(); },
                               kDeadline))
            throw std::runtime_error("no whole frame after the resize on X11");
    }
    // Two captures alike, with no frame between them.
    std::optional<Image> image;
    unsigned long frameBefore = 0;
    const bool steady = testsupport::waitUntil(
        [&] {
            const auto previous = image;
            const unsigned long previousFrame = frameBefore;
            // The frame number is read before the capture: a frame traced in between shows as a
            // changed number on the next pass. The first pass has no previous image and cannot
            // succeed, so at least two captures are made. Equal pixels with frame 7 and then 8
            // still mean another try.
            frameBefore = lastTraceFrame(program.err());
            image = x.capture(*window);
            return previous && image && *previous == *image && previousFrame == frameBefore;
        },
        kDeadline, 30ms);
    if (!steady || !image)
        throw std::runtime_error("the X11 window's frames did not settle");
    program.sendSignal(SIGTERM);
    program.waitExit(kDeadline);
    return *image;
}

// The clock's rectangle in output pixels, or an empty one when the scanned row does not show
// exactly four runs of the button colour.
Rect clockArea(const Image& image, double scale)
{
    const auto px = [&](int units) { return static_cast<int>(std::lround(units * scale)); };
    const auto runs = runsOf(image, px(layout::kFillScanY), layout::kButtonFill);
    if (runs.size() != 4)
        return {};
    const int top = px(layout::kToolbarTop);
    // The height is the difference of two rounded edges, not a rounded height. With a top of 5 and
    // a height of 5 units at scale 1.5, the edges fall on 8 and 15, giving 7, where rounding the
    // height alone would give 8 and reach a pixel too far.
    return {runs[1].end, top, runs[2].begin - runs[1].end, px(layout::kToolbarTop + layout::kRowHeight) - top};
}

// Empty when the images match outside `mask`; otherwise a text for the test's failure message.
std::string differences(const Image& expected, const Image& actual, Rect mask)
{
    if (expected.width() != actual.width() || expected.height() != actual.height())
        return "the size differs: " + std::to_string(actual.width()) + "x" +
               std::to_string(actual.height()) + " where " + std::to_string(expected.width()) +
               "x" + std::to_string(expected.height()) + " was expected";
    int count = 0;
    std::ostringstream first;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            // The right and bottom edges are exclusive, so an empty mask leaves out no pixel.
            if (x >= mask.x && x < mask.right() && y >= mask.y && y < mask.bottom())
                continue;
            if (expected.at(x, y) == actual.at(x, y))
                continue;
            // Only the first difference, going row by row from the top, is described; the rest are
            // just counted.
            if (count++ == 0)
                first << "(" << x << ", " << y << ") is " << hexColour(actual.at(x, y))
                      << " where " << hexColour(expected.at(x, y)) << " was expected";
        }
    }
    if (count == 0)
        return {};
    return first.str() + "; " + std::to_string(count) + " pixels differ";
}

}  // namespace e2e
