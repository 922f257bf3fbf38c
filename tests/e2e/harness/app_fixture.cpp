/*
 * Ties one AppSession to each test and turns what goes wrong in it into GoogleTest failures.
 * start() makes the session; startWithWindow() also finds the window and keeps it in window_,
 * which capture(), waitForPixels() and parkPointer() then act on, so these need a successful
 * start. The image checks work on a picture already taken and write it to disk only when they
 * fail.
 */
#include "app_fixture.h"

#include <filesystem>

namespace e2e {

using namespace std::chrono_literals;

namespace {

constexpr auto kWindowDeadline = 30000ms;

// `text` with everything but letters, digits, '-' and '_' replaced by '_'.
std::string fileSafe(const std::string& text)
{
    std::string safe = text;
    for (char& c : safe) {
        // Works on bytes, so a character of several UTF-8 bytes becomes several underscores.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!keep)
            c = '_';
    }
    return safe;
}

}  // namespace

void AppFixture::start(const AppOptions& options)
{
    try {
        session_ = std::make_unique<AppSession>(options);
    } catch (const std::exception& e) {
        // FAIL() only returns from this function, so the caller has to stop by itself. session_
        // stays null, which TearDown() allows for.
        FAIL() << "cannot start the test: " << e.what();
    }
}

void AppFixture::startWithWindow(const AppOptions& options, const std::string& titlePrefix)
{
    ASSERT_NO_FATAL_FAILURE(start(options));
    const auto found = session_->waitForWindow(titlePrefix, kWindowDeadline);
    if (!found) {
        // Asks the process directly: the session's waitExit() would also kill leftovers and drain
        // the streams.
        const auto status = app().waitExit(0ms);
        FAIL() << "no window titled \"" << titlePrefix << "...\" appeared; the program "
               << (status ? "ended with " + testsupport::toString(*status) : "still runs")
               << "; its stderr: " << app().err();
    }
    window_ = *found;
    x().focus(window_);
    parkPointer();
}

void AppFixture::TearDown()
{
    if (!session_)
        return;
    // Called here and not left to the destructor, which drops the returned problems.
    for (const auto& problem : session_->finish())
        ADD_FAILURE() << "at teardown: " << problem;
    session_.reset();
}

Image AppFixture::capture()
{
    auto image = x().capture(window_);
    if (!image) {
        ADD_FAILURE() << "cannot capture the program's window";
        return {};
    }
    return std::move(*image);
}

PixelWait AppFixture::waitForPixels(const std::function<bool(const Image&)>& condition,
                                    std::chrono::milliseconds deadline)
{
    return e2e::waitForPixels(x(), window_, condition, deadline);
}

std::string AppFixture::saveImage(const Image& image, const std::string& tag)
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "image";
    // The suite "Requests/CloseTest" becomes "Requests_CloseTest", so a slash cannot point into
    // another directory. The counter keeps two images of one test apart even when they share a
    // tag.
    name = fileSafe(name) + "." + std::to_string(++savedImages_) + "." + fileSafe(tag) + ".ppm";
    const auto path = (std::filesystem::current_path() / name).string();
    if (!image.savePpm(path))
        return "(could not write " + path + ")";
    return path;
}

testing::AssertionResult AppFixture::imageCheck(bool ok, const Image& image, const std::string& what)
{
    if (ok)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << what << "; captured image: " << saveImage(image, what);
}

testing::AssertionResult AppFixture::areaIs(const Image& image, Rect area, uint32_t rgb,
                                            const std::string& what)
{
    // Clipping shrinks an area that reaches past the image, so a changed size means part of it has
    // no pixels to check. That fails here, before the pixels that do exist could pass for the
    // whole area.
    const Rect inside = clip(image, area);
    if (inside.width != area.width || inside.height != area.height)
        return testing::AssertionFailure()
               << what << ": area " << area.x << "," << area.y << " " << area.width << "x"
               << area.height << " is not inside the " << image.width() << "x" << image.height()
               << " image; captured image: " << saveImage(image, what);
    const auto bad = firstPixelNot(image, area, rgb);
    if (!bad)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << what << ": pixel (" << bad->x << ", " << bad->y << ") is "
           << hexColour(image.at(bad->x, bad->y)) << ", expected " << hexColour(rgb)
           << " everywhere in " << area.x << "," << area.y << " " << area.width << "x"
           << area.height << "; captured image: " << saveImage(image, what);
}

void AppFixture::parkPointer()
{
    const auto g = x().geometry(window_);
    // In a 400x300 window this is (200, 290). Without a geometry the pointer stays where it is and
    // the test goes on.
    if (g)
        x().movePointer(window_, g->width / 2, g->height - 10);
}

}  // namespace e2e
