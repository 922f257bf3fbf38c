// The window's own touch under mutter (its remote desktop, on the screen
// cast's stream) and KWin (its fake input): a finger that goes down and
// comes up on a button taps it as a click does, one dragged off taps
// nothing, a second finger while one is down is ignored, and a touch never
// moves the keyboard focus. What the window writes is checked exactly, on
// both streams, once a tap that writes shows that all before it has come.
// sway's virtual input has no touch.
#include "compositor_fixture.h"

#include <linux/input-event-codes.h>

#include <optional>
#include <regex>
#include <vector>

using namespace e2e;
using namespace std::chrono_literals;
using layout::Target;

namespace {

class CompositorTouchTest : public CompositorTest {
protected:
    // Starts the desktop and the client, finds the buttons in the window's
    // pixels, and touches nothing until a touch reaches the window: mutter
    // adds its touchscreen to the seat with the first touch, and the window
    // asks for it then. Wrap in ASSERT_NO_FATAL_FAILURE.
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(startDesktop());
        ASSERT_NO_FATAL_FAILURE(launch());
        std::optional<Rect> area;
        std::optional<layout::Found> found;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                area = windowArea();
                const Image pixels = windowPixels();
                found = pixels.empty() ? std::nullopt : layout::find(pixels);
                return area && found;
            },
            kDeadline, 100ms))
            << "no buttons found in the window under " << kindName(kind());
        area_ = *area;
        found_ = *found;
        const std::regex down(R"(wl_touch#\d+\.down\(\d+, \d+, wl_surface#\d+, \d+, )");
        const std::regex up(R"(wl_touch#\d+\.up\(\d+, \d+, \d+\))");
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                touch(0, nothing());
                lift(0);
                return client_->waitForErr(
                    [&](const std::string& err) {
                        return std::regex_search(err, down) && std::regex_search(err, up);
                    },
                    300ms);
            },
            kDeadline))
            << "no touch reached the window under " << kindName(kind());
        ASSERT_EQ(client_->out(), "");
        ASSERT_EQ(ownErr(), "");
    }

    // Where `target` is in the compositor's input coordinates: the output's
    // pixels (one output, at scale 1, at the layout's origin).
    Point at(Target target) const
    {
        const Point p = layout::clickPoint(found_, target);
        return {area_.x + p.x, area_.y + p.y};
    }
    // A point of the window with nothing under it, below the rows.
    Point nothing() const
    {
        return {area_.x + layout::kWidth / 2,
                area_.y + (layout::kDrawnBottom + layout::kHeight) / 2};
    }

    void touch(unsigned finger, Point p)
    {
        if (kind() == CompositorKind::Mutter)
            desktop_->touchDown(finger, p.x, p.y);
        else
            fakeInput_->touchDown(finger, p.x, p.y);
    }
    void slide(unsigned finger, Point p)
    {
        if (kind() == CompositorKind::Mutter)
            desktop_->touchMotion(finger, p.x, p.y);
        else
            fakeInput_->touchMotion(finger, p.x, p.y);
    }
    void lift(unsigned finger)
    {
        if (kind() == CompositorKind::Mutter)
            desktop_->touchUp(finger);
        else
            fakeInput_->touchUp(finger);
    }
    void tap(Target target)
    {
        touch(0, at(target));
        lift(0);
    }
    void key(uint32_t code)
    {
        if (kind() == CompositorKind::Mutter)
            desktop_->tapKey(code);
        else
            fakeInput_->tapKey(code);
    }

    // Adds `target`'s line to what the client is expected to have written.
    void expectTapOf(Target target)
    {
        (layout::isToolbar(target) ? err_ : out_) += layout::tapLine(target);
    }
    // Waits until the client wrote as much as expected, then checks that it
    // wrote exactly that: its taps come out in the order they were made, so
    // a line that should not be there comes before the last one expected.
    // What is expected adds up: after a difference, every later check would
    // repeat it. Wrap in ASSERT_NO_FATAL_FAILURE.
    void expectWritten(const std::string& what)
    {
        testsupport::waitUntil(
            [&] { return client_->out().size() >= out_.size() && ownErr().size() >= err_.size(); },
            kDeadline, 20ms);
        const std::string out = client_->out(), err = ownErr();
        EXPECT_EQ(out, out_) << what << " under " << kindName(kind());
        EXPECT_EQ(err, err_) << what << " under " << kindName(kind());
        if (out != out_ || err != err_)
            FAIL() << "the cases after it are left out";
    }

    Rect area_;
    layout::Found found_;
    std::string out_, err_;  // what the client is expected to have written so far
};

TEST_P(CompositorTouchTest, ATapOnAButtonTapsItOnce)
{
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Target target : {Target::Download2, Target::Refresh, Target::Download1,
                                Target::Settings, Target::Download3, Target::UpdateAll,
                                Target::About}) {
        tap(target);
        expectTapOf(target);
        ASSERT_NO_FATAL_FAILURE(expectWritten("a tap on " + layout::name(target)));
    }
    expectCleanEnd(out_, err_, true);
}

TEST_P(CompositorTouchTest, AFingerDraggedOffItsButtonTapsNothing)
{
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        const char* what;
        Target pressed;
        std::vector<std::optional<Target>> path;  // nullopt: nothing there
    };
    const Case cases[] = {
        {"lifted over nothing", Target::Download1, {std::nullopt}},
        {"lifted over another button", Target::Download1, {Target::Download2}},
        {"back on its button before it was lifted", Target::Download2,
         {std::nullopt, Target::Download2}},
        {"a toolbar button's, lifted over nothing", Target::Refresh, {std::nullopt}},
    };
    for (const Case& c : cases) {
        touch(0, at(c.pressed));
        for (const auto& over : c.path)
            slide(0, over ? at(*over) : nothing());
        lift(0);
        // A tap that writes, after it: the dragged finger wrote nothing before.
        tap(Target::Download3);
        expectTapOf(Target::Download3);
        ASSERT_NO_FATAL_FAILURE(expectWritten(std::string("a finger dragged off, ") + c.what));
    }
}

TEST_P(CompositorTouchTest, ASecondFingerWhileOneIsDownIsIgnored)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Up before the first, and after it.
    touch(0, at(Target::Download1));
    touch(1, at(Target::Download2));
    lift(1);
    lift(0);
    expectTapOf(Target::Download1);
    ASSERT_NO_FATAL_FAILURE(expectWritten("the first finger's tap, the second lifted first"));
    touch(0, at(Target::Download3));
    touch(1, at(Target::Refresh));
    lift(0);
    lift(1);
    expectTapOf(Target::Download3);
    tap(Target::Download1);
    expectTapOf(Target::Download1);
    ASSERT_NO_FATAL_FAILURE(expectWritten("the first finger's tap, the second lifted after it"));
}

TEST_P(CompositorTouchTest, ATouchMovesNoKeyboardFocus)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(client_->waitForErr(
        [](const std::string& err) {
            return err.find("lark: keyboard focus in\n") != std::string::npos;
        },
        kDeadline))
        << "the window never had the keyboard focus under " << kindName(kind());
    // No button has the focus yet: Space taps nothing, and a tap that writes
    // tells that it came.
    key(KEY_SPACE);
    tap(Target::Download2);
    key(KEY_SPACE);
    tap(Target::Download3);
    expectTapOf(Target::Download2);
    expectTapOf(Target::Download3);
    ASSERT_NO_FATAL_FAILURE(expectWritten("Space after a tap, with no button focused"));
    // Tab focuses Refresh; neither a tap on another button nor one on
    // nothing moves the focus from there.
    key(KEY_TAB);
    tap(Target::Download2);
    touch(0, nothing());
    lift(0);
    key(KEY_SPACE);
    expectTapOf(Target::Download2);
    expectTapOf(Target::Refresh);
    ASSERT_NO_FATAL_FAILURE(expectWritten("Space after taps, with Refresh focused"));
}

INSTANTIATE_TEST_SUITE_P(Compositors, CompositorTouchTest,
                         testing::Values(CompositorKind::Mutter, CompositorKind::KWin),
                         [](const testing::TestParamInfo<CompositorKind>& kind) {
                             return kindName(kind.param);
                         });

}  // namespace
