// The client's accessible geometry on a scaled Wayland output, under sway,
// read through libatspi on at-spi2-core's desktop as a screen reader or a
// magnifier reads it: in the window's logical coordinates, as sway places
// the window, whatever the output's scale. At scale 1 those are the
// window's pixels; at 1.5 and 2 the answers must not change.
#include "a11y_desktop.h"
#include "atspi_reader.h"
#include "wayland_fixture.h"

#include <array>
#include <sstream>

using namespace e2e;

namespace {

constexpr std::array<const char*, 4> kToolbar = {"Refresh", "Update All", "About", "Settings"};

// What the window tells of its geometry, all in window coordinates.
struct Told {
    Rect frame;
    Rect frameOnScreen;
    std::array<Rect, 4> toolbar;  // the buttons, left to right
    Rect timeWord;                // "Time:", by the clock's Text interface
};

std::string describe(const Rect& r)
{
    std::ostringstream out;
    out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
    return out.str();
}

// Tells whether each edge of `r` is within a coordinate of `reference`'s.
bool near(const Rect& r, const Rect& reference)
{
    const auto close = [](int a, int b) { return a - b <= 1 && b - a <= 1; };
    return close(r.x, reference.x) && close(r.y, reference.y) && close(r.right(), reference.right()) &&
           close(r.bottom(), reference.bottom());
}

// The name of the deepest object under the window point (x, y), asked of
// the frame; "" when there is none.
std::string nameAt(AtspiAccessible* frame, int x, int y)
{
    AtspiComponent* component = atspi_accessible_get_component_iface(frame);
    if (!component)
        return "";
    const Accessible found =
        adopt(atspi_component_get_accessible_at_point(component, x, y, ATSPI_COORD_TYPE_WINDOW, nullptr));
    g_object_unref(component);
    return found ? nameOf(found.get()) : "";
}

}  // namespace

class SwayA11yTest : public WaylandTest, public testing::WithParamInterface<double> {
protected:
    void SetUp() override
    {
        WaylandTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_THROW(desktop_ = std::make_unique<testsupport::A11yDesktop>());
        ASSERT_TRUE(desktop_->setEnabled(true)) << desktop_->errors();
        ASSERT_TRUE(startAtspi(desktop_->address())) << "libatspi has read another bus in this process";
    }

    void TearDown() override
    {
        WaylandTest::TearDown();
        if (atspiStarted())
            atspi_exit();
        desktop_.reset();
    }

    // Starts sway at `scale` and the client on the desktop, and reads what
    // its window tells. Wrap in ASSERT_NO_FATAL_FAILURE.
    void launchAndRead(double scale, Told& told)
    {
        client_.reset();
        input_.reset();
        compositor_.reset();
        ASSERT_NO_FATAL_FAILURE(launchOnSway(scale, {{"DBUS_SESSION_BUS_ADDRESS", desktop_->sessionAddress()}}));
        Accessible app;
        const pid_t pid = client_->pid();
        pumpAtspiUntil([&] { return static_cast<bool>(app = applicationOf(pid)); }, kDeadline);
        ASSERT_TRUE(app) << "the desktop never listed the client; it wrote: " << client_->err()
                         << "; the desktop: " << desktop_->errors();
        frame_ = descendant(app.get(), {0});
        ASSERT_TRUE(frame_);
        // The window comes at scale 1 and takes the output's scale when sway
        // has placed it there: what it tells is read once it has the size
        // sway gives it (or at the deadline, as it is then).
        const Rect placed{0, 0, window_.content.width, window_.content.height};
        pumpAtspiUntil([&] { return describe(extentsOf(frame_.get(), ATSPI_COORD_TYPE_WINDOW)) == describe(placed); },
                       kDeadline);
        told.frame = extentsOf(frame_.get(), ATSPI_COORD_TYPE_WINDOW);
        told.frameOnScreen = extentsOf(frame_.get(), ATSPI_COORD_TYPE_SCREEN);
        for (std::size_t i = 0; i < kToolbar.size(); ++i) {
            const Accessible button = findObject(app.get(), "push button", kToolbar[i]);
            ASSERT_TRUE(button) << kToolbar[i] << " in " << dumpTree(app.get());
            told.toolbar[i] = extentsOf(button.get(), ATSPI_COORD_TYPE_WINDOW);
        }
        const Accessible clock = descendant(frame_.get(), {0, 0, 2});  // the toolbar's third
        ASSERT_TRUE(clock && roleOf(clock.get()) == "label") << dumpTree(app.get());
        told.timeWord = rangeExtentsOf(clock.get(), 0, 5, ATSPI_COORD_TYPE_WINDOW);
    }

    std::unique_ptr<testsupport::A11yDesktop> desktop_;
    Accessible frame_;  // the running client's
};

TEST_P(SwayA11yTest, GeometryIsToldInTheWindowsLogicalCoordinates)
{
    Told one;
    ASSERT_NO_FATAL_FAILURE(launchAndRead(1, one));
    Told scaled;
    ASSERT_NO_FATAL_FAILURE(launchAndRead(GetParam(), scaled));

    // The frame is the window as sway has it; a Wayland window does not
    // know where it is on the screen: its origin stands for the screen's.
    const Rect window{0, 0, window_.content.width, window_.content.height};
    EXPECT_EQ(describe(one.frame), describe(window));
    EXPECT_EQ(describe(scaled.frame), describe(window));
    EXPECT_EQ(describe(scaled.frameOnScreen), describe(scaled.frame));
    for (std::size_t i = 0; i < kToolbar.size(); ++i) {
        EXPECT_TRUE(near(scaled.toolbar[i], one.toolbar[i]))
            << kToolbar[i] << ": " << describe(scaled.toolbar[i]) << ", at scale 1 " << describe(one.toolbar[i]);
        // Where a reader points, in coordinates, is what is drawn there.
        const Rect& r = one.toolbar[i];
        EXPECT_EQ(nameAt(frame_.get(), r.x + r.width / 2, r.y + r.height / 2), kToolbar[i]);
    }
    EXPECT_FALSE(one.timeWord.empty());
    EXPECT_TRUE(near(scaled.timeWord, one.timeWord))
        << "\"Time:\": " << describe(scaled.timeWord) << ", at scale 1 " << describe(one.timeWord);
    expectCleanEnd("", "");
}

INSTANTIATE_TEST_SUITE_P(Scales, SwayA11yTest, testing::Values(1.5, 2.0),
                         [](const testing::TestParamInfo<double>& scale) {
                             return scale.param == 2.0 ? std::string("scale2") : std::string("scale1_5");
                         });
