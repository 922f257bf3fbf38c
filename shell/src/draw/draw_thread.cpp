// Threads: the drawing thread is started by the constructor and joined by the
// destructor. It owns the window's surface (its GL context) and the renderer
// (glyph atlas) for its whole life, and the last frame's draw list and damage
// history. It sleeps in FrameRequests::take until a request comes or, while a
// tap effect runs, until the next frame is due, and in the surface's
// waitUntilWanted until the compositor wants a frame (Wayland). It holds the
// scene's UI lock only while it lays out and records a frame
// (draw/frame_recorder.h), never while it waits, draws with GL or presents.
//
// A frame: record the scene's draw list, compare it with the last one (the
// damage), skip the frame when nothing changed, else repaint what the back
// buffer lacks (the damage, plus what changed since the buffer was last
// shown) and present the damage.
#include "draw/draw_thread.h"

#include "draw/damage.h"
#include "draw/frame_recorder.h"
#include "draw/renderer_gl.h"
#include "draw/trace.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <pthread.h>
#include <string>

namespace lark::detail {
namespace {

// The region as "WxH+X+Y,..." for the trace, or "whole".
std::string describe(const Region& region, const PixelRect& whole)
{
    if (region.covers(whole))
        return "whole";
    std::string out;
    for (const PixelRect& r : region.rects()) {
        char part[64];
        std::snprintf(part, sizeof part, "%s%dx%d+%d+%d", out.empty() ? "" : ",", r.width(),
                      r.height(), r.x0, r.y0);
        out += part;
    }
    return out.empty() ? "none" : out;
}

}  // namespace

DrawThread::DrawThread(std::shared_ptr<Scene> scene, std::shared_ptr<FrameRequests> requests,
                       std::unique_ptr<Surface> surface, Size knownMinSize,
                       MinSizeChanged minSizeChanged)
    : scene_(std::move(scene)), requests_(std::move(requests)), surface_(std::move(surface)),
      minSizeChanged_(std::move(minSizeChanged)), knownMinSize_(knownMinSize),
      thread_([this] { run(); })
{
}

DrawThread::~DrawThread()
{
    requests_->close();
    surface_->interrupt();
    if (thread_.joinable())
        thread_.join();
}

void DrawThread::run()
{
    using Clock = SteadyClock;
    pthread_setname_np(pthread_self(), "lark-draw");
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const auto begin = Clock::now();
    surface_->makeCurrent();
    const auto current = Clock::now();
    std::optional<GlRenderer> renderer;
    renderer.emplace();
    trace("drawing thread: context current in %.3fms, renderer ready in %.3fms, frames by %s",
          ms(current - begin), ms(Clock::now() - current), surface_->presentation());
    // The list last drawn and the one being recorded, swapped after each frame.
    DrawList shown, next;
    bool anyShown = false;
    DamageHistory history;
    Size minSize = knownMinSize_;
    std::optional<Clock::time_point> lastFrame;
    // When the scene changes by itself next (a tap effect), if it does.
    std::optional<Clock::time_point> due;
    bool redo = false;  // the last frame did not reach the screen: all again
    unsigned long frames = 0;

    // Adds the requests that came since `work` was taken.
    const auto absorb = [this](FrameRequests::Work& work) {
        const FrameRequests::Work more = requests_->take(Clock::now());
        work.layout = work.layout || more.layout;
        work.whole = work.whole || more.whole;
        if (!work.since)
            work.since = more.since;
    };

    for (;;) {
        std::optional<Clock::time_point> until = due;
        if (redo)
            until = Clock::time_point::min();
        if (until && lastFrame)
            until = std::max(*until, *lastFrame + kFramePeriod);
        FrameRequests::Work work = requests_->take(until);
        if (work.closed)
            break;
        if (!work.paint && !redo && !(due && Clock::now() >= *due))
            continue;
        work.whole = work.whole || redo;
        // Never two frames within one period; what comes in meanwhile joins
        // this frame.
        if (lastFrame && Clock::now() < *lastFrame + kFramePeriod) {
            if (requests_->waitClosed(*lastFrame + kFramePeriod))
                break;
            absorb(work);
        }
        // Nor before the compositor wants one: while it shows none of the
        // window, the thread sleeps here, and the frame it then draws is of
        // the scene as it is by then.
        const Clock::time_point waitBegin = Clock::now();
        if (!surface_->waitUntilWanted())
            break;
        const Clock::time_point start = Clock::now();
        if (start - waitBegin > kFramePeriod)
            absorb(work);

        const RecordedFrame recorded = recordFrame(*scene_, *requests_, work.layout, next, start);
        due = recorded.due;
        if (recorded.minSize && !(*recorded.minSize == minSize)) {
            minSize = *recorded.minSize;
            if (minSizeChanged_)
                minSizeChanged_(minSize);
        }
        const FrameSize size{next.width, next.height, next.surfaceWidth, next.surfaceHeight};
        const PixelRect whole = next.whole();
        const Region damage =
            anyShown && !work.whole ? damageBetween(shown, next) : Region(whole);
        lastFrame = start;
        if (damage.empty())
            continue;  // it looks as it did: nothing to draw or show
        const Clock::time_point built = Clock::now();
        const int age = surface_->beginFrame(size);
        const Region repaint = history.repaintFor(age, damage, whole);
        renderer->draw(next, repaint);
        const Clock::time_point drawn = Clock::now();
        // A frame the window system refused is drawn and shown whole once
        // more; a second refusal waits for the next change.
        redo = !surface_->present(damage, size) && !work.whole;
        history.presented(damage);
        std::swap(shown, next);
        anyShown = true;
        ++frames;
        if (tracing()) {
            const auto done = Clock::now();
            trace("frame %lu layout=%d build=%.3fms draw=%.3fms present=%.3fms "
                  "request-to-present=%.3fms waited=%.3fms damage=%s repaint=%s",
                  frames, recorded.minSize ? 1 : 0, ms(built - start), ms(drawn - built),
                  ms(done - drawn), work.since ? ms(done - *work.since) : 0.0,
                  ms(start - waitBegin), describe(damage, whole).c_str(),
                  describe(repaint, whole).c_str());
        }
    }
    renderer.reset();
    surface_->release();
}

}  // namespace lark::detail
