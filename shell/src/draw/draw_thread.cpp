// Threads: the drawing thread is started by the constructor and joined by the
// destructor. It owns the window's GL context and the renderer (glyph atlas,
// shader) for its whole life. It sleeps in FrameRequests::take until a
// request comes or, while a tap effect runs, until the next frame is due.
// It holds the scene's UI lock only while it lays out and records a frame,
// never while it draws with GL or presents.
#include "draw/draw_thread.h"

#include "draw/renderer_gl.h"
#include "draw/trace.h"

#include <optional>
#include <pthread.h>

namespace lark::detail {

DrawThread::DrawThread(std::shared_ptr<Scene> scene, std::shared_ptr<FrameRequests> requests,
                       Surface surface, Size knownMinSize, MinSizeChanged minSizeChanged)
    : scene_(std::move(scene)), requests_(std::move(requests)), surface_(std::move(surface)),
      minSizeChanged_(std::move(minSizeChanged)), knownMinSize_(knownMinSize),
      thread_([this] { run(); })
{
}

DrawThread::~DrawThread()
{
    requests_->close();
    if (thread_.joinable())
        thread_.join();
}

void DrawThread::run()
{
    using Clock = SteadyClock;
    pthread_setname_np(pthread_self(), "lark-draw");
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const auto begin = Clock::now();
    surface_.makeCurrent();
    const auto current = Clock::now();
    std::optional<GlRenderer> renderer;
    renderer.emplace();
    trace("drawing thread: context current in %.3fms, renderer ready in %.3fms", ms(current - begin),
          ms(Clock::now() - current));
    DrawList list;
    Size minSize = knownMinSize_;
    std::optional<Clock::time_point> lastFrame;
    bool animating = false;
    unsigned long frames = 0;

    for (;;) {
        std::optional<Clock::time_point> until;
        if (animating && lastFrame)
            until = *lastFrame + kFramePeriod;
        FrameRequests::Work work = requests_->take(until);
        if (work.closed)
            break;
        if (!work.paint && !animating)
            continue;
        // Never two frames within one period; what comes in meanwhile joins
        // this frame.
        if (lastFrame && Clock::now() < *lastFrame + kFramePeriod) {
            if (requests_->waitClosed(*lastFrame + kFramePeriod))
                break;
            const FrameRequests::Work more = requests_->take(Clock::now());
            work.layout = work.layout || more.layout;
            if (!work.since)
                work.since = more.since;
        }

        const Clock::time_point start = Clock::now();
        std::optional<Size> newMin;
        {
            const std::lock_guard<std::mutex> hold(scene_->uiLock());
            if (work.layout) {
                const Size min = scene_->layout();
                if (!(min == minSize)) {
                    minSize = min;
                    newMin = min;
                }
            }
            animating = scene_->record(list, start);
        }
        if (newMin && minSizeChanged_)
            minSizeChanged_(*newMin);
        const Clock::time_point built = Clock::now();
        renderer->draw(list);
        const Clock::time_point drawn = Clock::now();
        surface_.present();
        lastFrame = start;
        ++frames;
        if (tracing()) {
            const auto done = Clock::now();
            trace("frame %lu layout=%d build=%.3fms draw=%.3fms present=%.3fms "
                  "request-to-present=%.3fms",
                  frames, work.layout ? 1 : 0, ms(built - start), ms(drawn - built),
                  ms(done - drawn), work.since ? ms(done - *work.since) : 0.0);
        }
    }
    renderer.reset();
    surface_.release();
}

}  // namespace lark::detail
