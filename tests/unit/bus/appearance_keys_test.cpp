// The watcher's keys beyond the colour scheme against a private bus and the
// stand-in portal: each key's first answer through ReadOne and through an
// old portal's Read, each followed live and back, GNOME's keys and the
// standard keys' precedence in both orders of arrival, one slow answer not
// holding the others, the portal's owner checked for every key, and a
// restarted portal asked again.
#include "bus_client.h"
#include "watcher_fixture.h"

#include <csignal>
#include <tuple>

namespace {

using namespace watchertest;
using platform::Rgb;
using testsupport::FakePortal;
using testsupport::PrivateBus;

using Setting = std::vector<std::string>;  // namespace, key, signature, value

// These six builders fix the namespace and key of one setting each, so the tables below give only
// the D-Bus signature and the value as text. The signature stays a parameter because the ill-typed
// rows need a wrong one: contrast("s", "1") serves a string under a key that is read as "u".
Setting contrast(const std::string& sig, const std::string& value)
{
    return {kAppearance, "contrast", sig, value};
}
Setting reducedMotion(const std::string& sig, const std::string& value)
{
    return {kAppearance, "reduced-motion", sig, value};
}
// All components go into one string, separated by spaces: "0.2 0.4 0.6" with "(ddd)" is expected
// back as Rgb{0.2, 0.4, 0.6}.
Setting accent(const std::string& sig, const std::string& value)
{
    return {kAppearance, "accent-color", sig, value};
}
Setting gnomeHighContrast(const std::string& sig, const std::string& value)
{
    return {kGnomeA11y, "high-contrast", sig, value};
}
// The sense is reversed against reducedMotion(): "false" here is what gives reducedMotion = true.
Setting gnomeAnimations(const std::string& sig, const std::string& value)
{
    return {kGnomeInterface, "enable-animations", sig, value};
}
Setting textScale(const std::string& sig, const std::string& value)
{
    return {kGnomeInterface, "text-scaling-factor", sig, value};
}

// The default is dark, without an accent and with text scale 1. A portal that serves color-scheme
// 1 therefore changes nothing, which is why most tests here start from that value.
constexpr Appearance kDefault{};
constexpr Appearance kHigh{.highContrast = true};
constexpr Appearance kReduced{.reducedMotion = true};

// Whether `seen` is a run of callbacks as the watcher promises them: each a
// change from the one before, the first from the default Appearance.
testing::AssertionResult eachAChange(const Appearances& seen)
{
    // Starting from the default makes a first callback that repeats it a failure as well: {kHigh,
    // kDefault} passes, {kDefault} fails at 0 and {kHigh, kHigh} at 1. An empty run passes.
    Appearance before;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] == before)
            return testing::AssertionFailure() << "callback " << i << " changed nothing: "
                                               << testing::PrintToString(seen[i]);
        before = seen[i];
    }
    return testing::AssertionSuccess();
}

struct StartCase {
    const char* name;
    // A row may also name color-scheme itself; those that give it "0" expect Light.
    std::vector<Setting> settings;  // served besides color-scheme (dark)
    // Only this end state is compared, not the steps to it, since the answers for several keys may
    // come in different orders.
    Appearance expected;            // once every answer has come
};

// In the ill-typed row each value would change the Appearance if its type were overlooked, for
// example "2" as a text scale of 2, so the default shows that all six were dropped. In
// StandardKeysWin contrast 0 beats high-contrast true, and reduced-motion 0 beats animations that
// are off.
const StartCase kStartCases[] = {
    {"NoKeys", {}, kDefault},
    {"Contrast1IsHigh", {contrast("u", "1")}, kHigh},
    {"Contrast2IsNone", {contrast("u", "2")}, kDefault},
    {"ReducedMotion1IsReduced", {reducedMotion("u", "1")}, kReduced},
    {"Accent", {accent("(ddd)", "0.2 0.4 0.6")}, {.accent = Rgb{0.2, 0.4, 0.6}}},
    {"AccentOutOfRangeIsNone", {accent("(ddd)", "0.2 1.5 0.6")}, kDefault},
    {"AccentNaNIsNone", {accent("(ddd)", "nan 0.4 0.6")}, kDefault},
    {"GnomeHighContrast", {gnomeHighContrast("b", "true")}, kHigh},
    {"GnomeAnimationsOffIsReduced", {gnomeAnimations("b", "false")}, kReduced},
    {"LargeText", {textScale("d", "1.25")}, {.textScale = 1.25}},
    {"TextOutOfRangeIsOne", {textScale("d", "4")}, kDefault},
    {"IllTypedValuesAreIgnored",
     {contrast("s", "1"), reducedMotion("b", "true"), accent("(dd)", "0.2 0.4"),
      gnomeHighContrast("u", "1"), gnomeAnimations("s", "false"), textScale("u", "2")},
     kDefault},
    {"StandardKeysWin",
     {contrast("u", "0"), gnomeHighContrast("b", "true"), reducedMotion("u", "0"),
      gnomeAnimations("b", "false")},
     kDefault},
    // What a GNOME desktop's portal serves with high contrast and animations
    // off and Large Text: Debian 12's (old, GNOME's keys only) and Debian
    // 13's (contrast besides).
    {"GnomeDesktop",
     {{kAppearance, "color-scheme", "u", "0"}, gnomeHighContrast("b", "true"),
      gnomeAnimations("b", "false"), textScale("d", "1.25")},
     {ColorScheme::Light, true, true, std::nullopt, 1.25}},
    {"GnomeDesktopWithContrast",
     {{kAppearance, "color-scheme", "u", "0"}, contrast("u", "1"), gnomeHighContrast("b", "true"),
      gnomeAnimations("b", "false"), textScale("d", "1.25")},
     {ColorScheme::Light, true, true, std::nullopt, 1.25}},
    {"Everything",
     {{kAppearance, "color-scheme", "u", "0"}, contrast("u", "1"), reducedMotion("u", "1"),
      accent("(ddd)", "1 0.5 0"), textScale("d", "2")},
     {ColorScheme::Light, true, true, Rgb{1, 0.5, 0}, 2}},
};

// GoogleTest finds PrintTo by the argument's namespace, so it has to stay beside the type; without
// it a failure would show the struct as raw bytes.
void PrintTo(const StartCase& c, std::ostream* out)
{
    *out << c.name;
}

// How the portal answers: ReadOne, or only Read as an old portal does.
enum class Portal { New, Old };

void PrintTo(Portal portal, std::ostream* out)
{
    *out << (portal == Portal::Old ? "old portal" : "new portal");
}

// Each row runs once per kind of portal. The test body makes its own bus, portal and watcher
// instead of using the WatcherOnBus fixture.
class KeysFirstAnswer : public testing::TestWithParam<std::tuple<StartCase, Portal>> {};

TEST_P(KeysFirstAnswer, GiveTheAppearance)
{
    const auto& [c, kind] = GetParam();
    // The order of these locals matters: they are destroyed in reverse, so the watcher ends before
    // the recorder it calls, and both before the portal and the bus.
    PrivateBus bus;
    std::vector<std::string> options = {"--value", "1"};
    if (kind == Portal::Old)
        options.push_back("--no-readone");
    FakePortal asked(bus.address(), serving(c.settings, options));
    Recorder recorder;
    AppearanceWatcher watcher(only(bus.address()), recorder.callback());

    // The answers arrive while the test runs on, so the recorder may be read only after this.
    ASSERT_TRUE(settle(asked));
    EXPECT_EQ(recorder.last(), c.expected);
    EXPECT_TRUE(eachAChange(recorder.seen()));
    // Every key asked once, an old portal's twice.
    const std::vector<std::string> once = {"served ReadOne"};
    // A portal without ReadOne still logs the refused call as served, so the fallback shows as two
    // entries in this order.
    const std::vector<std::string> twice = {"served ReadOne", "served Read"};
    // Only keys the row lists are checked: NoKeys checks none, and color-scheme is covered where a
    // row names it.
    for (const auto& s : c.settings)
        EXPECT_EQ(callsFor(asked, s[0], s[1]), kind == Portal::Old ? twice : once) << s[1];
}

INSTANTIATE_TEST_SUITE_P(
    AppearanceWatcher, KeysFirstAnswer,
    testing::Combine(testing::ValuesIn(kStartCases), testing::Values(Portal::New, Portal::Old)),
    [](const testing::TestParamInfo<std::tuple<StartCase, Portal>>& p) {
        // Test names must be unique and may hold only letters, digits and underscores. The suffix
        // keeps the two runs of a row apart, as in Accent_ReadOne and Accent_Read.
        return std::string(std::get<0>(p.param).name) +
               (std::get<1>(p.param) == Portal::Old ? "_Read" : "_ReadOne");
    });

struct LiveStep {
    Setting put;
    // The whole Appearance after the step, including what earlier steps left behind.
    Appearance expected;
    // False where the value repeats the present state, has the wrong type, or is a GNOME key
    // overruled by its standard one.
    bool called;  // whether it gives a callback
};

struct LiveCase {
    const char* name;
    // One watcher takes all steps in turn, so each row builds on those before it; moving or
    // removing one can change what later rows must expect.
    std::vector<LiveStep> steps;
};

// Wrong type and wrong range differ. After accent "1 1 1" the string "blue" is ignored and the
// colour stays, without a callback; "-0 0 -inf" has the right type but leaves the range, so the
// colour is dropped, with a callback. In the GNOME case contrast 0 turns high contrast off while
// high-contrast is still true, and from then on changes to that GNOME key are silent.
const LiveCase kLiveCases[] = {
    {"StandardKeys",
     {
         {contrast("u", "1"), kHigh, true},
         {contrast("u", "1"), kHigh, false},
         {contrast("u", "0"), kDefault, true},
         {reducedMotion("u", "1"), kReduced, true},
         {reducedMotion("u", "2"), kDefault, true},
         {accent("(ddd)", "0.2 0.4 0.6"), {.accent = Rgb{0.2, 0.4, 0.6}}, true},
         {accent("(ddd)", "0.2 0.4 1.2"), kDefault, true},
         {accent("(ddd)", "1 1 1"), {.accent = Rgb{1, 1, 1}}, true},
         {accent("s", "blue"), {.accent = Rgb{1, 1, 1}}, false},
         {accent("(ddd)", "-0 0 -inf"), kDefault, true},
         {contrast("s", "1"), kDefault, false},
         {{kAppearance, "color-scheme", "u", "0"}, {.scheme = ColorScheme::Light}, true},
         {{kAppearance, "color-scheme", "u", "1"}, kDefault, true},
     }},
    {"TextScale",
     {
         {textScale("d", "1.25"), {.textScale = 1.25}, true},
         {textScale("d", "1.25"), {.textScale = 1.25}, false},
         {textScale("d", "5"), kDefault, true},
         {textScale("d", "0.5"), {.textScale = 0.5}, true},
         {textScale("d", "nan"), kDefault, true},
         {textScale("u", "2"), kDefault, false},
         {textScale("d", "3"), {.textScale = 3}, true},
         {textScale("d", "1"), kDefault, true},
     }},
    // GNOME's keys alone, then with the standard ones, which win.
    {"GnomeKeysAndPrecedence",
     {
         {gnomeHighContrast("b", "true"), kHigh, true},
         {gnomeHighContrast("b", "false"), kDefault, true},
         {gnomeAnimations("b", "false"), kReduced, true},
         {gnomeAnimations("b", "true"), kDefault, true},
         {gnomeHighContrast("u", "1"), kDefault, false},
         {gnomeHighContrast("b", "true"), kHigh, true},
         {contrast("u", "0"), kDefault, true},
         {gnomeHighContrast("b", "false"), kDefault, false},
         {gnomeHighContrast("b", "true"), kDefault, false},
         {contrast("u", "1"), kHigh, true},
         {gnomeHighContrast("b", "false"), kHigh, false},
         {gnomeAnimations("b", "false"), {.highContrast = true, .reducedMotion = true}, true},
         {reducedMotion("u", "0"), kHigh, true},
         {gnomeAnimations("b", "true"), kHigh, false},
         {reducedMotion("u", "1"), {.highContrast = true, .reducedMotion = true}, true},
     }},
};

void PrintTo(const LiveCase& c, std::ostream* out)
{
    *out << c.name;
}

// WithParamInterface adds only the parameter; TestWithParam would bring a second testing::Test
// base beside the one from WatcherOnBus.
class KeysLive : public WatcherOnBus, public testing::WithParamInterface<LiveCase> {};

TEST_P(KeysLive, FollowEveryChangeAndBack)
{
    start({"--value", "1"});
    ASSERT_EQ(recorder_.seen(), Appearances{});
    // Running total of expected callbacks. It can start at 0 because the line above has made sure
    // that the first answers gave none.
    std::size_t calls = 0;
    for (const LiveStep& step : GetParam().steps) {
        SCOPED_TRACE("put " + step.put[1] + " " + step.put[2] + " " + step.put[3]);
        // The recorder is read straight afterwards with no wait, so the checks rely on put()
        // returning only once the watcher has handled the signal.
        ASSERT_TRUE(portal_->put(step.put[0], step.put[1], step.put[2], step.put[3]))
            << portal_->errors();
        calls += step.called ? 1 : 0;
        // The count catches a superfluous callback that the last value alone would hide, such as
        // one repeating the same Appearance.
        EXPECT_EQ(recorder_.seen().size(), calls);
        EXPECT_EQ(recorder_.last(), step.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(AppearanceWatcher, KeysLive, testing::ValuesIn(kLiveCases),
                         [](const testing::TestParamInfo<LiveCase>& c) { return std::string(c.param.name); });

// Both keys of a preference served, one answered later than the other.
struct ArrivalCase {
    const char* name;
    std::vector<Setting> settings;
    // Only its namespace and key are used, to choose which answer is delayed; the value served
    // comes from `settings`.
    Setting late;  // its answer comes last
    // The complete run of callbacks, empty where neither answer changes the default.
    Appearances seen;
};

// The same pair of values appears with either key late. With contrast 0 late, high-contrast true
// first gives kHigh and then contrast takes it back: two callbacks. With high-contrast late,
// contrast 0 has already settled the matter and nothing is called.
const ArrivalCase kArrivalCases[] = {
    {"GnomeHighThenContrastNone", {contrast("u", "0"), gnomeHighContrast("b", "true")},
     contrast("u", "0"), {kHigh, kDefault}},
    {"ContrastNoneThenGnomeHigh", {contrast("u", "0"), gnomeHighContrast("b", "true")},
     gnomeHighContrast("b", "true"), {}},
    {"GnomeNoneThenContrastHigh", {contrast("u", "1"), gnomeHighContrast("b", "false")},
     contrast("u", "1"), {kHigh}},
    {"ContrastHighThenGnomeNone", {contrast("u", "1"), gnomeHighContrast("b", "false")},
     gnomeHighContrast("b", "false"), {kHigh}},
    {"AnimationsOffThenReducedMotionNone", {reducedMotion("u", "0"), gnomeAnimations("b", "false")},
     reducedMotion("u", "0"), {kReduced, kDefault}},
    {"ReducedMotionNoneThenAnimationsOff", {reducedMotion("u", "0"), gnomeAnimations("b", "false")},
     gnomeAnimations("b", "false"), {}},
};

void PrintTo(const ArrivalCase& c, std::ostream* out)
{
    *out << c.name;
}

class KeysArrival : public WatcherOnBus, public testing::WithParamInterface<ArrivalCase> {};

TEST_P(KeysArrival, TheStandardKeyWinsInEitherOrder)
{
    const ArrivalCase& c = GetParam();
    // Delaying one key alone fixes the order: the other answer is not held back and comes first.
    launch(serving(c.settings, {"--value", "1", "--delay-key", c.late[0], c.late[1], "300"}));
    // A delayed call is logged when it is served, not while it is held, so an entry here means
    // that the late answer is out.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !callsFor(*portal_, c.late[0], c.late[1]).empty(); }, 10s))
        << portal_->errors();
    ASSERT_TRUE(settle(*portal_));
    EXPECT_EQ(recorder_.seen(), c.seen);
}

INSTANTIATE_TEST_SUITE_P(AppearanceWatcher, KeysArrival, testing::ValuesIn(kArrivalCases),
                         [](const testing::TestParamInfo<ArrivalCase>& c) { return std::string(c.param.name); });

TEST_F(WatcherOnBus, SlowAnswerForOneKeyHoldsUpNoOther)
{
    // The delay is far longer than the wait below, so the colour scheme cannot slip in among the
    // answers.
    launch(serving({contrast("u", "1"), textScale("d", "1.5")},
                   {"--value", "0", "--delay-key", kAppearance, "color-scheme", "60000"}));
    // High contrast and the text size come while the colour scheme's answer
    // is still held back.
    const Appearance answered{.highContrast = true, .textScale = 1.5};
    // The scheme in `answered` is still the default dark although the portal holds 0, which is
    // Light; equality therefore also shows that the held answer was not applied.
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder_.last() == answered; }, 10s))
        << testing::PrintToString(recorder_.seen());
    EXPECT_EQ(callsFor(*portal_, kAppearance, "color-scheme"), std::vector<std::string>{});
    // The empty log alone could also mean that the question was never asked; this makes sure that
    // it is pending.
    ASSERT_TRUE(portal_->waitForHeld(1));
    // A signal for the held key is followed all the same.
    ASSERT_TRUE(portal_->set(0));
    EXPECT_EQ(recorder_.last(), (Appearance{ColorScheme::Light, true, false, std::nullopt, 1.5}));
    // The colour scheme's question is still unanswered, so destruction must not wait for it.
    EXPECT_TRUE(destroyedWithin(std::move(watcher_)));
}

struct StrangerCase {
    const char* name;
    Setting setting;
    Appearance expected;  // once the portal itself says it
};

// Every value differs from the default, so a signal wrongly accepted would show up as a callback.
const StrangerCase kStrangerCases[] = {
    {"Contrast", contrast("u", "1"), kHigh},
    {"ReducedMotion", reducedMotion("u", "1"), kReduced},
    {"Accent", accent("(ddd)", "0.1 0.2 0.3"), {.accent = Rgb{0.1, 0.2, 0.3}}},
    {"GnomeHighContrast", gnomeHighContrast("b", "true"), kHigh},
    {"GnomeAnimations", gnomeAnimations("b", "false"), kReduced},
    {"TextScale", textScale("d", "2"), {.textScale = 2}},
};

void PrintTo(const StrangerCase& c, std::ostream* out)
{
    *out << c.name;
}

class KeysFromAStranger : public WatcherOnBus, public testing::WithParamInterface<StrangerCase> {};

TEST_P(KeysFromAStranger, AreIgnoredAndThePortalsFollowed)
{
    const StrangerCase& c = GetParam();
    start({"--value", "1"});
    // The watcher's own bus name as the portal knows it, needed to address it directly.
    const std::string watcher = portal_->client();
    ASSERT_FALSE(watcher.empty());
    const auto& [nameSpace, key, sig, value] = std::tie(c.setting[0], c.setting[1], c.setting[2], c.setting[3]);

    bustest::BusClient stranger(bus_->address());
    // Broadcast, and sent straight to the watcher, which no match rule of
    // the bus filters; then two pings so that the watcher has handled both
    // and the owner lookup they caused.
    ASSERT_TRUE(stranger.sendSettingChanged("", nameSpace.c_str(), key.c_str(), {sig, value}));
    ASSERT_TRUE(stranger.sendSettingChanged(watcher, nameSpace.c_str(), key.c_str(), {sig, value}));
    ASSERT_TRUE(stranger.ping(watcher));
    ASSERT_TRUE(stranger.ping(watcher));
    EXPECT_EQ(recorder_.seen(), Appearances{});

    // The same value now comes from the portal and must count, which shows that it was the sender
    // and not the value that was turned away before.
    ASSERT_TRUE(portal_->put(nameSpace, key, sig, value));
    EXPECT_EQ(recorder_.seen(), Appearances{c.expected});
}

INSTANTIATE_TEST_SUITE_P(AppearanceWatcher, KeysFromAStranger, testing::ValuesIn(kStrangerCases),
                         [](const testing::TestParamInfo<StrangerCase>& c) { return std::string(c.param.name); });

// A portal that restarts with other values, or without some keys.
struct RestartCase {
    const char* name;
    std::vector<Setting> first;
    // Replaces `first` entirely: a key missing here is unknown to the second portal.
    std::vector<Setting> second;
    Appearance expected;
};

// In the second case the new portal has neither key, yet high contrast and reduced motion stay on:
// a key that is not found does not fall back to its default.
const RestartCase kRestartCases[] = {
    {"NewValuesAreApplied", {contrast("u", "0"), textScale("d", "1.25")},
     {contrast("u", "1"), textScale("d", "1.5"), accent("(ddd)", "0 0 1")},
     {.highContrast = true, .accent = Rgb{0, 0, 1}, .textScale = 1.5}},
    // A key the new portal does not know changes nothing.
    {"KeysItLacksStayAsTheyWere", {contrast("u", "1"), gnomeAnimations("b", "false")}, {},
     {.highContrast = true, .reducedMotion = true}},
};

void PrintTo(const RestartCase& c, std::ostream* out)
{
    *out << c.name;
}

class KeysAfterARestart : public WatcherOnBus, public testing::WithParamInterface<RestartCase> {};

TEST_P(KeysAfterARestart, AreAskedAgain)
{
    const RestartCase& c = GetParam();
    start(serving(c.first, {"--value", "1"}));
    // make_unique below runs before the old portal object is destroyed, so without this stop both
    // would be on the bus at once.
    ASSERT_TRUE(portal_->stop());
    portal_ = std::make_unique<FakePortal>(bus_->address(), serving(c.second, {"--value", "1"}));
    // The test sends no signal after the restart, so the new values can reach the watcher only by
    // its asking again.
    ASSERT_TRUE(settle(*portal_)) << "the new portal was never asked";
    EXPECT_EQ(recorder_.last(), c.expected);
    // The order of the new answers is not fixed, so the steps between are checked only for being
    // real changes.
    EXPECT_TRUE(eachAChange(recorder_.seen()));
}

INSTANTIATE_TEST_SUITE_P(AppearanceWatcher, KeysAfterARestart, testing::ValuesIn(kRestartCases),
                         [](const testing::TestParamInfo<RestartCase>& c) { return std::string(c.param.name); });

}  // namespace
