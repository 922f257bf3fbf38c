// The watcher's colour scheme, its thread and its faults against a private
// bus and the stand-in portal, which serves only color-scheme here: the
// other keys are not found. The colour scheme's rules are those the watcher
// had when it followed nothing else.
#include "bus_client.h"
#include "captured_output.h"
#include "listening_socket.h"
#include "temp_dir.h"
#include "watcher_fixture.h"

#include <csignal>

namespace {

using namespace watchertest;
using testsupport::FakePortal;
using testsupport::PrivateBus;

constexpr ColorScheme kLight = ColorScheme::Light;
constexpr ColorScheme kDark = ColorScheme::Dark;

struct StartCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> calls;  // the calls for color-scheme the portal must have taken, in order
    Schemes schemes;                 // the callbacks for the first answer
};

const StartCase kStartCases[] = {
    {"Value0", {"--value", "0"}, {"served ReadOne"}, {kLight}},
    {"Value1", {"--value", "1"}, {"served ReadOne"}, {}},
    {"Value2", {"--value", "2"}, {"served ReadOne"}, {kLight}},
    {"Value7", {"--value", "7"}, {"served ReadOne"}, {kLight}},
    {"StringIsUnreadable", {"--string", "light"}, {"served ReadOne"}, {}},
    {"MissingKeyIsUnreadable", {"--missing"}, {"served ReadOne", "served Read"}, {}},
    // Only Read, with its extra variant, can give Light here.
    {"OldPortalReadValue0", {"--no-readone", "--value", "0"}, {"served ReadOne", "served Read"},
     {kLight}},
    {"OldPortalReadValue1", {"--no-readone", "--value", "1"}, {"served ReadOne", "served Read"},
     {}},
    {"OldPortalStringIsUnreadable", {"--no-readone", "--string", "light"},
     {"served ReadOne", "served Read"}, {}},
};

void PrintTo(const StartCase& c, std::ostream* out)
{
    *out << c.name;
}

class FirstAnswer : public testing::TestWithParam<StartCase> {};

TEST_P(FirstAnswer, GivesOneCallbackOnlyWhenItIsNotDark)
{
    const StartCase& c = GetParam();
    PrivateBus bus;
    FakePortal portal(bus.address(), c.options);
    Recorder recorder;
    AppearanceWatcher watcher(only(bus.address()), recorder.callback());

    ASSERT_TRUE(settle(portal));
    EXPECT_EQ(callsFor(portal, kAppearance, "color-scheme"), c.calls);
    EXPECT_EQ(recorder.schemes(), c.schemes);
    // Nothing but the scheme: the portal knows no other key.
    for (const auto& appearance : recorder.seen())
        EXPECT_EQ(appearance, (Appearance{.scheme = appearance.scheme}));
}

INSTANTIATE_TEST_SUITE_P(ColorScheme, FirstAnswer, testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<StartCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(WatcherOnBus, FollowsEveryChangeOnce)
{
    start({"--value", "1"});
    EXPECT_EQ(recorder_.schemes(), Schemes{});
    const std::pair<std::uint32_t, Schemes> steps[] = {
        {0, {kLight}},
        {2, {kLight}},  // still light: no callback
        {1, {kLight, kDark}},
        {1, {kLight, kDark}},
        {7, {kLight, kDark, kLight}},
        {1, {kLight, kDark, kLight, kDark}},
    };
    for (const auto& [value, schemes] : steps) {
        SCOPED_TRACE("set " + std::to_string(value));
        ASSERT_TRUE(portal_->set(value));
        EXPECT_EQ(recorder_.schemes(), schemes);
    }
}

TEST_F(WatcherOnBus, ChangeRightAfterTheAnswerIsNotMissed)
{
    // The portal emits at once after answering; a watcher that subscribed
    // only after its answer came would never hear of it.
    start({"--value", "0", "--change-after-answer", "1"});
    EXPECT_EQ(recorder_.schemes(), (Schemes{kLight, kDark}));
}

TEST_F(WatcherOnBus, OtherNamespacesAndKeysAreIgnored)
{
    start({"--value", "0"});
    ASSERT_EQ(recorder_.schemes(), Schemes{kLight});
    ASSERT_TRUE(portal_->emitOther());  // both carry 1, which would be dark
    EXPECT_EQ(recorder_.schemes(), Schemes{kLight});
    ASSERT_TRUE(portal_->set(1));
    EXPECT_EQ(recorder_.schemes(), (Schemes{kLight, kDark}));
}

TEST_F(WatcherOnBus, SignalFromAConnectionNotOwningThePortalNameIsIgnored)
{
    start({"--value", "0"});
    ASSERT_EQ(recorder_.schemes(), Schemes{kLight});
    const std::string watcher = portal_->client();
    ASSERT_FALSE(watcher.empty());

    bustest::BusClient stranger(bus_->address());
    // Broadcast, and sent straight to the watcher, which no match rule of
    // the bus filters; then two pings so that the watcher has handled both
    // and any owner lookup they caused.
    ASSERT_TRUE(stranger.sendSettingChanged("", bustest::kAppearance, bustest::kColorScheme, 1));
    ASSERT_TRUE(
        stranger.sendSettingChanged(watcher, bustest::kAppearance, bustest::kColorScheme, 1));
    ASSERT_TRUE(stranger.ping(watcher));
    ASSERT_TRUE(stranger.ping(watcher));
    EXPECT_EQ(recorder_.schemes(), Schemes{kLight});

    ASSERT_TRUE(portal_->set(1));
    EXPECT_EQ(recorder_.schemes(), (Schemes{kLight, kDark}));
}

TEST_F(WatcherOnBus, FollowsAPortalThatRestarted)
{
    start({"--value", "0"});
    ASSERT_EQ(recorder_.schemes(), Schemes{kLight});
    const std::string watcher = portal_->client();
    ASSERT_TRUE(portal_->stop());

    // The new portal has a new unique name; it pings the watcher it never
    // heard from, so that its `set` waits for the watcher too.
    portal_ = std::make_unique<FakePortal>(bus_->address(),
                                           std::vector<std::string>{"--client", watcher});
    ASSERT_TRUE(portal_->set(1));
    EXPECT_EQ(recorder_.schemes(), (Schemes{kLight, kDark}));
    ASSERT_TRUE(portal_->set(0));
    EXPECT_EQ(recorder_.schemes(), (Schemes{kLight, kDark, kLight}));
}

TEST_F(WatcherOnBus, AnswerLaterThanTheReplyTimeoutIsStillApplied)
{
    // As a portal that D-Bus activation is still starting at login.
    timeout_ = 1s;
    start({"--value", "0", "--delay", "2000"});
    EXPECT_EQ(callsFor(*portal_, kAppearance, "color-scheme"), std::vector<std::string>{"served ReadOne"});
    EXPECT_EQ(recorder_.schemes(), Schemes{kLight});
}

TEST_F(WatcherOnBus, LateUnreadableAnswersDoNotUndoASignal)
{
    portal_ = std::make_unique<FakePortal>(bus_->address(),
                                           std::vector<std::string>{"--missing", "--delay", "800"});
    watcher_ = std::make_unique<AppearanceWatcher>(only(bus_->address()), recorder_.callback(),
                                                    timeout_);
    // The question is held while the portal says Light by a signal.
    ASSERT_TRUE(portal_->waitForHeld(1)) << portal_->errors();
    ASSERT_TRUE(portal_->set(0));
    ASSERT_EQ(recorder_.schemes(), Schemes{kLight});
    // Then ReadOne and Read are answered, both with NotFound.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return callsFor(*portal_, kAppearance, "color-scheme").size() == 2; }, 10s))
        << portal_->errors();
    ASSERT_TRUE(portal_->sync());
    EXPECT_EQ(callsFor(*portal_, kAppearance, "color-scheme"),
              (std::vector<std::string>{"served ReadOne", "served Read"}));
    EXPECT_EQ(recorder_.schemes(), Schemes{kLight});
}

// How a portal goes away before another one takes its name.
struct SuccessionCase {
    const char* name;
    std::vector<std::string> first;  // the first portal's options
    std::vector<std::string> calls;  // what it took for color-scheme
    bool killed;                     // SIGKILLed, else stopped in order
};

void PrintTo(const SuccessionCase& c, std::ostream* out)
{
    *out << c.name;
}

class PortalSuccession : public WatcherOnBus,
                         public testing::WithParamInterface<SuccessionCase> {};

TEST_P(PortalSuccession, SuccessorIsAskedAndItsAnswerApplied)
{
    const SuccessionCase& c = GetParam();
    start(c.first);
    ASSERT_EQ(callsFor(*portal_, kAppearance, "color-scheme"), c.calls);
    ASSERT_EQ(recorder_.schemes(), Schemes{});
    if (c.killed)
        kill(portal_->pid(), SIGKILL);
    else
        ASSERT_TRUE(portal_->stop());
    // The new portal says Light without a signal: only asking finds out.
    portal_ = std::make_unique<FakePortal>(bus_->address(),
                                           std::vector<std::string>{"--value", "2"});
    ASSERT_TRUE(settle(*portal_)) << "the new portal was never asked";
    EXPECT_EQ(recorder_.schemes(), Schemes{kLight});
}

INSTANTIATE_TEST_SUITE_P(
    AppearanceWatcher, PortalSuccession,
    testing::Values(SuccessionCase{"Restarted", {"--value", "1"}, {"served ReadOne"}, false},
                    SuccessionCase{"KilledMidCall", {"--silent"}, {"ignored ReadOne"}, true}),
    [](const testing::TestParamInfo<SuccessionCase>& c) { return std::string(c.param.name); });

TEST_F(WatcherOnBus, SilentPortalNeitherHoldsUpTheWatcherNorItsDestruction)
{
    timeout_ = 60s;  // far beyond the destruction deadline below
    start({"--silent"});
    // The pings of sync() were answered while the call was outstanding.
    for (const auto& call : portal_->calls())
        EXPECT_EQ(call, "ignored ReadOne");
    EXPECT_EQ(callsFor(*portal_, kAppearance, "color-scheme"), std::vector<std::string>{"ignored ReadOne"});
    EXPECT_EQ(recorder_.schemes(), Schemes{});
    // Changes are followed without the first answer.
    ASSERT_TRUE(portal_->set(0));
    EXPECT_EQ(recorder_.schemes(), Schemes{kLight});
    EXPECT_TRUE(destroyedWithin(std::move(watcher_)));
}

TEST_F(WatcherOnBus, CallbackThatThrowsDoesNotStopTheWatcher)
{
    std::atomic<int> calls{0};
    portal_ = std::make_unique<FakePortal>(bus_->address(),
                                           std::vector<std::string>{"--value", "0"});
    watcher_ = std::make_unique<AppearanceWatcher>(only(bus_->address()), [&](const Appearance&) {
        ++calls;
        throw std::runtime_error("from the callback");
    });
    ASSERT_TRUE(settle(*portal_));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(portal_->set(1));
    EXPECT_EQ(calls, 2);
}

TEST_F(WatcherOnBus, BusThatGoesAwayLeavesTheSchemeAndAWatcherThatStops)
{
    start({"--value", "0"});
    ASSERT_EQ(recorder_.schemes(), Schemes{kLight});
    bus_.reset();  // the daemon ends; the portal loses its bus too
    EXPECT_TRUE(destroyedWithin(std::move(watcher_)));
    EXPECT_EQ(recorder_.schemes(), Schemes{kLight});
}

TEST(AppearanceWatcher, WithoutABusNothingHappens)
{
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.path() + "/a-directory");
    const std::string addresses[] = {
        "unix:path=" + dir.path() + "/no-such-socket",
        "unix:path=" + dir.path() + "/a-directory",
        "not an address",
        "unix:",
        "",
    };
    for (const auto& address : addresses) {
        SCOPED_TRACE(address);
        Recorder recorder;
        auto watcher = std::make_unique<AppearanceWatcher>(only(address), recorder.callback());
        EXPECT_TRUE(destroyedWithin(std::move(watcher)));
        EXPECT_EQ(recorder.schemes(), Schemes{});
    }
}

TEST(AppearanceWatcher, SocketThatNeverSpeaksDoesNotHoldUpDestruction)
{
    // Accepted by the kernel's backlog but never answered: the connection
    // stays unauthenticated.
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/mute";
    bustest::ListeningSocket mute(path);

    for (const auto timeout : {50ms, 60000ms}) {
        Recorder recorder;
        auto watcher = std::make_unique<AppearanceWatcher>(only("unix:path=" + path),
                                                            recorder.callback(), timeout);
        EXPECT_TRUE(destroyedWithin(std::move(watcher)));
        EXPECT_EQ(recorder.schemes(), Schemes{});
    }
}

TEST(AppearanceWatcher, PrintsNothingWhateverHappens)
{
    bustest::CapturedOutput captured;
    {
        Recorder recorder;
        AppearanceWatcher noBus(only("unix:path=/nonexistent/brimlark/bus"), recorder.callback());
        AppearanceWatcher garbage(only("garbage"), recorder.callback());
    }
    for (const auto& options : std::vector<std::vector<std::string>>{
             {"--string", "dark"}, {"--missing"}, {"--no-readone"}, {"--silent"}}) {
        PrivateBus bus;
        FakePortal portal(bus.address(), options);
        Recorder recorder;
        AppearanceWatcher watcher(only(bus.address()), recorder.callback(), 100ms);
        portal.waitForCalls(1);
        bustest::BusClient stranger(bus.address());
        stranger.sendSettingChanged(portal.client(), "x", "y", 1);
        stranger.sendSettingChanged(portal.client(), bustest::kAppearance, bustest::kColorScheme,
                                    3);
        portal.sync();
    }
    {
        auto bus = std::make_unique<PrivateBus>();
        FakePortal portal(bus->address(), {"--value", "0"});
        Recorder recorder;
        AppearanceWatcher watcher(only(bus->address()), recorder.callback());
        portal.waitForCalls(1);
        portal.sync();
        bus.reset();
    }
    EXPECT_EQ(captured.text(), "");
}

}  // namespace
