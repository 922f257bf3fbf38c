// Captured window pixels and the region queries the pixel tests are built on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct Point {
    int x = 0;
    int y = 0;
};

// A rectangle in image coordinates; x + width and y + height are exclusive.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool empty() const { return width <= 0 || height <= 0; }
};

// A horizontal stretch of one colour in a pixel row: [begin, end).
struct Run {
    int begin = 0;
    int end = 0;
};

// Pixels as 0xRRGGBB, row by row.
class Image {
public:
    Image() = default;
    Image(int width, int height, uint32_t fill = 0);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    uint32_t at(int x, int y) const { return pixels_[index(x, y)]; }
    void set(int x, int y, uint32_t rgb) { pixels_[index(x, y)] = rgb & 0xffffff; }

    // Writes a binary PPM (P6); false when the file cannot be written.
    bool savePpm(const std::string& path) const;
    // Reads a binary PPM as written by savePpm; nullopt when it is not one.
    static std::optional<Image> loadPpm(const std::string& path);

    bool operator==(const Image&) const = default;

private:
    size_t index(int x, int y) const;

    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;
};

// `area` clipped to the image.
Rect clip(const Image& image, Rect area);

// The first pixel in `area` (row by row) that is not `rgb`, or nullopt.
std::optional<Point> firstPixelNot(const Image& image, Rect area, uint32_t rgb);

// The first pixel, row by row, where `a` and `b` differ outside the `masked`
// rectangles; nullopt when there is none. Images of different sizes differ
// at (0, 0).
std::optional<Point> firstDifferenceOutside(const Image& a, const Image& b,
                                            const std::vector<Rect>& masked);

// The number of pixels in `area` equal to `rgb`.
int countPixels(const Image& image, Rect area, uint32_t rgb);

// The bounding box of the pixels in `area` that differ from `background`;
// empty when there are none.
Rect inkBounds(const Image& image, Rect area, uint32_t background);

// The maximal runs of exactly `rgb` in row y.
std::vector<Run> runsOf(const Image& image, int y, uint32_t rgb);

// The colour as "0xrrggbb".
std::string hexColour(uint32_t rgb);

}  // namespace e2e
