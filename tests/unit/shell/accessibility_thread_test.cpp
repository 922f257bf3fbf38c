// The accessibility thread as the window uses it, against a stand-in of
// at-spi2-core's launcher and registry on a private bus: when the desktop is
// slow or fails, it tries again; and the window's keys go to the device
// event controller, whose answer the window waits for only so long.
#include "a11y/atspi/accessibility_thread.h"
#include "bus/listening_socket.h"
#include "fake_desktop.h"
#include "portal_support.h"
#include "window_tree.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace lark::detail::a11y {
namespace {

using namespace std::chrono_literals;

constexpr std::int32_t kTab = 0xFF09;
constexpr std::int32_t kKeypadUp = 0xFF97;
constexpr std::int32_t kKeypadEnter = 0xFF8D;

// Makes a key event of `keysym` on key `keycode`, with `text`.
KeyEvent key(std::int32_t keysym, std::uint32_t keycode, const std::string& text, bool pressed = true)
{
    KeyEvent e;
    e.pressed = pressed;
    e.keysym = keysym;
    e.keycode = keycode;
    e.text = text;
    return e;
}

// Counts the lines that start with `prefix`.
std::size_t count(const std::vector<std::string>& lines, const std::string& prefix)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// The client's window with its accessibility thread, on a session bus whose
// address the test chooses.
class A11yThread : public testing::Test {
protected:
    // `keyAnswerBound`: how long a key's verdict is waited for; a test
    // whose keys are all answered sets one no load makes them miss.
    void start(const std::string& sessionAddress,
               std::chrono::milliseconds keyAnswerBound = a11y::KeyRelay::kAnswerBound)
    {
        {
            const std::lock_guard<std::mutex> hold(scene_->uiLock());
            scene_->setContent(tree_.root);
            scene_->setFramebuffer(900, 600);
            scene_->layout();
        }
        AccessibilityThread::Window w;
        w.scene = scene_;
        w.text = text_;
        w.title = "Brimlark 0123abc";
        w.place = {0, 0, true};
        w.tap = [](const std::shared_ptr<ButtonNode>&) { return true; };
        w.focus = [](const std::shared_ptr<ButtonNode>&) {};
        w.keyAnswerBound = keyAnswerBound;
        a11y_ = std::make_unique<AccessibilityThread>(std::move(w), [sessionAddress] { return sessionAddress; });
    }

    bool waitForKeys() { return testsupport::waitUntil([&] { return a11y_->hearsKeys(); }, 20000ms); }

    void TearDown() override
    {
        a11y_.reset();
        desktop_.reset();
    }

    std::shared_ptr<TextShaper> text_ = std::make_shared<TextShaper>();
    std::shared_ptr<Scene> scene_ = std::make_shared<Scene>(text_, std::make_shared<FrameRequests>());
    WindowTree tree_ = makeWindowTree();
    testsupport::PrivateBus bus_;
    std::unique_ptr<a11ytest::FakeDesktop> desktop_;
    std::unique_ptr<AccessibilityThread> a11y_;
};

TEST_F(A11yThread, KeysReachTheControllerAndAConsumedOneIsReported)
{
    a11ytest::FakeDesktop::Options o;
    o.consumedKeysyms = {kKeypadEnter};
    desktop_ = std::make_unique<a11ytest::FakeDesktop>(bus_.address(), o);
    start(bus_.address(), std::chrono::minutes(1));  // every key is answered in time
    ASSERT_TRUE(waitForKeys()) << testing::PrintToString(desktop_->calls());

    KeyEvent shiftTab = key(kTab, 23, "Tab");
    shiftTab.modifiers = 1;
    EXPECT_FALSE(a11y_->sendKeyAndWaitForVerdict(shiftTab));
    EXPECT_FALSE(a11y_->sendKeyAndWaitForVerdict(key(kTab, 23, "Tab", false)));
    KeyEvent space = key(0x20, 65, " ");
    space.isText = true;
    EXPECT_FALSE(a11y_->sendKeyAndWaitForVerdict(space));
    EXPECT_TRUE(a11y_->sendKeyAndWaitForVerdict(key(kKeypadEnter, 104, "KP_Enter")));
    const auto calls = desktop_->calls();
    const std::vector<std::string> keys(calls.end() - 4, calls.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"key press 65289 23 1 Tab name", "key release 65289 23 0 Tab name",
                                              "key press 32 65 0   text", "key press 65421 104 0 KP_Enter name"}));
}

// A controller that does not answer in time has the key count as not
// consumed, and the keys after it are not waited for until it answers
// again; a late "consumed" changes nothing for the key it was for.
TEST_F(A11yThread, SlowControllerCountsAsNotConsumedUntilItAnswersAgain)
{
    a11ytest::FakeDesktop::Options o;
    o.holdKeys = true;
    o.consumedKeysyms = {kKeypadUp};
    desktop_ = std::make_unique<a11ytest::FakeDesktop>(bus_.address(), o);
    start(bus_.address());
    ASSERT_TRUE(waitForKeys()) << testing::PrintToString(desktop_->calls());

    EXPECT_FALSE(a11y_->sendKeyAndWaitForVerdict(key(kKeypadUp, 80, "KP_Up")));
    EXPECT_FALSE(a11y_->sendKeyAndWaitForVerdict(key(kKeypadUp, 80, "KP_Up", false)));
    // Both reached the controller all the same.
    EXPECT_TRUE(desktop_->waitFor([](const auto& calls, const auto&) { return count(calls, "key ") == 2; }));
    desktop_->releaseKeys(true);
    // Once it has answered, it is waited for again, and a consumed key is
    // reported as such.
    EXPECT_TRUE(testsupport::waitUntil([&] { return a11y_->sendKeyAndWaitForVerdict(key(kKeypadUp, 80, "KP_Up")); }, 10000ms));
}

TEST_F(A11yThread, NoKeysGoAnywhereWhileAccessibilityIsOff)
{
    start(bus_.address());  // nobody answers for the launcher: off
    EXPECT_FALSE(a11y_->hearsKeys());
    EXPECT_FALSE(a11y_->sendKeyAndWaitForVerdict(key(kTab, 23, "Tab")));
}

// A status read that fails says nothing of the status: it is read again,
// and the window comes onto the desktop.
TEST_F(A11yThread, FailedStatusReadIsReadAgain)
{
    a11ytest::FakeDesktop::Options o;
    o.statusFailures = 2;
    desktop_ = std::make_unique<a11ytest::FakeDesktop>(bus_.address(), o);
    start(bus_.address());
    EXPECT_TRUE(desktop_->waitFor([](const auto& calls, const auto&) { return count(calls, "Embed") == 1; }))
        << testing::PrintToString(desktop_->calls());
    EXPECT_EQ(count(desktop_->calls(), "GetAll"), 3u);
}

// A session bus that does not come up within its bound (here: a socket
// that never answers, then the real bus in its place) is connected to again.
TEST_F(A11yThread, SessionBusThatIsNotUpInTimeIsConnectedToAgain)
{
    desktop_ = std::make_unique<a11ytest::FakeDesktop>(bus_.address(), a11ytest::FakeDesktop::Options{});
    const std::string stalled = bus_.directory() + "/stalled";
    const std::string link = bus_.directory() + "/link";
    bustest::ListeningSocket silent(stalled);
    std::filesystem::create_symlink(stalled, link);
    start("unix:path=" + link);
    ASSERT_TRUE(silent.connectionWaits(10000)) << "the thread never tried the session bus";
    // The connection that waits in the silent socket's backlog stays stuck;
    // the next one finds the real bus.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(bus_.directory() + "/bus", link);
    EXPECT_TRUE(desktop_->waitFor([](const auto& calls, const auto&) { return count(calls, "Embed") == 1; },
                                  30000ms))
        << testing::PrintToString(desktop_->calls());
}

}  // namespace
}  // namespace lark::detail::a11y
