/*
 * Keeps a window capture as one flat array of 0xRRGGBB values, moves it to and from binary PPM
 * files and answers questions about its regions. Access through at and set goes through index,
 * which throws outside the image, so firstPixelNot, countPixels and inkBounds first cut their
 * rectangle down with clip. Stored values always have a clear top byte and are compared exactly,
 * so a colour to look for must be given without alpha bits.
 */
#include "image.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace e2e {

// A negative size becomes 0. The pixel count uses the members, which are declared before pixels_
// and so are already clamped here.
Image::Image(int width, int height, uint32_t fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), fill & 0xffffff)
{
}

// Maps a position to its place in the row-by-row array: in an image 10 wide, (3, 2) is at 2 * 10 +
// 3 = 23.
size_t Image::index(int x, int y) const
{
    if (!contains(x, y))
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") outside a " + std::to_string(width_) + "x" +
                                std::to_string(height_) + " image");
    return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
}

bool Image::savePpm(const std::string& path) const
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file << "P6\n" << width_ << ' ' << height_ << "\n255\n";
    std::string row(static_cast<size_t>(width_) * 3, '\0');
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const uint32_t p = at(x, y);
            const size_t i = static_cast<size_t>(x) * 3;
            row[i] = static_cast<char>((p >> 16) & 0xff);
            row[i + 1] = static_cast<char>((p >> 8) & 0xff);
            row[i + 2] = static_cast<char>(p & 0xff);
        }
        file.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    // Flushing first lets a late write error, such as a full disk, show up in the result.
    return static_cast<bool>(file.flush());
}

std::optional<Image> Image::loadPpm(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    if (!(file >> magic >> width >> height >> maxValue) || magic != "P6" || maxValue != 255 ||
        width <= 0 || height <= 0)
        return std::nullopt;
    // Exactly one byte is skipped, because the first pixel byte may itself have the value of a
    // whitespace character.
    file.get();  // the single whitespace after the header
    Image image(width, height);
    std::vector<unsigned char> bytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    // A file with fewer bytes than its header promises fails here; bytes after the last pixel are
    // ignored.
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return std::nullopt;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
            image.set(x, y, (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2]);
        }
    }
    return image;
}

// In an 8x4 image, {-5, 2, 10, 4} has edges 0, 2, 5 and 4 after clamping and becomes {0, 2, 5, 2}.
// An area wholly outside gets a width or height of 0, so loops over it do nothing.
Rect clip(const Image& image, Rect area)
{
    const int left = std::max(area.x, 0);
    const int top = std::max(area.y, 0);
    const int right = std::min(area.right(), image.width());
    const int bottom = std::min(area.bottom(), image.height());
    return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

std::optional<Point> firstPixelNot(const Image& image, Rect area, uint32_t rgb)
{
    const Rect r = clip(image, area);
    for (int y = r.y; y < r.bottom(); ++y) {
        for (int x = r.x; x < r.right(); ++x) {
            if (image.at(x, y) != rgb)
                return Point{x, y};
        }
    }
    return std::nullopt;
}

std::optional<Point> firstDifferenceOutside(const Image& a, const Image& b,
                                            const std::vector<Rect>& masked)
{
    // Besides giving the answer for unequal sizes, this keeps b.at from throwing in the loop over
    // a's pixels.
    if (a.width() != b.width() || a.height() != b.height())
        return Point{0, 0};
    const auto isMasked = [&](int x, int y) {
        for (const Rect& r : masked) {
            if (x >= r.x && x < r.right() && y >= r.y && y < r.bottom())
                return true;
        }
        return false;
    };
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // The colours are compared first, so the list of masks is searched only for pixels
            // that differ.
            if (a.at(x, y) != b.at(x, y) && !isMasked(x, y))
                return Point{x, y};
        }
    }
    return std::nullopt;
}

int countPixels(const Image& image, Rect area, uint32_t rgb)
{
    const Rect r = clip(image, area);
    int count = 0;
    for (int y = r.y; y < r.bottom(); ++y) {
        for (int x = r.x; x < r.right(); ++x)
            count += image.at(x, y) == rgb ? 1 : 0;
    }
    return count;
}

Rect inkBounds(const Image& image, Rect area, uint32_t background)
{
    const Rect r = clip(image, area);
    // The box starts inside out, so that the first pixel found sets all four edges.
    int left = r.right(), top = r.bottom(), right = r.x, bottom = r.y;
    for (int y = r.y; y < r.bottom(); ++y) {
        for (int x = r.x; x < r.right(); ++x) {
            if (image.at(x, y) == background)
                continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    // The edges are still inside out or equal only if no pixel differed, since one alone makes
    // right at least left + 1.
    if (right <= left)
        return {};
    return {left, top, right - left, bottom - top};
}

// A row with the colours A A B A gives [0, 2) and [3, 4) for A. A row outside the image gives no
// runs.
std::vector<Run> runsOf(const Image& image, int y, uint32_t rgb)
{
    std::vector<Run> runs;
    if (y < 0 || y >= image.height())
        return runs;
    int x = 0;
    while (x < image.width()) {
        if (image.at(x, y) != rgb) {
            ++x;
            continue;
        }
        const int begin = x;
        while (x < image.width() && image.at(x, y) == rgb)
            ++x;
        runs.push_back({begin, x});
    }
    return runs;
}

std::string hexColour(uint32_t rgb)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%06x", rgb & 0xffffff);
    return text;
}

}  // namespace e2e
