// The process environment as the bus discovery sees it, and running the real
// dbus-launch command (here stand-in scripts found on PATH).
#include "platform/bus_address.h"
#include "captured_output.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace {

using bustest::CapturedOutput;
using testsupport::TempDir;
using platform::BusEnvironment;

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

TEST(BusEnvironment, FromProcessReadsTheVariableAndTheUsersRuntimeDirectory)
{
    const std::string runtimeDir = "/run/user/" + std::to_string(getuid());
    {
        ScopedVariable variable("DBUS_SESSION_BUS_ADDRESS", "unix:path=/somewhere");
        const BusEnvironment env = BusEnvironment::fromProcess();
        EXPECT_EQ(env.sessionBusAddress, "unix:path=/somewhere");
        EXPECT_EQ(env.runtimeDir, runtimeDir);
        EXPECT_TRUE(env.runDbusLaunch);
    }
    {
        ScopedVariable variable("DBUS_SESSION_BUS_ADDRESS", "");
        EXPECT_EQ(BusEnvironment::fromProcess().sessionBusAddress, "");
    }
    {
        ScopedVariable variable("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        EXPECT_EQ(BusEnvironment::fromProcess().sessionBusAddress, std::nullopt);
    }
}

// A directory put alone on PATH, holding a stand-in dbus-launch script.
class FakeDbusLaunch : public testing::Test {
protected:
    // Installs a dbus-launch whose body (after "#!/bin/sh") is `body`.
    void install(const std::string& body)
    {
        const std::string path =
            bin_.write("dbus-launch", "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body + "\n");
        chmod(path.c_str(), 0755);
    }

    // Runs dbus-launch the way the program does, and checks that nothing
    // reached the test's own stdout or stderr meanwhile.
    std::optional<std::string> run()
    {
        CapturedOutput captured;
        auto output = BusEnvironment::fromProcess().runDbusLaunch();
        EXPECT_EQ(captured.text(), "");
        return output;
    }

    TempDir bin_;
    TempDir scratch_;
    ScopedVariable path_{"PATH", bin_.path()};
};

TEST_F(FakeDbusLaunch, ReturnsWhatItPrintsWhenItSucceeds)
{
    install("echo 'DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/fake,guid=1'\n"
            "echo DBUS_SESSION_BUS_PID=99\n"
            "echo 'noise on stderr' >&2");
    const auto output = run();
    ASSERT_TRUE(output);
    EXPECT_EQ(*output, "DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/fake,guid=1\n"
                       "DBUS_SESSION_BUS_PID=99\n");
    EXPECT_EQ(platform::parseDbusLaunchOutput(*output), "unix:path=/tmp/fake,guid=1");
}

TEST_F(FakeDbusLaunch, RunsWithoutArgumentsAndWithEmptyStdin)
{
    // A stdin left to the terminal would block `read` until the kill.
    install("read line\n"
            "echo \"args=$# line=$line\"");
    EXPECT_EQ(run(), "args=0 line=\n");
}

TEST_F(FakeDbusLaunch, FailureGivesNothing)
{
    install("echo 'DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/fake'\nexit 1");
    EXPECT_EQ(run(), std::nullopt);
}

TEST_F(FakeDbusLaunch, NotInstalledGivesNothing)
{
    EXPECT_EQ(run(), std::nullopt);
}

TEST_F(FakeDbusLaunch, DaemonLeftHoldingTheOutputDoesNotHoldUpTheAnswer)
{
    // The real one leaves a bus daemon behind, which may keep the pipe open;
    // waiting for the pipe to close would end in the kill and no answer.
    const std::string pidFile = scratch_.path() + "/daemon.pid";
    install("echo 'DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/fake'\n"
            "sleep 30 &\n"
            "echo $! > '" + pidFile + "'\n"
            "exit 0");
    const auto output = run();
    pid_t daemon = 0;
    std::ifstream(pidFile) >> daemon;
    if (daemon > 0)
        kill(daemon, SIGKILL);
    EXPECT_EQ(output, "DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/fake\n");
}

TEST_F(FakeDbusLaunch, OneThatHangsIsKilledAndGivesNothing)
{
    const std::string pidFile = scratch_.path() + "/launch.pid";
    install("echo $$ > '" + pidFile + "'\n"
            "echo 'DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/fake'\n"
            "exec sleep 60");
    EXPECT_EQ(run(), std::nullopt);
    pid_t launch = 0;
    std::ifstream(pidFile) >> launch;
    ASSERT_GT(launch, 0);
    // Reaped already: no such process (nor a zombie) is left.
    EXPECT_EQ(kill(launch, 0), -1);
}

}  // namespace
