// Brimlark as a blind user meets it: Orca, the screen reader, on a private X
// server with a window manager (openbox), at-spi2-core's desktop on a private
// session bus, and Orca's speech written to a file by speech-dispatcher (a
// generic output module that appends each phrase; sound goes nowhere). The
// test presses keys as a user does and checks what Orca says: at launch, on
// Tab and Shift+Tab, on a row's Download, on its own commands (flat review of
// the current line, "where am I", the time), and that Space taps.
#include "a11y_fixture.h"
#include "temp_dir.h"

#include <X11/keysym.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace layout;
using namespace std::chrono_literals;

namespace {

constexpr const char* kOrca = "/usr/bin/orca";
constexpr const char* kOpenbox = "/usr/bin/openbox";
constexpr const char* kSpeechDispatcher = "/usr/bin/speech-dispatcher";
constexpr auto kSpeechDeadline = 20s;

// The lines of `path`, each without the blanks around it; none when it
// cannot be read.
std::vector<std::string> linesOf(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        lines.push_back(line.substr(first, line.find_last_not_of(" \t") - first + 1));
    }
    return lines;
}

// Whether any of `phrases` matches `pattern` whole.
bool said(const std::vector<std::string>& phrases, const std::string& pattern)
{
    const std::regex re(pattern);
    return std::any_of(phrases.begin(), phrases.end(), [&](const std::string& p) { return std::regex_match(p, re); });
}

// The pattern of a phrase that is `text` as it is, dots and all.
std::string literally(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// Orca's name for a push button: "push button" until Orca 46, "button" since.
const std::string kButton = "(push )?button";

}  // namespace

class OrcaTest : public A11yTest {
protected:
    void SetUp() override
    {
        A11yTest::SetUp();
        for (const char* tool : {kOrca, kOpenbox, kSpeechDispatcher}) {
            if (!std::filesystem::exists(tool))
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh test installs it)";
        }
    }

    void TearDown() override
    {
        // Orca first, as a user ends it; then what it spoke through.
        for (auto* p : {&orca_, &speech_, &windowManager_}) {
            if (!*p)
                continue;
            (*p)->sendSignal(SIGTERM);
            (*p)->waitExit(10s);
            p->reset();
        }
        A11yTest::TearDown();
    }

    // Starts the desktop (openbox, at-spi2-core switched on, speech-dispatcher
    // and Orca, which is waited for until it has said it is on), then the
    // client, and waits for its window. Wrap in ASSERT_NO_FATAL_FAILURE.
    void launchWithOrca()
    {
        e2e::AppOptions o = onDesktop(true);
        ASSERT_TRUE(desktop_);
        o.beforeProgram = [this](const std::string& display) { return startScreenReader(display); };
        ASSERT_NO_FATAL_FAILURE(launch(o));
    }

    // What Orca has said so far, a phrase a line.
    std::vector<std::string> spoken() const { return linesOf(speechFile_); }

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
    // Starts openbox, speech-dispatcher and Orca on `display` and waits for
    // each; returns their process ids. Throws std::runtime_error when one
    // does not come up.
    std::vector<pid_t> startScreenReader(const std::string& display)
    {
        const std::string home = dir_.path() + "/home";
        const std::string runtime = dir_.path() + "/runtime";
        const std::string config = dir_.path() + "/speech";
        for (const auto& d : {home, runtime, config, config + "/modules", dir_.path() + "/orca"})
            std::filesystem::create_directories(d);
        chmod(runtime.c_str(), 0700);
        speechFile_ = dir_.path() + "/spoken.txt";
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

        // speech-dispatcher with one output module, which appends each
        // phrase to the file; libao's null driver for the sound of the rest.
        const std::string socket = runtime + "/speechd.sock";
        std::ofstream(home + "/.libao") << "default_driver=null\n";
        std::ofstream(config + "/speechd.conf") << "AudioOutputMethod \"libao\"\n"
                                                   "AddModule \"capture\" \"sd_generic\" \"capture.conf\"\n"
                                                   "DefaultModule capture\n"
                                                   "LanguageDefaultModule \"en\" \"capture\"\n";
        std::ofstream(config + "/modules/capture.conf")
            << "GenericExecuteSynth \"printf '%s\\\\n' \\'$DATA\\' >> " << speechFile_ << "\"\n"
            << "GenericLanguage \"en\" \"en\" \"utf-8\"\n"
            << "AddVoice \"en\" \"MALE1\" \"capture\"\n";
        testsupport::SpawnOptions speech;
        speech.argv = {kSpeechDispatcher, "--run-single", "--timeout", "0", "--communication-method", "unix_socket",
                       "--socket-path", socket, "--config-dir", config, "--log-dir", dir_.path(),
                       "--pid-file", runtime + "/speechd.pid"};
        speech.env = session;
        speech_ = std::make_unique<testsupport::Process>(speech);
        if (!testsupport::waitUntil([&] { return std::filesystem::exists(socket); }, 15s))
            throw std::runtime_error("speech-dispatcher did not come up: " + speech_->err());

        testsupport::SpawnOptions orca;
        orca.argv = {kOrca, "--user-prefs", dir_.path() + "/orca"};
        orca.env = session;
        orca.env["SPEECHD_ADDRESS"] = "unix_socket:" + socket;
        orca_ = std::make_unique<testsupport::Process>(orca);
        if (!testsupport::waitUntil([&] { return said(spoken(), "Screen reader on\\."); }, 30s))
            throw std::runtime_error("Orca did not come up. " + orcaReport());
        return {windowManager_->pid(), speech_->pid(), orca_->pid()};
    }

    testsupport::TempDir dir_;
    std::string speechFile_;
    std::unique_ptr<testsupport::Process> windowManager_;
    std::unique_ptr<testsupport::Process> speech_;
    std::unique_ptr<testsupport::Process> orca_;
};

// One walk through the window, as a user would take it: Orca is started
// once, and every step checks what it said after that step.
TEST_F(OrcaTest, UserWorksTheWindowWithOrca)
{
    ASSERT_NO_FATAL_FAILURE(launchWithOrca());
    const std::string title = x().title(window());

    // Launch: the window is announced once it has the input focus.
    const std::string frame = literally(title) + " frame\\.";
    EXPECT_TRUE(testsupport::waitUntil([&] { return said(spoken(), frame); }, kSpeechDeadline)) << orcaReport();

    // Each Tab is heard (Orca echoes the key) and the button it reaches is
    // announced; Shift+Tab goes back.
    auto heard = hearAfter([&] { x().tapKey(XK_Tab); }, "Refresh " + kButton + "\\.");
    EXPECT_TRUE(said(heard, "tab")) << testing::PrintToString(heard);
    EXPECT_TRUE(said(heard, "Refresh " + kButton + "\\.")) << testing::PrintToString(heard);
    heard = hearAfter([&] { x().tapKey(XK_Tab); }, "Update All " + kButton + "\\.");
    EXPECT_TRUE(said(heard, "tab")) << testing::PrintToString(heard);
    EXPECT_TRUE(said(heard, "Update All " + kButton + "\\.")) << testing::PrintToString(heard);
    heard = hearAfter([&] { x().tapKey(XK_Tab, true); }, "Refresh " + kButton + "\\.");
    EXPECT_TRUE(said(heard, "(left )?shift")) << testing::PrintToString(heard);
    EXPECT_TRUE(said(heard, "Refresh " + kButton + "\\.")) << testing::PrintToString(heard);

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
    EXPECT_TRUE(said(heard, "Download " + kButton + "\\.")) << testing::PrintToString(heard);
    EXPECT_TRUE(said(heard, "AtlasLoot\\.?")) << testing::PrintToString(heard);
    x().tapKey(XK_space);
    EXPECT_EQ(outLines(1), "Downloading AtlasLoot...\n");

    // With another application's window there too, the user leaves with
    // Alt+Tab (the window manager's) and comes back the same way: the window
    // is announced again, with the button that still has the focus.
    testsupport::SpawnOptions other;
    other.argv = {E2E_STUB_PROGRAM};
    other.env = {{"DISPLAY", session().server().displayName()}};
    testsupport::Process another(other);
    session().addHelper(another.pid());
    ASSERT_TRUE(x().findWindow("Brimlark 5eedcab", 10s)) << "the other window never came";
    ASSERT_TRUE(testsupport::waitUntil([&] { return x().focused() != window(); }, 10s))
        << "the other window never took the focus";
    x().focus(window());
    const auto altTab = [&] {
        x().pressKey(XK_Alt_L);
        x().tapKey(XK_Tab);
        x().releaseKey(XK_Alt_L);
    };
    ASSERT_NO_FATAL_FAILURE(startReader());
    listen({"window:deactivate"});
    altTab();
    EXPECT_TRUE(waitForEvent("window:deactivate frame \"" + title + "\" 0")) << testing::PrintToString(events());
    heard = hearAfter(altTab, "AtlasLoot\\.?");
    EXPECT_TRUE(said(heard, frame)) << testing::PrintToString(heard);
    EXPECT_TRUE(said(heard, "Download " + kButton + "\\.")) << testing::PrintToString(heard);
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
