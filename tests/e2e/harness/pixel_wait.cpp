/*
 * Polls a window's pixels through XClient until a condition on them holds or time runs out, using
 * testsupport::waitUntil for the timing. Both capturing waits keep the newest image in the result,
 * so a caller can still inspect or save it after a timeout.
 */
#include "pixel_wait.h"

#include "process.h"

namespace e2e {

PixelWait waitForPixels(XClient& x, Window window, const std::function<bool(const Image&)>& condition,
                        std::chrono::milliseconds deadline, std::chrono::milliseconds step)
{
    PixelWait result;
    result.met = testsupport::waitUntil(
        [&] {
            auto image = x.capture(window);
            if (!image)
                return false;
            // Stored before the condition is tested, so last also holds a capture that did not
            // match; a failed capture leaves the previous one.
            result.last = std::move(*image);
            return condition(result.last);
        },
        deadline, step);
    return result;
}

PixelWait waitForPixelsIn(XClient& x, Window window, const Image& base, Rect area,
                          const std::function<bool(const Image&)>& condition,
                          std::chrono::milliseconds deadline, std::chrono::milliseconds step)
{
    PixelWait result;
    // Pixels outside the area keep these values throughout, so the condition should look only
    // inside it.
    result.last = base;
    result.met = testsupport::waitUntil(
        [&] { return x.captureArea(window, area, result.last) && condition(result.last); },
        deadline, step);
    return result;
}

bool sameArea(const Image& a, const Image& b, Rect area)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    const Rect r = clip(a, area);
    for (int y = r.y; y < r.bottom(); ++y) {
        for (int x = r.x; x < r.right(); ++x) {
            if (a.at(x, y) != b.at(x, y))
                return false;
        }
    }
    return true;
}

PixelWait waitForChange(XClient& x, Window window, const Image& before, Rect area,
                        std::chrono::milliseconds deadline)
{
    return waitForPixels(
        x, window, [&](const Image& now) { return !sameArea(before, now, area); }, deadline);
}

}  // namespace e2e
