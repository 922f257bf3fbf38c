// The stand-in portal answers in the shapes the real one uses; the watcher's
// tests mean little if it does not.
#include "bus_client.h"
#include "portal_support.h"
#include "process.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace {

using bustest::BusClient;
using testsupport::FakePortal;
using testsupport::PrivateBus;

// One row of the table below: the options the portal starts with, the method and key to ask for,
// and the text askPortal must give. Each "v(...)" stands for one variant, so a value of 7 is "v(u
// 7)" from ReadOne and "v(v(u 7))" from Read, which wraps it twice.
struct AnswerCase {
    std::vector<std::string> options;
    const char* method;
    const char* key;
    std::string expected;
};

TEST(FakePortal, AnswersLikeThePortal)
{
    // askPortal reports a failed call as "error " and the D-Bus error name, so refusals fit in the
    // same column as values.
    const std::string notFound = "error org.freedesktop.portal.Error.NotFound";
    const AnswerCase cases[] = {
        {{}, "ReadOne", bustest::kColorScheme, "v(u 0)"},
        {{}, "Read", bustest::kColorScheme, "v(v(u 0))"},
        {{"--value", "7"}, "ReadOne", bustest::kColorScheme, "v(u 7)"},
        {{"--value", "4294967295"}, "Read", bustest::kColorScheme, "v(v(u 4294967295))"},
        {{"--string", "dark"}, "ReadOne", bustest::kColorScheme, "v(s dark)"},
        {{"--string", "dark"}, "Read", bustest::kColorScheme, "v(v(s dark))"},
        {{}, "ReadOne", "accent-color", notFound},
        {{"--missing"}, "ReadOne", bustest::kColorScheme, notFound},
        {{"--missing"}, "Read", bustest::kColorScheme, notFound},
        {{"--no-readone", "--value", "1"}, "ReadOne", bustest::kColorScheme,
         "error org.freedesktop.DBus.Error.UnknownMethod"},
        {{"--no-readone", "--value", "1"}, "Read", bustest::kColorScheme, "v(v(u 1))"},
        // Other keys, of any type, by --setting.
        {FakePortal::setting(bustest::kAppearance, "contrast", "u", "1"), "ReadOne", "contrast",
         "v(u 1)"},
        {FakePortal::setting(bustest::kAppearance, "accent-color", "(ddd)", "0.25 0.5 1"), "ReadOne",
         "accent-color", "v(r(d 0.25, d 0.5, d 1))"},
        {FakePortal::setting(bustest::kAppearance, "accent-color", "(ddd)", "0.25 0.5 1"), "Read",
         "accent-color", "v(v(r(d 0.25, d 0.5, d 1)))"},
        {FakePortal::setting(bustest::kAppearance, "contrast", "b", "true"), "Read", "contrast",
         "v(v(b true))"},
        {FakePortal::setting(bustest::kAppearance, "reduced-motion", "s", "two words"), "ReadOne",
         "reduced-motion", "v(s two words)"},
        {FakePortal::setting(bustest::kAppearance, "reduced-motion", "d", "nan"), "ReadOne",
         "reduced-motion", "v(d nan)"},
        {FakePortal::setting(bustest::kAppearance, "contrast", "u", "1"), "ReadOne", "reduced-motion",
         notFound},
        // --missing is about the colour scheme only.
        {[] {
             // setting() returns a whole option list, so the extra flag has to be appended to it
             // before the row is built.
             auto o = FakePortal::setting(bustest::kAppearance, "contrast", "u", "1");
             o.push_back("--missing");
             return o;
         }(),
         "Read", "contrast", "v(v(u 1))"},
    };
    // One bus serves all the rows, while each pass starts a portal and a client of its own on it.
    PrivateBus bus;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options) + " " + c.method + " " + c.key);
        FakePortal portal(bus.address(), c.options);
        BusClient client(bus.address());
        EXPECT_EQ(client.askPortal(c.method, bustest::kAppearance, c.key), c.expected);
        ASSERT_TRUE(portal.waitForCalls(1));
        // The comparison is exact, so a second call would fail it too. Refused calls count as
        // served: the NotFound and UnknownMethod rows expect the same record as the answered ones.
        EXPECT_EQ(portal.calls(), std::vector<std::string>{std::string("served ") + c.method});
        EXPECT_EQ(portal.keyedCalls(), std::vector<std::string>{std::string("served ") + c.method + " " +
                                                                 bustest::kAppearance + " " + c.key});
        // Ends this row's portal before the next pass starts another on the same bus.
        EXPECT_TRUE(portal.stop());
    }
}

TEST(FakePortal, SilentPortalNeverAnswers)
{
    PrivateBus bus;
    FakePortal portal(bus.address(), {"--silent"});
    // The short timeout is what ends the call, since no answer comes.
    BusClient client(bus.address(), std::chrono::milliseconds(200));
    // Searching back from position 0 can match only at the start, so 0 means the text begins with
    // "error ". Which error it is stays open.
    EXPECT_EQ(client.askPortal("ReadOne").rfind("error ", 0), 0u);
    ASSERT_TRUE(portal.waitForCalls(1));
    // The call did reach the portal, so the error above comes from its silence and not from its
    // absence.
    EXPECT_EQ(portal.calls(), std::vector<std::string>{"ignored ReadOne"});
}

TEST(FakePortal, RejectsSettingsItCannotWrite)
{
    PrivateBus bus;
    // For "u" the values lie just outside 0 to 4294967295, or are two where one is due. The others
    // have a wrong number of values, text that does not fit the type, or a signature that is not
    // one complete type, such as "(dd" or "uu".
    const std::pair<const char*, const char*> bad[] = {
        {"u", "-1"}, {"u", "4294967296"}, {"u", "1 2"}, {"b", "1"}, {"d", "1.2.3"},
        {"(ddd)", "0.1 0.2"}, {"(ddd)", "0.1 0.2 0.3 0.4"}, {"(dd", "0.1 0.2"}, {"()", ""},
        {"a", "1"}, {"uu", "1 2"},
    };
    for (const auto& [sig, value] : bad) {
        SCOPED_TRACE(std::string(sig) + " " + value);
        EXPECT_THROW(FakePortal(bus.address(), FakePortal::setting(bustest::kAppearance, "contrast", sig, value),
                                std::chrono::milliseconds(2000)),
                     std::runtime_error);
    }
    // The same refusals while the portal runs: put() returns false instead of throwing, and a good
    // value is still taken afterwards.
    FakePortal portal(bus.address());
    EXPECT_FALSE(portal.put(bustest::kAppearance, "contrast", "u", "x"));
    EXPECT_FALSE(portal.put(bustest::kAppearance, "contrast", "(ddd)", "1"));
    EXPECT_TRUE(portal.put(bustest::kAppearance, "contrast", "u", "1"));
}

// Runs `command` on a thread of its own while `client` answers what comes to
// it (the portal's pings after a signal), and returns what it returned.
template <typename Command>
bool whileServing(BusClient& client, Command command)
{
    // The launch policy matters: a deferred task would never become ready, and the loop below
    // would not end.
    auto done = std::async(std::launch::async, command);
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        // Each call handles at most one step and returns a positive number while there was
        // something to do, so this empties the queue before the wait.
        while (sd_bus_process(client.get(), nullptr) > 0) {
        }
        // Waits at most 10,000 microseconds (10 ms), so that a finished command is noticed even
        // when no message arrives. The command must leave the client alone, as a bus connection is
        // not made for use by two threads at once.
        sd_bus_wait(client.get(), 10'000);
    }
    return done.get();
}

TEST(FakePortal, PutServesAndRemoveForgets)
{
    PrivateBus bus;
    FakePortal portal(bus.address(), {"--no-readone"});
    BusClient client(bus.address());
    const char* gnome = "org.gnome.desktop.interface";
    const char* key = "text-scaling-factor";
    const std::string notFound = "error org.freedesktop.portal.Error.NotFound";
    EXPECT_EQ(client.askPortal("Read", gnome, key), notFound);
    // This client has called the portal before, so put() waits for it to answer a ping. Calling
    // put() directly would leave nobody to do that.
    ASSERT_TRUE(whileServing(client, [&] { return portal.put(gnome, key, "d", "1.25"); }));
    EXPECT_EQ(client.askPortal("Read", gnome, key), "v(v(d 1.25))");
    ASSERT_TRUE(portal.remove(gnome, key));
    EXPECT_EQ(client.askPortal("Read", gnome, key), notFound);
    // The colour scheme is served without being asked for, yet it can be removed like any other
    // key, and set() brings it back.
    ASSERT_TRUE(portal.remove(bustest::kAppearance, bustest::kColorScheme));
    EXPECT_EQ(client.askPortal("Read"), notFound);
    ASSERT_TRUE(whileServing(client, [&] { return portal.set(1); }));
    EXPECT_EQ(client.askPortal("Read"), "v(v(u 1))");
}

TEST(FakePortal, DelaysTheKeysItIsToldTo)
{
    PrivateBus bus;
    // The delay has to outlast the client's 500 ms timeout, so that the first call below fails.
    FakePortal portal(bus.address(), {"--delay-key", bustest::kAppearance, "contrast", "60000"});
    BusClient client(bus.address(), std::chrono::milliseconds(500));
    EXPECT_EQ(client.askPortal("ReadOne", bustest::kAppearance, "contrast").rfind("error ", 0), 0u);
    // Answered while the other call is still held, so a delay on one key does not block the rest.
    EXPECT_EQ(client.askPortal("ReadOne"), "v(u 0)");
    ASSERT_TRUE(portal.waitForHeld(1));
    ASSERT_TRUE(portal.waitForCalls(1));
    // The held call is counted by waitForHeld() and is not among the served ones.
    EXPECT_EQ(portal.keyedCalls(),
              std::vector<std::string>{"served ReadOne org.freedesktop.appearance color-scheme"});
}

TEST(FakePortal, EmitsSettingChanged)
{
    PrivateBus bus;
    FakePortal portal(bus.address());
    BusClient client(bus.address());
    // The match handler gets this vector's address. It runs inside sd_bus_process on this thread,
    // so no lock is needed.
    std::vector<std::string> seen;
    // Returns once the bus has the match, so no signal sent below can be missed. With no slot
    // asked for, the match lasts as long as the connection.
    ASSERT_GE(sd_bus_match_signal(
                  client.get(), nullptr, bustest::kPortalName, bustest::kPortalPath,
                  bustest::kSettingsInterface, "SettingChanged",
                  [](sd_bus_message* m, void* data, sd_bus_error*) {
                      const char* nameSpace = nullptr;
                      const char* key = nullptr;
                      // Takes the two strings and leaves the read position at the variant, which
                      // describeArgument reads next. The strings belong to the message, hence the
                      // copies made below.
                      sd_bus_message_read(m, "ss", &nameSpace, &key);
                      static_cast<std::vector<std::string>*>(data)->push_back(
                          std::string(nameSpace) + " " + key + " " +
                          bustest::describeArgument(m));
                      return 0;
                  },
                  &seen),
              0);

    // Nobody has called the portal, so these do not wait for a caller.
    ASSERT_TRUE(portal.emitOther());
    ASSERT_TRUE(portal.set(2));
    ASSERT_TRUE(portal.put("org.gnome.desktop.a11y.interface", "high-contrast", "b", "true"));
    ASSERT_TRUE(portal.put(bustest::kAppearance, "accent-color", "(ddd)", "0 0.5 1"));
    // In order of sending: emitOther() accounts for the first two, a foreign namespace and an
    // unfollowed key, then one for each set or put.
    const std::vector<std::string> expected = {
        "org.example.other color-scheme v(u 1)",
        "org.freedesktop.appearance not-followed v(u 1)",
        "org.freedesktop.appearance color-scheme v(u 2)",
        "org.gnome.desktop.a11y.interface high-contrast v(b true)",
        "org.freedesktop.appearance accent-color v(r(d 0, d 0.5, d 1))",
    };
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            while (sd_bus_process(client.get(), nullptr) > 0) {
            }
            // At least, not exactly: a surplus signal ends the wait as well and then fails the
            // comparison below.
            return seen.size() >= expected.size();
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(seen, expected);
    // The value announced by the signal is also the one served to a later read.
    EXPECT_EQ(client.askPortal("ReadOne"), "v(u 2)");
}

}  // namespace
