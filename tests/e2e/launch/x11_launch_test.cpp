// Started from a launcher on X11 (a GTK 3 launcher that launches the entry
// through GIO, as docks and menus do) under a window manager that follows
// the launch (mutter as GNOME's X11 window manager, openbox): the program
// names the launch on its window, ends its startup notification once the
// window is mapped, and takes the focus only where the user has not turned
// to another window since launching it.
#include "brimlark_fixture.h"
#include "gio_launcher_process.h"
#include "portal_support.h"
#include "startup_messages.h"
#include "x_client.h"
#include "xvfb.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

constexpr auto kDeadline = 15000ms;

struct WindowManagerCase {
    const char* name;
    std::vector<std::string> argv;  // argv[0] is the program's path
    // Whether it weighs what the user did in other windows since the launch
    // (their _NET_WM_USER_TIME) before it gives a new window the focus, as
    // mutter does; openbox weighs only the input it sees itself (its frames
    // and key bindings).
    bool weighsUserTime;
};

void PrintTo(const WindowManagerCase& c, std::ostream* os)
{
    *os << c.name;
}

// The startup-notification message that ends the launch `id` (GIO's ids
// hold nothing that the message would escape).
std::string removeMessage(const std::string& id)
{
    return "remove: ID=" + id;
}

}  // namespace

class X11LaunchTest : public testing::TestWithParam<WindowManagerCase> {
protected:
    void SetUp() override
    {
        if (BrimlarkTest::program().empty() || BrimlarkTest::desktopEntry().empty())
            GTEST_SKIP() << "brimlark or its launcher entry is not built yet";
        if (!std::filesystem::exists(GetParam().argv[0]))
            GTEST_SKIP() << GetParam().argv[0] << " is not installed";
        testsupport::XvfbOptions options;
        options.width = 1280;
        options.height = 1024;
        ASSERT_NO_THROW(xvfb_ = std::make_unique<testsupport::Xvfb>(options));
        ASSERT_NO_THROW(bus_ = std::make_unique<testsupport::PrivateBus>());
        const std::string runtime = dir_.path() + "/runtime";
        std::filesystem::create_directories(runtime);
        chmod(runtime.c_str(), 0700);
        // Nothing of the machine's own session: a home, runtime folder and
        // settings of the test's own.
        session_ = {{"DISPLAY", xvfb_->displayName()},
                    {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                    {"HOME", dir_.path()},
                    {"XDG_CONFIG_HOME", dir_.path() + "/config"},
                    {"XDG_RUNTIME_DIR", runtime},
                    {"GSETTINGS_BACKEND", "memory"},
                    {"MUTTER_DEBUG_DISABLE_ANIMATIONS", "1"}};
        testsupport::SpawnOptions wm;
        wm.argv = GetParam().argv;
        wm.env = session_;
        windowManager_ = std::make_unique<testsupport::Process>(wm);
        ASSERT_NO_THROW(x_ = std::make_unique<XClient>(xvfb_->displayName()));
        ASSERT_TRUE(testsupport::waitUntil([&] { return x_->windowManagerRunning(); }, kDeadline))
            << GetParam().name << " did not come up: " << windowManager_->err();
        ASSERT_NO_THROW(messages_ = std::make_unique<StartupMessages>(xvfb_->displayName()));
    }

    void TearDown() override
    {
        launcher_.reset();
        if (windowManager_ && HasFailure())
            std::cerr << GetParam().name << " wrote:\n" << windowManager_->err() << "\n";
        // The server first: mutter's frames, a client of its own that shares
        // its standard error, end with it.
        messages_.reset();
        x_.reset();
        if (xvfb_)
            xvfb_->stop();
        windowManager_.reset();
    }

    // Starts the launcher, waits for its window to have the focus, and
    // launches the entry with Enter; the launched program, or nullopt.
    std::optional<LaunchedProgram> launch(bool held)
    {
        auto env = session_;
        env["GDK_BACKEND"] = "x11";
        env["NO_AT_BRIDGE"] = "1";  // no accessibility bus for the launcher
        env["TZ"] = "UTC";
        launcher_ = std::make_unique<GioLauncher>(BrimlarkTest::desktopEntry(),
                                                  BrimlarkTest::program(), env, held);
        if (!launcher_->said("focus in", kDeadline)) {
            ADD_FAILURE() << "the launcher's window did not get the focus; " << launcher_->log();
            return std::nullopt;
        }
        x_->tapKey(XK_Return);
        auto program = launcher_->launched(kDeadline);
        if (!program)
            ADD_FAILURE() << "the launcher did not launch the entry; " << launcher_->log();
        return program;
    }

    // Ends the program and expects it to have written nothing.
    void expectCleanEnd()
    {
        EXPECT_TRUE(launcher_->endProgram(kDeadline)) << "the program did not end on SIGTERM";
        EXPECT_EQ(launcher_->programOut(), "");
        EXPECT_EQ(launcher_->programErr(), "");
    }

    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::Xvfb> xvfb_;
    std::unique_ptr<testsupport::PrivateBus> bus_;
    std::map<std::string, std::optional<std::string>> session_;
    std::unique_ptr<testsupport::Process> windowManager_;
    std::unique_ptr<XClient> x_;
    std::unique_ptr<StartupMessages> messages_;
    std::unique_ptr<GioLauncher> launcher_;
};

TEST_P(X11LaunchTest, TheLaunchEndsAndTheWindowTakesTheFocus)
{
    const auto program = launch(false);
    ASSERT_TRUE(program);
    ASSERT_FALSE(program->id.empty()) << "GIO handed over no startup id";
    const auto window = x_->findManagedWindow("Brimlark ", kDeadline);
    ASSERT_TRUE(window) << "no window; the program wrote: " << launcher_->programErr();
    EXPECT_EQ(x_->utf8Property(*window, "_NET_STARTUP_ID"), program->id);
    // From the window itself: a launch also ends when the window manager
    // gives it up (mutter after 15 s).
    EXPECT_TRUE(messages_->waitFor(removeMessage(program->id), *window, kDeadline))
        << "no \"" << removeMessage(program->id) << "\" among " << testing::PrintToString(messages_->messages());
    EXPECT_TRUE(testsupport::waitUntil([&] { return x_->focused() == *window; }, kDeadline))
        << "the window did not get the focus";
    EXPECT_TRUE(launcher_->said("focus out", kDeadline));
    expectCleanEnd();
}

TEST_P(X11LaunchTest, AKeyTypedInTheLauncherAfterTheLaunchKeepsTheFocus)
{
    if (!GetParam().weighsUserTime)
        GTEST_SKIP() << GetParam().name << " gives the focus whatever the user typed elsewhere";
    const auto program = launch(true);
    ASSERT_TRUE(program);
    // The user types on in the launcher before the window comes.
    x_->tapKey(XK_x);
    ASSERT_TRUE(launcher_->said("text x", kDeadline)) << launcher_->log();
    const Window launcherWindow = x_->focused();
    launcher_->release();
    const auto window = x_->findManagedWindow("Brimlark ", kDeadline);
    ASSERT_TRUE(window) << "no window; the program wrote: " << launcher_->programErr();
    ASSERT_TRUE(messages_->waitFor(removeMessage(program->id), *window, kDeadline))
        << "no \"" << removeMessage(program->id) << "\" among " << testing::PrintToString(messages_->messages());
    // The window is mapped and has asked for whatever it asks for: once the
    // window manager has handled that, the focus is where it stays.
    ASSERT_TRUE(x_->syncWindowManager(kDeadline)) << "the window manager does not answer";
    EXPECT_EQ(x_->focused(), launcherWindow);
    EXPECT_FALSE(launcher_->said("focus out", 0ms)) << launcher_->log();
    expectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, X11LaunchTest,
    testing::Values(
        WindowManagerCase{"mutter", {"/usr/bin/mutter", "--x11", "--replace", "--sm-disable"}, true},
        WindowManagerCase{"openbox", {"/usr/bin/openbox", "--sm-disable"}, false}),
    [](const testing::TestParamInfo<WindowManagerCase>& c) { return c.param.name; });
