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
#include "temp_dir.h"

#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string_view>
#include <thread>

using namespace layout;
using namespace std::chrono_literals;

namespace {

constexpr const char* kOrca = "/usr/bin/orca";
constexpr const char* kOpenbox = "/usr/bin/openbox";
constexpr auto kSpeechDeadline = 20s;

// Picks what Orca said out of its debug log: the text of each
// "SPEECH OUTPUT: '<text>'" line, without the blanks around it.
// Lines of Orca's debug log that say it took a window's deactivation, or
// why it set one aside.
constexpr const char* kDeactivationHandled[] = {"Clearing all state: Window deactivated",
                                                 "DEFAULT: Clearing state.",
                                                 "DEFAULT: Not clearing state.",
                                                 "DEFAULT: Ignoring event."};

std::vector<std::string> phrasesIn(const std::string& log)
{
    static const std::regex output("SPEECH OUTPUT: '(.*?)'( |\\{|\\[|\\r|$)");
    std::vector<std::string> phrases;
    std::istringstream in(log);
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (!std::regex_search(line, m, output))
            continue;
        const std::string text = m[1].str();
        const auto first = text.find_first_not_of(" \t");
        if (first != std::string::npos)
            phrases.push_back(text.substr(first, text.find_last_not_of(" \t") - first + 1));
    }
    return phrases;
}

// Tells whether any of `phrases` matches `pattern` whole.
bool said(const std::vector<std::string>& phrases, const std::string& pattern)
{
    const std::regex re(pattern);
    return std::any_of(phrases.begin(), phrases.end(), [&](const std::string& p) { return std::regex_match(p, re); });
}

// Escapes `text` into a pattern that matches it as it is, dots and all.
std::string literally(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// Orca's name for a push button: "push button" until Orca 46, "button" since.
const std::string kButton = "(push )?button";

// Threads: each TerminalLog starts one thread, which alone reads the
// terminal's master side (partial_ is its own) and appends the lines it
// keeps to text_, under lock_ (a leaf); the test's thread reads text_ under
// the same lock. The destructor
// stops the thread through stop_ (an eventfd) and joins it.
//
// A log file on a pseudo-terminal: Python writes a file that is a terminal
// a line at a time, where it would hold a plain file's or a pipe's lines back
// until its buffer fills. Lines are kept as they come.
class TerminalLog {
public:
    // Keeps the lines that hold one of `keep`.
    explicit TerminalLog(std::vector<std::string> keep) : keep_(std::move(keep))
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ == -1 || grantpt(master_) != 0 || unlockpt(master_) != 0 || !ptsname(master_))
            throw std::runtime_error("TerminalLog: no pseudo-terminal");
        path_ = ptsname(master_);
        // Held open for as long as the log lives, so that the master side
        // never reads the end while the writer comes and goes; raw, so that
        // lines come as they were written.
        terminal_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios mode{};
        if (terminal_ == -1 || tcgetattr(terminal_, &mode) != 0)
            throw std::runtime_error("TerminalLog: cannot open " + path_);
        cfmakeraw(&mode);
        tcsetattr(terminal_, TCSANOW, &mode);
        stop_ = eventfd(0, EFD_CLOEXEC);
        reader_ = std::thread([this] { read(); });
    }
    ~TerminalLog()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(stop_, &one, sizeof one);
        reader_.join();
        for (const int fd : {terminal_, master_, stop_})
            close(fd);
    }
    TerminalLog(const TerminalLog&) = delete;
    TerminalLog& operator=(const TerminalLog&) = delete;

    // The terminal to write to.
    const std::string& path() const { return path_; }
    // The lines kept so far.
    std::string text() const
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return text_;
    }

private:
    void read()
    {
        char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{stop_, POLLIN, 0}, {master_, POLLIN, 0}};
            if (poll(fds, 2, -1) == -1 && errno != EINTR)
                return;
            if (fds[0].revents != 0)
                return;
            if (fds[1].revents == 0)
                continue;
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            partial_.append(buffer, static_cast<std::size_t>(n));
            // Only the lines that hold one of `keep_` are kept: Orca's log
            // of everything grows by megabytes.
            std::size_t end = 0;
            for (std::size_t at; (at = partial_.find('\n', end)) != std::string::npos; end = at + 1) {
                const std::string_view line(partial_.data() + end, at + 1 - end);
                if (std::any_of(keep_.begin(), keep_.end(), [&](const std::string& k) {
                        return line.find(k) != std::string_view::npos;
                    })) {
                    const std::lock_guard<std::mutex> hold(lock_);
                    text_ += line;
                }
            }
            partial_.erase(0, end);
        }
    }

    const std::vector<std::string> keep_;
    std::string partial_;  // the reader's: the last line, not yet whole
    int master_ = -1;
    int terminal_ = -1;
    int stop_ = -1;
    std::string path_;
    mutable std::mutex lock_;
    std::string text_;  // lock_
    std::thread reader_;
};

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
        for (auto* p : {&orca_, &windowManager_}) {
            if (!*p)
                continue;
            (*p)->sendSignal(SIGTERM);
            (*p)->waitExit(10s);
            p->reset();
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
    std::vector<std::string> spoken() const { return phrasesIn(log_.text()); }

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
        const std::string text = log_.text();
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
    std::string orcaReport() const
    {
        std::ostringstream out;
        out << "Orca said: " << testing::PrintToString(spoken());
        if (orca_)
            out << "; Orca's stderr: " << orca_->err();
        return out.str();
    }

private:
    // Starts openbox and Orca on `display` and waits for each; returns their
    // process ids. Throws std::runtime_error when one does not come up.
    std::vector<pid_t> startScreenReader(const std::string& display)
    {
        const std::string home = dir_.path() + "/home";
        const std::string runtime = dir_.path() + "/runtime";
        for (const auto& d : {home + "/.config/speech-dispatcher", runtime, dir_.path() + "/orca"})
            std::filesystem::create_directories(d);
        chmod(runtime.c_str(), 0700);
        // Orca's speech client would start speech-dispatcher, which would
        // sound, or hang on a machine without sound; its own setting keeps
        // it from starting.
        std::ofstream(home + "/.config/speech-dispatcher/speechd.conf") << "DisableAutoSpawn\n";
        // Nothing of the machine's own session: a home, runtime and
        // configuration of the test's own, and settings kept in memory.
        const std::map<std::string, std::optional<std::string>> session = {
            {"DISPLAY", display},
            {"DBUS_SESSION_BUS_ADDRESS", desktop_->sessionAddress()},
            {"HOME", home},
            {"XDG_RUNTIME_DIR", runtime},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_CACHE_HOME", home + "/.cache"},
            {"GSETTINGS_BACKEND", "memory"},
        };

        testsupport::SpawnOptions wm;
        wm.argv = {kOpenbox, "--sm-disable"};
        wm.env = session;
        windowManager_ = std::make_unique<testsupport::Process>(wm);
        e2e::XClient probe(display);
        if (!testsupport::waitUntil([&] { return probe.windowManagerRunning(); }, 15s))
            throw std::runtime_error("openbox did not come up: " + windowManager_->err());

        testsupport::SpawnOptions orca;
        orca.argv = {kOrca, "--user-prefs", dir_.path() + "/orca", "--debug-file", log_.path()};
        orca.env = session;
        orca_ = std::make_unique<testsupport::Process>(orca);
        if (!testsupport::waitUntil([&] { return said(spoken(), "Screen reader on\\."); }, 30s))
            throw std::runtime_error("Orca did not come up. " + orcaReport());
        return {windowManager_->pid(), orca_->pid()};
    }

    testsupport::TempDir dir_;
    // What Orca says, and how it took a window's deactivation (Orca 48's
    // "Clearing all state: Window deactivated", Orca 43's "DEFAULT: Clearing
    // state." and the reasons it ignores one), out of its debug log.
    TerminalLog log_{{"SPEECH OUTPUT", kDeactivationHandled[0], kDeactivationHandled[1],
                      kDeactivationHandled[2], kDeactivationHandled[3]}};
    std::unique_ptr<testsupport::Process> windowManager_;
    std::unique_ptr<testsupport::Process> orca_;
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
