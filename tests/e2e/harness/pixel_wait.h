// Waiting on what a window shows: capture again and again until a condition
// on the pixels holds or a deadline passes.
#pragma once

#include "image.h"
#include "x_client.h"

#include <chrono>
#include <functional>

namespace e2e {

struct PixelWait {
    bool met = false;
    Image last;  // the last capture: the matching one, or the one to report
};

// Captures `window` every `step` until `condition` holds for a capture or
// `deadline` has passed. A capture that fails (window gone) counts as not met.
PixelWait waitForPixels(XClient& x, Window window, const std::function<bool(const Image&)>& condition,
                        std::chrono::milliseconds deadline,
                        std::chrono::milliseconds step = std::chrono::milliseconds(20));

// Like waitForPixels, but only `area` is captured, into a copy of `base` (an
// earlier capture of the whole window): for a condition on a small part that
// must be looked at often, such as an animation, where capturing the whole
// window takes too long under the sanitizers.
PixelWait waitForPixelsIn(XClient& x, Window window, const Image& base, Rect area,
                          const std::function<bool(const Image&)>& condition,
                          std::chrono::milliseconds deadline,
                          std::chrono::milliseconds step = std::chrono::milliseconds(20));

// Waits until the pixels in `area` differ from those in `before`.
PixelWait waitForChange(XClient& x, Window window, const Image& before, Rect area,
                        std::chrono::milliseconds deadline);

// Whether `area` holds the same pixels in both images (same size assumed).
bool sameArea(const Image& a, const Image& b, Rect area);

}  // namespace e2e
