// Finding the session bus: the order of the sources, what each accepts, and
// reading dbus-launch's output.
#include "listening_socket.h"
#include "platform/bus_address.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <cctype>

namespace {

using bustest::ListeningSocket;
using testsupport::TempDir;
using platform::BusEnvironment;
using platform::findSessionBusAddress;
using platform::parseDbusLaunchOutput;

// What sits in the runtime directory for one case.
enum class BusEntry { None, Socket, PlainFile };

// One row fills up to four sources at once. The lower ones often hold a usable address too, so a
// lookup that took the sources in the wrong order would return a different string and not pass
// unnoticed.
struct DiscoveryCase {
    // Turned into the test's name with punctuation replaced by underscores, so two rows must still
    // differ after that replacement.
    const char* name;
    // nullopt and "" are separate cases: the variable not set, and the variable set but empty.
    std::optional<std::string> variable;      // DBUS_SESSION_BUS_ADDRESS
    BusEntry bus;                              // <runtimeDir>/bus
    std::optional<std::string> sessionFile;   // <runtimeDir>/dbus-session
    std::optional<std::string> launchOutput;  // what dbus-launch prints; nullopt: fails
    std::optional<std::string> expected;      // "<socket>" stands for the socket's address
    // Also true where dbus-launch is run and yields nothing. In the other rows it must stay false,
    // so that no launch happens once an earlier source has given an address.
    bool launchCalled;
};

// Must stay defined above kDiscoveryCases, as must kSessionFile: the table copies both strings
// while it is being initialised, and objects in one file are initialised in order of definition.
const std::string kLaunchOutput =
    "DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/dbus-launched,guid=42\nDBUS_SESSION_BUS_PID=7\n";
const std::string kSessionFile = "DBUS_SESSION_BUS_ADDRESS=unix:path=/from/file\n";

const DiscoveryCase kDiscoveryCases[] = {
    {"variable wins over everything", "unix:path=/from/variable", BusEntry::Socket, kSessionFile,
     kLaunchOutput, "unix:path=/from/variable", false},
    {"variable taken as it is", "tcp:host=localhost,port=1", BusEntry::None, std::nullopt,
     std::nullopt, "tcp:host=localhost,port=1", false},
    {"empty variable skipped", "", BusEntry::Socket, kSessionFile, kLaunchOutput, "<socket>",
     false},
    {"autolaunch variable skipped", "autolaunch:", BusEntry::Socket, std::nullopt, kLaunchOutput,
     "<socket>", false},
    {"socket before session file", std::nullopt, BusEntry::Socket, kSessionFile, kLaunchOutput,
     "<socket>", false},
    {"plain file named bus is no socket", std::nullopt, BusEntry::PlainFile, kSessionFile,
     kLaunchOutput, "unix:path=/from/file", false},
    {"session file before dbus-launch", "", BusEntry::None, kSessionFile, kLaunchOutput,
     "unix:path=/from/file", false},
    {"session file in shell syntax among other lines", std::nullopt, BusEntry::None,
     "# written at login\nDBUS_SESSION_BUS_PID=12\n"
     "DBUS_SESSION_BUS_ADDRESS='unix:path=/quoted,guid=1';\nexport DBUS_SESSION_BUS_ADDRESS;\n",
     kLaunchOutput, "unix:path=/quoted,guid=1", false},
    {"session file with a bare address", std::nullopt, BusEntry::None,
     "\n  unix:abstract=/tmp/dbus-bare,guid=9  \r\n", kLaunchOutput,
     "unix:abstract=/tmp/dbus-bare,guid=9", false},
    {"session file of garbage falls through", std::nullopt, BusEntry::None,
     "hello world\nnot:an address\nDBUS_SESSION_BUS_ADDRESS=\n", kLaunchOutput,
     "unix:path=/tmp/dbus-launched,guid=42", true},
    {"session file with autolaunch falls through", std::nullopt, BusEntry::None,
     "DBUS_SESSION_BUS_ADDRESS=autolaunch:\n", kLaunchOutput,
     "unix:path=/tmp/dbus-launched,guid=42", true},
    {"dbus-launch last", "autolaunch:", BusEntry::None, std::nullopt, kLaunchOutput,
     "unix:path=/tmp/dbus-launched,guid=42", true},
    {"dbus-launch printing garbage", std::nullopt, BusEntry::None, std::nullopt,
     "Autolaunch error: X11 initialization failed.\n", std::nullopt, true},
    {"nothing at all", std::nullopt, BusEntry::None, std::nullopt, std::nullopt, std::nullopt,
     true},
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const DiscoveryCase& c, std::ostream* out)
{
    *out << c.name;
}

class DiscoveryOrder : public testing::TestWithParam<DiscoveryCase> {};

TEST_P(DiscoveryOrder, TakesTheFirstSourceThatGivesAnAddress)
{
    const DiscoveryCase& c = GetParam();
    TempDir runtime;
    // Declared at test scope so that the socket still exists during the lookup, and after the
    // directory so that it is destroyed before it.
    std::optional<ListeningSocket> socket;
    if (c.bus == BusEntry::Socket)
        socket.emplace(runtime.path() + "/bus");
    // An entry of the right name that is not a socket: a lookup that only checked for existence
    // would return its path instead of going on to the session file.
    if (c.bus == BusEntry::PlainFile)
        runtime.write("bus", "");
    if (c.sessionFile)
        runtime.write("dbus-session", *c.sessionFile);

    bool launchCalled = false;
    BusEnvironment env;
    env.sessionBusAddress = c.variable;
    env.runtimeDir = runtime.path();
    // Captures locals by reference, so the environment must not be used after this test body. A
    // returned nullopt stands for a run that failed.
    env.runDbusLaunch = [&] {
        launchCalled = true;
        return c.launchOutput;
    };

    std::optional<std::string> expected = c.expected;
    // The directory's name is known only at run time. With the directory /tmp/x the placeholder
    // becomes unix:path=/tmp/x/bus. An expected nullopt never equals the placeholder and stays as
    // it is. The path goes in unescaped, so it must hold no character that the lookup escapes.
    if (expected == "<socket>")
        expected = "unix:path=" + runtime.path() + "/bus";
    EXPECT_EQ(findSessionBusAddress(env), expected);
    EXPECT_EQ(launchCalled, c.launchCalled);
}

INSTANTIATE_TEST_SUITE_P(BusAddress, DiscoveryOrder, testing::ValuesIn(kDiscoveryCases),
                         [](const testing::TestParamInfo<DiscoveryCase>& param) {
                             // GoogleTest accepts only letters, digits and underscores here:
                             // "dbus-launch last" becomes dbus_launch_last.
                             std::string name = param.param.name;
                             // The cast below matters because isalnum() is undefined for negative
                             // values, which a plain char can hold.
                             for (char& ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(BusAddress, NoRuntimeDirectoryAndNoLaunchGivesNothing)
{
    BusEnvironment env;  // no variable, no directory, no way to run dbus-launch
    EXPECT_EQ(findSessionBusAddress(env), std::nullopt);
}

TEST(BusAddress, SocketPathIsEscapedSoTheBusLibraryOpensThatSocket)
{
    // A ',' would end the path and a ';' the address, were they left as they are.
    TempDir runtime;
    // Besides the separators, the name has a '%' followed by "di", which is not a pair of hex
    // digits. Left unescaped, it would make the address malformed.
    const std::string dir = runtime.path() + "/run ,;=%dir";
    // Binding a socket does not create missing directories, so this one has to exist first.
    std::filesystem::create_directory(dir);
    ListeningSocket socket(dir + "/bus");
    BusEnvironment env;
    env.runtimeDir = dir;

    const auto address = findSessionBusAddress(env);
    // Ends the test here on nullopt, since the lines below dereference the address.
    ASSERT_TRUE(address);
    // '=' and '%' are not in the list, because the address needs them itself: the first in
    // "path=", the second to start each escape.
    EXPECT_EQ(address->find_first_of(" ,;"), std::string::npos) << *address;

    // A plain (non-bus) connection only connects the socket: it succeeds
    // exactly when sd-bus read the path back as it is.
    sd_bus* bus = nullptr;
    ASSERT_GE(sd_bus_new(&bus), 0);
    EXPECT_GE(sd_bus_set_address(bus, address->c_str()), 0);
    EXPECT_GE(sd_bus_start(bus), 0) << *address;
    sd_bus_close_unref(bus);
}

// An expected nullopt means that the output holds no usable address.
struct LaunchOutputCase {
    const char* output;
    std::optional<std::string> expected;
};

TEST(BusAddress, ParsesDbusLaunchOutput)
{
    // The value may be bare or in either kind of quotes, with a trailing ';' or carriage return
    // dropped: 'unix:abstract=/tmp/dbus-b,guid=2'; loses its quotes and semicolon. An empty
    // assignment is passed over for a later one. An unclosed quote, a longer variable name ending
    // in the same letters, and a bare address are refused, although a session file may hold a bare
    // address.
    const LaunchOutputCase cases[] = {
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/dbus-a,guid=1\nDBUS_SESSION_BUS_PID=5\n",
         "unix:path=/tmp/dbus-a,guid=1"},
        {"DBUS_SESSION_BUS_ADDRESS='unix:abstract=/tmp/dbus-b,guid=2';\n"
         "export DBUS_SESSION_BUS_ADDRESS;\n",
         "unix:abstract=/tmp/dbus-b,guid=2"},
        {"DBUS_SESSION_BUS_ADDRESS=\"unix:path=/tmp/dbus-c\";", "unix:path=/tmp/dbus-c"},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/dbus-d;\r\n", "unix:path=/tmp/dbus-d"},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/dbus-e", "unix:path=/tmp/dbus-e"},
        {"some warning\nDBUS_SESSION_BUS_PID=5\nDBUS_SESSION_BUS_ADDRESS=unix:path=/f\n",
         "unix:path=/f"},
        {"DBUS_SESSION_BUS_ADDRESS=\nDBUS_SESSION_BUS_ADDRESS=unix:path=/second\n",
         "unix:path=/second"},
        {"", std::nullopt},
        {"\n\n", std::nullopt},
        {"Autolaunch error: X11 initialization failed.\n", std::nullopt},
        {"DBUS_SESSION_BUS_PID=5\n", std::nullopt},
        {"DBUS_SESSION_BUS_ADDRESS=\n", std::nullopt},
        {"DBUS_SESSION_BUS_ADDRESS=';'\n", std::nullopt},
        {"DBUS_SESSION_BUS_ADDRESS=autolaunch:\n", std::nullopt},
        {"DBUS_SESSION_BUS_ADDRESS=not an address\n", std::nullopt},
        {"DBUS_SESSION_BUS_ADDRESS='unix:path=/unclosed\n", std::nullopt},
        {"XDBUS_SESSION_BUS_ADDRESS=unix:path=/x\n", std::nullopt},
        {"unix:path=/bare/line/is/not/dbus-launch/output\n", std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the output in a failure message, as the cases share one loop and a failed EXPECT
        // lets the loop go on.
        SCOPED_TRACE(c.output);
        EXPECT_EQ(parseDbusLaunchOutput(c.output), c.expected);
    }
}

}  // namespace
