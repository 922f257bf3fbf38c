// Brimlark as a blind user meets it: Orca, the screen reader, on a private X
// server with a window manager (openbox), on at-spi2-core's desktop on a
// private session bus. Orca runs without a speech server (speech-dispatcher
// may not start), so that nothing sounds; what it says is read from its
// debug log, which names each phrase as Orca hands it to speech. The test
// presses keys as a user does and checks what Orca says: at launch, on Tab
// and Shift+Tab, on a row's Download, on its own commands (flat review of
// the current line, "where am I", the time), on coming back to the window,
// and that Space taps.
#include "a11y_fixture.h"
#include "orca_reader.h"

#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>

using namespace layout;
using namespace std::chrono_literals;
using e2e::literally;
using e2e::said;

namespace {

constexpr const char* kOrca = "/usr/bin/orca";
constexpr const char* kOpenbox = "/usr/bin/openbox";
constexpr auto kSpeechDeadline = 20s;

// Lines of Orca's debug log that say it took a window's deactivation, or
// why it set one aside.
constexpr const char* kDeactivationHandled[] = {"Clearing all state: Window deactivated",
                                                 "DEFAULT: Clearing state.",
                                                 "DEFAULT: Not clearing state.",
                                                 "DEFAULT: Ignoring event."};

const std::string kButton = e2e::kOrcaButton;

}  // namespace

class OrcaTest : public A11yTest {
protected:
    void SetUp() override
    {
        A11yTest::SetUp();
        for (const char* tool : {kOrca, kOpenbox}) {
            if (!std::filesystem::exists(tool))
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh test installs it)";
        }
    }

    void TearDown() override
    {
        // Orca first, as a user ends it.
        orca_.reset();
        if (windowManager_) {
            windowManager_->sendSignal(SIGTERM);
            windowManager_->waitExit(10s);
            windowManager_.reset();
        }
        A11yTest::TearDown();
    }

    // Starts the desktop (openbox, at-spi2-core switched on, and Orca, which
    // is waited for until it has said it is on), then the client, and waits
    // for its window. Wrap in ASSERT_NO_FATAL_FAILURE.
    void launchWithOrca()
    {
        e2e::AppOptions o = onDesktop(true);
        ASSERT_TRUE(desktop_);
        o.beforeProgram = [this](const std::string& display) { return startScreenReader(display); };
        ASSERT_NO_FATAL_FAILURE(launch(o));
    }

    // What Orca has said so far, a phrase a line.
    std::vector<std::string> spoken() const { return orca_->spoken(); }

    // Orca drops a window's event when a newer one of the same window waits
    // behind it in its queue (Orca 48): back before Orca took the
    // deactivation, the window would seem never to have left, and its return
    // would go unsaid. No user comes back that fast; the test waits until
    // Orca's log shows it took one more deactivation than `before`, a few
    // seconds at most, and goes on either way.
    void awaitDeactivationHandled(long before) const
    {
        testsupport::waitUntil([&] { return deactivationsHandled() > before; }, 5s);
    }

    // How many window deactivations Orca has handled so far, by its log.
    long deactivationsHandled() const
    {
        const std::string text = orca_->log();
        long count = 0;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (std::any_of(std::begin(kDeactivationHandled), std::end(kDeactivationHandled),
                            [&](const char* k) { return line.find(k) != std::string::npos; }))
                ++count;
        }
        return count;
    }

    // Does `step`, then waits until what Orca says after it satisfies `done`;
    // returns what it said after it (all of it, when `done` never held).
    std::vector<std::string> hearAfter(const std::function<void()>& step,
                                       const std::function<bool(const std::vector<std::string>&)>& done)
    {
        const std::size_t before = spoken().size();
        step();
        std::vector<std::string> after;
        testsupport::waitUntil(
            [&] {
                const auto all = spoken();
                after.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
                return done(after);
            },
            kSpeechDeadline, 20ms);
        return after;
    }

    // hearAfter() until a phrase matches `pattern`.
    std::vector<std::string> hearAfter(const std::function<void()>& step, const std::string& pattern)
    {
        return hearAfter(step, [&](const std::vector<std::string>& phrases) { return said(phrases, pattern); });
    }

    // Orca's stderr and its speech so far, for failure messages.
    std::string orcaReport() const { return orca_->report(); }

private:
    // Starts openbox and Orca on `display` and waits for each; returns their
    // process ids. Throws std::runtime_error when one does not come up.
    std::vector<pid_t> startScreenReader(const std::string& display)
    {
        const e2e::OrcaReader::Env session = {{"DISPLAY", display},
                                              {"DBUS_SESSION_BUS_ADDRESS", desktop_->sessionAddress()}};
        testsupport::SpawnOptions wm;
        wm.argv = {kOpenbox, "--sm-disable"};
        wm.env = orca_->session(session);
        windowManager_ = std::make_unique<testsupport::Process>(wm);
        e2e::XClient probe(display);
        if (!testsupport::waitUntil([&] { return probe.windowManagerRunning(); }, 15s))
            throw std::runtime_error("openbox did not come up: " + windowManager_->err());
        orca_->start(session);
        return {windowManager_->pid(), orca_->pid()};
    }

    std::unique_ptr<testsupport::Process> windowManager_;
    // Orca; what it says, and how it took a window's deactivation (Orca 48's
    // "Clearing all state: Window deactivated", Orca 43's "DEFAULT: Clearing
    // state." and the reasons it ignores one), out of its debug log.
    std::unique_ptr<e2e::OrcaReader> orca_ = std::make_unique<e2e::OrcaReader>(
        std::vector<std::string>(std::begin(kDeactivationHandled), std::end(kDeactivationHandled)));
};

// One walk through the window, as a user would take it: Orca is started
// once, and every step checks what it said after that step.
TEST_F(OrcaTest, UserWorksTheWindowWithOrca)
{
    ASSERT_NO_FATAL_FAILURE(launchWithOrca());
    const std::string title = x().title(window());

    // Launch: the window is announced once it has the input focus.
    const std::string frame = literally(title) + " frame\\.?";
    EXPECT_TRUE(testsupport::waitUntil([&] { return said(spoken(), frame); }, kSpeechDeadline)) << orcaReport();

    // Each Tab is heard (Orca echoes the key) and the button it reaches is
    // announced; Shift+Tab goes back.
    auto heard = hearAfter([&] { x().tapKey(XK_Tab); }, "Refresh " + kButton + "\\.?");
    EXPECT_TRUE(said(heard, "tab")) << testing::PrintToString(heard);
    EXPECT_TRUE(said(heard, "Refresh " + kButton + "\\.?")) << testing::PrintToString(heard);
    heard = hearAfter([&] { x().tapKey(XK_Tab); }, "Update All " + kButton + "\\.?");
    EXPECT_TRUE(said(heard, "tab")) << testing::PrintToString(heard);
    EXPECT_TRUE(said(heard, "Update All " + kButton + "\\.?")) << testing::PrintToString(heard);
    heard = hearAfter([&] { x().tapKey(XK_Tab, true); }, "Refresh " + kButton + "\\.?");
    EXPECT_TRUE(said(heard, "(left )?shift")) << testing::PrintToString(heard);
    EXPECT_TRUE(said(heard, "Refresh " + kButton + "\\.?")) << testing::PrintToString(heard);

    // Orca's own commands, which it hears only through the keys the window
    // passes on: flat review of the current line (keypad 8) reads the
    // toolbar with the clock, "where am I" (keypad Enter) names the focused
    // button, and Orca+T tells the time.
    const std::string toolbar = "Refresh Update All Time: (0[1-9]|1[0-2]):[0-5][0-9]:[0-5][0-9] About Settings";
    heard = hearAfter([&] { x().tapKey(XK_KP_Up); }, toolbar);
    EXPECT_TRUE(said(heard, toolbar)) << orcaReport();
    heard = hearAfter([&] { x().tapKey(XK_KP_Enter); }, "Refresh " + kButton + "\\.?");
    EXPECT_TRUE(said(heard, "Refresh " + kButton + "\\.?")) << orcaReport();
    const std::string time = "[0-9]{1,2}:[0-9]{2}(:[0-9]{2})?( [AP]M)?";
    heard = hearAfter(
        [&] {
            x().pressKey(XK_Insert);
            x().tapKey(XK_t);
            x().releaseKey(XK_Insert);
        },
        time);
    EXPECT_TRUE(said(heard, time)) << orcaReport();

    // Space taps the focused button, and Orca hears it too.
    heard = hearAfter([&] { x().tapKey(XK_space); }, "space");
    EXPECT_TRUE(said(heard, "space")) << testing::PrintToString(heard);
    EXPECT_EQ(errLines(1), "Refresh\n");

    // A row's Download is announced with its row's name.
    heard = hearAfter(
        [&] {
            for (int i = 0; i < 4; ++i)  // Update All, About, Settings, the first row's
                x().tapKey(XK_Tab);
        },
        "AtlasLoot\\.?");
    EXPECT_TRUE(said(heard, "Download " + kButton + "\\.?")) << testing::PrintToString(heard);
    EXPECT_TRUE(said(heard, "AtlasLoot\\.?")) << testing::PrintToString(heard);
    x().tapKey(XK_space);
    EXPECT_EQ(outLines(1), "Downloading AtlasLoot...\n");

    // With another application's window there too, the user leaves (the
    // Alt of Alt+Tab is pressed in the window, then the window manager
    // activates the other one) and comes back: the window is announced
    // again, with the button that still has the focus. The window's own
    // events are read too, to take each step once the last has reached
    // the bus.
    ASSERT_NO_FATAL_FAILURE(startReader());
    const std::string frameEvent = " frame \"" + title + "\" 0";
    listen({"window:activate", "window:deactivate"});
    const auto seen = [&](const std::string& type, long count) {
        return pumpUntil([&] {
            const auto all = events();
            return std::count(all.begin(), all.end(), type + frameEvent) == count;
        });
    };
    testsupport::SpawnOptions other;
    other.argv = {E2E_STUB_PROGRAM};
    other.env = {{"DISPLAY", session().server().displayName()}};
    testsupport::Process another(other);
    session().addHelper(another.pid());
    const auto otherWindow = x().findWindow("Brimlark 5eedcab", 10s);
    ASSERT_TRUE(otherWindow) << "the other window never came";
    const long handledBefore = deactivationsHandled();
    ASSERT_TRUE(seen("window:deactivate", 1)) << "it never took the focus: " << testing::PrintToString(events());
    awaitDeactivationHandled(handledBefore);
    x().activate(window());
    ASSERT_TRUE(seen("window:activate", 1)) << testing::PrintToString(events());
    const long handledOnce = deactivationsHandled();
    heard = hearAfter(
        [&] {
            x().pressKey(XK_Alt_L);
            x().activate(*otherWindow);
        },
        "left alt");
    EXPECT_TRUE(said(heard, "left alt")) << testing::PrintToString(heard);
    ASSERT_TRUE(seen("window:deactivate", 2)) << testing::PrintToString(events());
    awaitDeactivationHandled(handledOnce);
    x().releaseKey(XK_Alt_L);
    heard = hearAfter([&] { x().activate(window()); }, "AtlasLoot\\.?");
    EXPECT_TRUE(said(heard, frame)) << testing::PrintToString(heard) << orcaReport();
    EXPECT_TRUE(said(heard, "Download " + kButton + "\\.?")) << testing::PrintToString(heard);
    EXPECT_TRUE(said(heard, "AtlasLoot\\.?")) << testing::PrintToString(heard);

    // The clock changes every second; Orca must never speak it unasked.
    const std::size_t before = spoken().size();
    const bool spokeTime = testsupport::waitUntil(
        [&] {
            const auto all = spoken();
            return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(),
                               [](const std::string& p) { return p.find("Time") != std::string::npos; });
        },
        3000ms, 50ms);
    EXPECT_FALSE(spokeTime) << orcaReport();

    // Nothing was said twice in a row, as a doubled event would make it.
    const auto all = spoken();
    const auto twice = std::adjacent_find(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
        return a == b && a != "tab";
    });
    EXPECT_EQ(twice, all.end()) << "said twice: " << (twice == all.end() ? "" : *twice) << "; " << orcaReport();
    expectCleanEnd("Downloading AtlasLoot...\n", "Refresh\n");
}
