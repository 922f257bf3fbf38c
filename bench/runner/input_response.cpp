/*
 * Turns the changes seen after an input into a response time, and frame times into a rate.
 */
#include "input_response.h"

namespace bench {
namespace {

// True when `image` shows anything other than `before`.
bool differs(const Image& image, const Image& before)
{
    return !image.sameSize(before) || image.pixels != before.pixels;
}

}  // namespace

std::optional<Response> firstDifferingChange(const Image& before, const std::vector<SeenChange>& changes)
{
    std::size_t groupStart = 0;  // the first change since the last capture
    int unchanged = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (!changes[i].image)
            continue;
        if (differs(*changes[i].image, before)) {
            const SeenChange& first = changes[groupStart];
            return Response{first.ms, first.duringCapture, unchanged};
        }
        // Changes without an image count too, as this capture covers them. With changes at 5 ms
        // (no image), 8 ms (equal), 12 ms (no image) and 20 ms (different), the second adds 2 and
        // the answer is 12 ms.
        unchanged += static_cast<int>(i + 1 - groupStart);
        groupStart = i + 1;
    }
    return std::nullopt;
}

double frameRate(const std::vector<double>& times)
{
    if (times.size() < 2 || times.back() <= times.front())
        return 0;
    return static_cast<double>(times.size() - 1) / (times.back() - times.front());
}

}  // namespace bench
