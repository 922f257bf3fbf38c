/*
 * Drives the client through its window and checks what it draws and prints. launch has to succeed
 * first: it waits for a frame in which the layout can be located and keeps the result in found_.
 * Clicks, pointer moves and background checks take their coordinates from found_, so they hold
 * only while the window keeps that first layout. expectCleanEnd belongs last, since it ends the
 * client before comparing its output.
 */
#include "brimlark_fixture.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

using namespace std::chrono_literals;

namespace {

// The number of complete lines in `text`.
size_t lineCount(const std::string& text)
{
    // Counts newlines, so an unfinished last line is left out: "a\nb" gives 1.
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

void BrimlarkTest::SetUp()
{
    if (program().empty())
        GTEST_SKIP() << "brimlark is not built yet";
}

std::string BrimlarkTest::program()
{
    // A variable that is set but empty counts as unset and falls back to the built-in path.
    if (const char* path = std::getenv("BRIMLARK_E2E_PROGRAM"); path && *path)
        return path;
    return BRIMLARK_PROGRAM;
}

std::string BrimlarkTest::desktopEntry()
{
    if (const char* path = std::getenv("BRIMLARK_E2E_DESKTOP_ENTRY"); path && *path)
        return path;
    return BRIMLARK_DESKTOP_ENTRY;
}

e2e::AppOptions BrimlarkTest::options()
{
    e2e::AppOptions o;
    o.program = program();
    return o;
}

void BrimlarkTest::launch(const e2e::AppOptions& launchOptions, const layout::Palette& palette)
{
    ASSERT_NO_FATAL_FAILURE(startWithWindow(launchOptions, "Brimlark "));
    const auto frame = waitForPixels(
        [&](const e2e::Image& image) { return layout::find(image, palette).has_value(); },
        kPixelDeadline);
    // Has to stay fatal and ahead of the dereference below, which needs a frame where the layout
    // was found.
    ASSERT_TRUE(imageCheck(frame.met, frame.last,
                           std::string("first ") + palette.name +
                               " frame with four toolbar fills and three Download captions"));
    firstFrame_ = frame.last;
    found_ = *layout::find(firstFrame_, palette);
}

e2e::Point BrimlarkTest::clickPoint(layout::Target target) const
{
    return layout::clickPoint(found_, target);
}

void BrimlarkTest::tap(layout::Target target)
{
    const auto p = clickPoint(target);
    x().click(window(), p.x, p.y, 1);
}

void BrimlarkTest::moveTo(layout::Target target)
{
    const auto p = clickPoint(target);
    x().movePointer(window(), p.x, p.y);
}

std::string BrimlarkTest::outLines(size_t lines)
{
    // The wait's result is dropped: after a timeout the caller gets whatever was printed so far,
    // possibly fewer lines than asked for.
    app().waitForOut([&](const std::string& out) { return lineCount(out) >= lines; },
                     kOutputDeadline);
    return app().out();
}

std::string BrimlarkTest::errLines(size_t lines)
{
    app().waitForErr([&](const std::string& err) { return lineCount(err) >= lines; },
                     kOutputDeadline);
    return app().err();
}

void BrimlarkTest::expectCleanEnd(const std::string& out, const std::string& err)
{
    const auto status = session().end(SIGTERM, kExitDeadline);
    ASSERT_TRUE(status) << "the client did not end on SIGTERM";
    // Dying from the signal itself fails here; the client has to handle SIGTERM and exit with 0.
    EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
    EXPECT_EQ(app().out(), out);
    EXPECT_EQ(app().err(), err);
}

void BrimlarkTest::expectBackgrounds(const std::map<layout::Target, uint32_t>& expected,
                                     const std::string& what)
{
    // One frame must show all the expected colours together; matches spread over several frames
    // don't count.
    const auto shown = waitForPixels(
        [&](const e2e::Image& image) {
            for (const auto& [target, rgb] : expected) {
                const auto p = layout::backgroundPoint(found_, target);
                if (image.at(p.x, p.y) != rgb)
                    return false;
            }
            return true;
        },
        kPixelDeadline);
    std::string actual;
    for (const auto& [target, rgb] : expected) {
        const auto p = layout::backgroundPoint(found_, target);
        actual += " " + layout::name(target) + "=" + e2e::hexColour(shown.last.at(p.x, p.y)) +
                  " (want " + e2e::hexColour(rgb) + ")";
    }
    EXPECT_TRUE(imageCheck(shown.met, shown.last, what)) << actual;
}
