// The stand-in portal answers in the shapes the real one uses; the watcher's
// tests mean little if it does not.
#include "bus_client.h"
#include "portal_support.h"
#include "process.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using bustest::BusClient;
using testsupport::FakePortal;
using testsupport::PrivateBus;

struct AnswerCase {
    std::vector<std::string> options;
    const char* method;
    const char* key;
    std::string expected;
};

TEST(FakePortal, AnswersLikeThePortal)
{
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
    };
    PrivateBus bus;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options) + " " + c.method + " " + c.key);
        FakePortal portal(bus.address(), c.options);
        BusClient client(bus.address());
        EXPECT_EQ(client.askPortal(c.method, bustest::kAppearance, c.key), c.expected);
        ASSERT_TRUE(portal.waitForCalls(1));
        EXPECT_EQ(portal.calls(), std::vector<std::string>{std::string("served ") + c.method});
        EXPECT_TRUE(portal.stop());
    }
}

TEST(FakePortal, SilentPortalNeverAnswers)
{
    PrivateBus bus;
    FakePortal portal(bus.address(), {"--silent"});
    BusClient client(bus.address(), std::chrono::milliseconds(200));
    EXPECT_EQ(client.askPortal("ReadOne").rfind("error ", 0), 0u);
    ASSERT_TRUE(portal.waitForCalls(1));
    EXPECT_EQ(portal.calls(), std::vector<std::string>{"ignored ReadOne"});
}

TEST(FakePortal, EmitsSettingChanged)
{
    PrivateBus bus;
    FakePortal portal(bus.address());
    BusClient client(bus.address());
    std::vector<std::string> seen;
    ASSERT_GE(sd_bus_match_signal(
                  client.get(), nullptr, bustest::kPortalName, bustest::kPortalPath,
                  bustest::kSettingsInterface, "SettingChanged",
                  [](sd_bus_message* m, void* data, sd_bus_error*) {
                      const char* nameSpace = nullptr;
                      const char* key = nullptr;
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
    const std::vector<std::string> expected = {
        "org.example.other color-scheme v(u 1)",
        "org.freedesktop.appearance contrast v(u 1)",
        "org.freedesktop.appearance color-scheme v(u 2)",
    };
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            while (sd_bus_process(client.get(), nullptr) > 0) {
            }
            return seen.size() >= expected.size();
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(client.askPortal("ReadOne"), "v(u 2)");
}

}  // namespace
