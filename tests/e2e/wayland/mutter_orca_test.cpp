// Orca on GNOME's compositor: mutter, headless, on at-spi2-core's desktop on
// a private session bus, with Orca hearing the keys from mutter itself (its
// keyboard monitor, org.freedesktop.a11y.KeyboardMonitor) while the window
// gets them over Wayland, as on a GNOME Wayland session. Keys come through
// mutter's remote desktop. What Orca says is read from its debug log
// (orca_reader.h).
//
// The window starts with no button focused. Orca handles a key the moment
// it comes and queues the window's events; whether the window's events of
// the key or the key itself reach Orca first is a race, which on a busy
// machine the window's events often win. Each start (Orca turned on, then
// the client started) checks that nothing but the frame is said as the
// window comes, and that the first Tab is heard and the button it reaches
// announced, exactly once each. BRIMLARK_E2E_ORCA_STARTS sets how many
// starts the test makes (3 by default), and BRIMLARK_E2E_CPU_HOG keeps that
// many threads of its own spinning meanwhile (none by default): runs by
// hand that show the race (docs/testing.md).
#include "a11y_desktop.h"
#include "orca_reader.h"
#include "remote_desktop.h"
#include "wayland_fixture.h"

#include <linux/input-event-codes.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

constexpr auto kSpeechDeadline = 10s;

// Orca's debug log as its focus moves: "FOCUS MANAGER: Changing locus of
// focus from [frame: 'Brimlark 0123abc'] to [filler]. Notify: True".
constexpr const char* kFocusMoved = "Changing locus of focus from ";
// Orca's debug log as it takes each queued event in turn: "vvvvv START
// PRIORITY-2 OBJECT EVENT WINDOW:ACTIVATE (queue size: 0) vvvvv" before,
// "^^^^^ FINISHED PRIORITY-2 ..." after.
constexpr const char* kLastQueued = "(queue size: 0)";
constexpr const char* kFinished = "FINISHED PRIORITY-";

// A number from the environment variable `name`; `fallback` when it is
// unset or no number.
int fromEnvironment(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    return *end == '\0' && n >= 0 && n <= 1000 ? static_cast<int>(n) : fallback;
}

// Threads: each CpuHog starts `threads` threads that spin until the hog is
// destroyed; they share only stop_, an atomic.
//
// Load of the test's own, as a busy machine's, for runs that show a race.
class CpuHog {
public:
    explicit CpuHog(int threads)
    {
        for (int i = 0; i < threads; ++i)
            spinners_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~CpuHog()
    {
        stop_ = true;
        for (std::thread& t : spinners_)
            t.join();
    }
    CpuHog(const CpuHog&) = delete;
    CpuHog& operator=(const CpuHog&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> spinners_;
};

std::string quoted(const std::vector<std::string>& phrases)
{
    std::ostringstream out;
    for (const std::string& p : phrases)
        out << "\"" << p << "\" ";
    return out.str();
}

}  // namespace

class MutterOrcaTest : public WaylandTest {
protected:
    void SetUp() override
    {
        WaylandTest::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"/usr/bin/orca", "/usr/bin/mutter"}) {
            if (!std::filesystem::exists(tool))
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
        }
        ASSERT_NO_THROW(desktop_ = std::make_unique<testsupport::A11yDesktop>());
        ASSERT_TRUE(desktop_->setEnabled(true)) << desktop_->errors();
        CompositorOptions options;
        options.kind = CompositorKind::Mutter;
        options.sessionBus = desktop_->sessionAddress();
        ASSERT_NO_THROW(startCompositor(options));
        ASSERT_NO_THROW(keys_ = std::make_unique<RemoteDesktop>(desktop_->sessionAddress(), kDeadline));
        // Mutter makes its keyboard with the first key, which reaches no
        // window: from then on a new window gets the keyboard focus.
        keys_->tapKey(KEY_LEFTSHIFT);
    }

    void TearDown() override
    {
        client_.reset();
        orca_.reset();
        keys_.reset();
        WaylandTest::TearDown();
        desktop_.reset();
    }

    // Starts Orca afresh, as a user turns it on. Orca 48 holds on to the
    // objects it found dead by where they lived in its memory: a new
    // window's object may land where one of the last window's lived, and be
    // taken for dead (its announcements said thrice, or not at all); only a
    // new Orca forgets them all. Wrap in ASSERT_NO_FATAL_FAILURE.
    void startOrca()
    {
        orca_.reset();
        orca_ = std::make_unique<OrcaReader>(std::vector<std::string>{kFocusMoved, kLastQueued, kFinished});
        // Orca finds mutter's keyboard monitor on the session bus, and
        // reaches the compositor by the socket's full path. It reads the X
        // keyboard map from $DISPLAY as it starts, which a GNOME session
        // sets for XWayland; a display no server answers gives it an empty
        // map, which the compositor's keys do not need.
        const std::string socket = compositor_->runtimeDir() + "/" + compositor_->display();
        ASSERT_NO_THROW(orca_->start({{"WAYLAND_DISPLAY", socket},
                                      {"XDG_SESSION_TYPE", "wayland"},
                                      {"DISPLAY", ":" + std::to_string(1000 + getpid() % 30000)},
                                      {"DBUS_SESSION_BUS_ADDRESS", desktop_->sessionAddress()}}))
            << compositor_->log();
    }

    // Starts the client on the desktop and waits until Orca has announced
    // its window and handled all that came with it; returns what Orca said
    // from the start on.
    std::vector<std::string> startAndHearTheWindow()
    {
        const std::size_t mark = orca_->log().size();
        startClient({{"DBUS_SESSION_BUS_ADDRESS", desktop_->sessionAddress()}, {"LARK_TRACE", "1"}});
        testsupport::waitUntil([&] { return caughtUpAfter("SPEECH OUTPUT: 'Brimlark ", mark); }, kSpeechDeadline,
                               20ms);
        return phrasesIn(orca_->log().substr(mark));
    }

    // Tells whether Orca, after its log's first `mark` bytes, wrote `line`
    // and then handled every event it had queued: a user who hears the
    // window announced waits that long before the first key.
    bool caughtUpAfter(const std::string& line, std::size_t mark) const
    {
        const std::string log = orca_->log();
        const auto at = log.find(line, mark);
        const auto last = at == std::string::npos ? at : log.find(kLastQueued, at);
        return last != std::string::npos && log.find(kFinished, last) != std::string::npos;
    }

    // Taps Tab and returns what Orca said after it: once it said the key
    // and the Refresh button, in either order, and then emptied its queue of
    // events (anything it would say again, it has said by then); or at the
    // deadline.
    std::vector<std::string> tabAndHear()
    {
        const std::size_t mark = orca_->log().size();
        keys_->tapKey(KEY_TAB);
        const std::string refresh = "Refresh " + kOrcaButton + "\\.?";
        testsupport::waitUntil(
            [&] {
                const auto heard = phrasesIn(orca_->log().substr(mark));
                return said(heard, "tab") && said(heard, refresh);
            },
            kSpeechDeadline, 20ms);
        testsupport::waitUntil([&] { return caughtUpAfter("SPEECH OUTPUT: 'Refresh", mark); },
                               kSpeechDeadline, 20ms);
        return phrasesIn(orca_->log().substr(mark));
    }

    // Ends the client with SIGTERM and expects a clean end: status 0,
    // nothing but the shell's trace written.
    void endClient()
    {
        client_->sendSignal(SIGTERM);
        const auto status = waitExit();
        ASSERT_TRUE(status && status->exited && status->code == 0)
            << (status ? testsupport::toString(*status) : "still running") << "; " << ownErr();
        EXPECT_EQ(client_->out(), "");
        EXPECT_EQ(ownErr(), "");
    }

    // Orca's focus as its log last told it ("[frame: 'Brimlark 0123abc']");
    // empty before it had one.
    std::string orcasFocus() const
    {
        const std::string log = orca_->log();
        const auto line = log.rfind(kFocusMoved);
        if (line == std::string::npos)
            return "";
        const auto end = log.find(". Notify:", line);
        const auto to = log.rfind(" to [", end);
        if (end == std::string::npos || to == std::string::npos || to < line)
            return "";
        return log.substr(to + 4, end - to - 4);
    }

    std::unique_ptr<testsupport::A11yDesktop> desktop_;
    std::unique_ptr<RemoteDesktop> keys_;
    std::unique_ptr<OrcaReader> orca_;
};

// A start as a user meets it: the window is announced, and the first Tab is
// heard and reaches Refresh, which is announced; a few times, as the order
// of the key and the window's events changes from start to start.
TEST_F(MutterOrcaTest, FirstTabIsHeardAndAnnouncedOnceAtEveryStart)
{
    const int starts = fromEnvironment("BRIMLARK_E2E_ORCA_STARTS", 3);
    const CpuHog hog(fromEnvironment("BRIMLARK_E2E_CPU_HOG", 0));
    const std::string frame = "Brimlark [0-9a-f]+ frame\\.?";
    const std::string refresh = "Refresh " + kOrcaButton + "\\.?";
    int silent = 0;
    for (int start = 1; start <= starts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start) + " of " + std::to_string(starts));
        const bool failedBefore = HasFailure();
        ASSERT_NO_FATAL_FAILURE(startOrca());
        const auto atStart = startAndHearTheWindow();
        // The frame, and nothing else: no word for where the keyboard focus
        // rests while no button has it.
        EXPECT_EQ(timesSaid(atStart, frame), 1) << quoted(atStart);
        EXPECT_EQ(atStart.size(), 1u) << quoted(atStart);

        // Orca handles a key while its focus is a frame by taking the
        // window's focused object for its focus unannounced: when the
        // window's events of the key came first, the button's own focus
        // event then finds it Orca's focus already, and nothing is said.
        // Whatever the order, the Tab must find Orca's focus in the window.
        EXPECT_EQ(orcasFocus().rfind("[frame:", 0), std::string::npos) << orcasFocus();

        const auto heard = tabAndHear();
        EXPECT_EQ(timesSaid(heard, "tab"), 1) << quoted(heard);
        EXPECT_EQ(timesSaid(heard, refresh), 1) << quoted(heard);
        EXPECT_EQ(heard.size(), 2u) << quoted(heard);
        silent += said(heard, refresh) ? 0 : 1;
        ASSERT_NO_FATAL_FAILURE(endClient());
        if (HasFailure() && !failedBefore)
            std::cerr << "start " << start << ": " << orca_->report() << "\n";
    }
    std::cout << "first Tab unannounced in " << silent << " of " << starts << " starts\n";
}
