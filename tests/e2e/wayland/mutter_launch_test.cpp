// Started from a launcher under mutter on Wayland (a GTK 3 launcher that
// launches the entry through GIO, as GNOME's dock does, handing the program
// an xdg_activation_v1 token for the key that launched it): the program
// activates its window with the token, which ends the launch at once, and
// the window takes the keyboard focus. So it does where the token comes as
// DESKTOP_STARTUP_ID alone, as launchers made for X11 and older GIO hand it.
#include "gio_launcher_process.h"
#include "portal_support.h"
#include "remote_desktop.h"
#include "wayland_fixture.h"

#include <linux/input-event-codes.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace e2e;

namespace {

struct HandoverCase {
    const char* name;
    Handover handover;
    bool token;  // whether XDG_ACTIVATION_TOKEN reaches the program
};

void PrintTo(const HandoverCase& c, std::ostream* os)
{
    *os << c.name;
}

// Whether the environment process `pid` started with sets `name`.
// The environment the process `pid` was started with; empty until its
// program has one (the kernel names the new program a moment before it has
// laid out the program's environment).
std::string startEnvironment(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool startedWith(pid_t pid, const std::string& name)
{
    const std::string nul(1, '\0');
    return (nul + startEnvironment(pid)).find(nul + name + "=") != std::string::npos;
}

}  // namespace

class MutterLaunchTest : public WaylandTest, public testing::WithParamInterface<HandoverCase> {
protected:
    static constexpr auto kBeforeMutterGivesUp = std::chrono::milliseconds(10000);

    void SetUp() override
    {
        WaylandTest::SetUp();
        if (IsSkipped())
            return;
        if (desktopEntry().empty())
            GTEST_SKIP() << "no launcher entry is built";
        ASSERT_NO_THROW(bus_ = std::make_unique<testsupport::PrivateBus>());
        CompositorOptions options;
        options.kind = CompositorKind::Mutter;
        options.sessionBus = bus_->address();
        options.debugTopics = "startup";
        ASSERT_NO_THROW(startCompositor(options));
        ASSERT_NO_THROW(desktop_ = std::make_unique<RemoteDesktop>(bus_->address(), kDeadline));
        // Mutter makes its keyboard with the first key, which reaches no
        // window.
        desktop_->tapKey(KEY_LEFTSHIFT);
    }

    void TearDown() override
    {
        launcher_.reset();
        desktop_.reset();
        WaylandTest::TearDown();
        bus_.reset();
    }

    // The launcher entry: BRIMLARK_E2E_DESKTOP_ENTRY when set, else the
    // build's.
    static std::string desktopEntry()
    {
        if (const char* path = std::getenv("BRIMLARK_E2E_DESKTOP_ENTRY"); path && *path)
            return path;
        return BRIMLARK_DESKTOP_ENTRY;
    }

    std::unique_ptr<testsupport::PrivateBus> bus_;
    std::unique_ptr<RemoteDesktop> desktop_;
    std::unique_ptr<GioLauncher> launcher_;
};

TEST_P(MutterLaunchTest, TheWindowTakesTheLaunchersActivation)
{
    const std::string home = compositor_->runtimeDir() + "/launcher";
    std::filesystem::create_directories(home);
    auto env = compositor_->clientEnv();
    env["XDG_SESSION_TYPE"] = "wayland";
    env["GDK_BACKEND"] = "wayland";
    env["NO_AT_BRIDGE"] = "1";  // no accessibility bus for the launcher
    env["HOME"] = home;
    env["GSETTINGS_BACKEND"] = "memory";
    env["TZ"] = "UTC";
    // The program's: no session bus, and its trace, which tells when its
    // window has the keyboard focus.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/bus";
    env["LARK_TRACE"] = "1";
    ASSERT_NO_THROW(launcher_ = std::make_unique<GioLauncher>(desktopEntry(), program(), env, false,
                                                              GetParam().handover));
    ASSERT_TRUE(launcher_->said("focus in", kDeadline))
        << "the launcher's window did not get the focus; " << launcher_->log();
    desktop_->tapKey(KEY_ENTER);
    const auto launched = launcher_->launched(kDeadline);
    ASSERT_TRUE(launched) << launcher_->log();
    ASSERT_FALSE(launched->id.empty()) << "GIO handed over no activation token";
    // What the program was handed, once the stand-in has become it.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            std::error_code error;
            return std::filesystem::read_symlink("/proc/" + std::to_string(launched->pid) + "/exe", error) ==
                       std::filesystem::canonical(program()) &&
                   !startEnvironment(launched->pid).empty();
        },
        kDeadline));
    ASSERT_TRUE(startedWith(launched->pid, "DESKTOP_STARTUP_ID"));
    ASSERT_EQ(startedWith(launched->pid, "XDG_ACTIVATION_TOKEN"), GetParam().token);

    // Mutter shows the busy cursor while a launch is pending: it ends with
    // the window's activation, long before mutter would give the launch up
    // (after 15 s). Its log (MUTTER_DEBUG=startup) tells.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            const std::string log = compositor_->log();
            const auto busy = log.rfind("STARTUP: Setting busy cursor");
            return busy != std::string::npos &&
                   log.find("STARTUP: Setting default cursor", busy) != std::string::npos;
        },
        kBeforeMutterGivesUp))
        << "the launch did not end";
    EXPECT_TRUE(launcher_->waitForProgramErr(
        [](const std::string& err) { return err.find("lark: keyboard focus in\n") != std::string::npos; },
        kDeadline))
        << "the window did not get the keyboard focus; it wrote: " << launcher_->programErr();
    EXPECT_TRUE(launcher_->said("focus out", kDeadline)) << launcher_->log();
    desktop_->tapKey(KEY_TAB);
    desktop_->tapKey(KEY_SPACE);
    EXPECT_TRUE(launcher_->waitForProgramErr(
        [](const std::string& err) { return err.find("\nRefresh\n") != std::string::npos; }, kDeadline))
        << launcher_->programErr();
    EXPECT_TRUE(launcher_->endProgram(kDeadline));
    EXPECT_EQ(launcher_->programOut(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Handovers, MutterLaunchTest,
    testing::Values(HandoverCase{"Both", Handover::AsGio, true},
                    HandoverCase{"StartupIdAlone", Handover::StartupIdAlone, false}),
    [](const testing::TestParamInfo<HandoverCase>& c) { return std::string(c.param.name); });
