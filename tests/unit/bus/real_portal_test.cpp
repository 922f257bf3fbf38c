// The watcher against the desktop's own portal (xdg-desktop-portal with its
// GTK backend, reading dconf) as a GNOME user's settings drive it through
// gsettings: high contrast, animations off and Large Text at start and
// live. And the stand-in portal's answers held against the real one's, so
// that the other tests' portal answers as the desktop's does. Skipped where
// the portal's packages are not installed.
#include "bus_client.h"
#include "real_portal.h"
#include "watcher_fixture.h"

namespace {

using namespace watchertest;
using testsupport::FakePortal;
using testsupport::PrivateBus;
using testsupport::RealPortal;

constexpr auto kDeadline = 10s;

class RealPortalTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string missing = RealPortal::missing(); !missing.empty())
            GTEST_SKIP() << missing;
        portal_ = std::make_unique<RealPortal>(bus_.address());
    }

    // Starts the watcher on the portal's bus.
    void watch()
    {
        watcher_ = std::make_unique<AppearanceWatcher>(only(bus_.address()), recorder_.callback());
    }

    // Waits until the watcher's last callback told `expected`.
    testing::AssertionResult shows(const Appearance& expected)
    {
        if (testsupport::waitUntil([&] { return recorder_.last() == expected; }, kDeadline))
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "the watcher told " << testing::PrintToString(recorder_.seen()) << ", not "
               << testing::PrintToString(expected) << "; the portal's stderr: " << portal_->errors();
    }

    PrivateBus bus_;
    std::unique_ptr<RealPortal> portal_;
    Recorder recorder_;
    std::unique_ptr<AppearanceWatcher> watcher_;
};

// A GNOME desktop's colour scheme by default ("default", no preference): the
// portal serves 0 for it, which is light.
constexpr Appearance kGnomeDefault{.scheme = ColorScheme::Light};

TEST_F(RealPortalTest, GnomeSettingsAtStart)
{
    ASSERT_TRUE(portal_->set(kGnomeA11y, "high-contrast", "true"));
    ASSERT_TRUE(portal_->set(kGnomeInterface, "enable-animations", "false"));
    ASSERT_TRUE(portal_->set(kGnomeInterface, "text-scaling-factor", "1.25"));
    watch();
    EXPECT_TRUE(shows({ColorScheme::Light, true, true, std::nullopt, 1.25}));
}

TEST_F(RealPortalTest, GnomeSettingsLiveAndBack)
{
    watch();
    ASSERT_TRUE(shows(kGnomeDefault));
    const struct {
        const char* schema;
        const char* key;
        const char* value;  // nullptr: reset to the default
        Appearance expected;
    } steps[] = {
        {kGnomeA11y, "high-contrast", "true", {ColorScheme::Light, true}},
        // As it is already: the portal says nothing, and set() waits for nothing.
        {kGnomeA11y, "high-contrast", "true", {ColorScheme::Light, true}},
        {kGnomeInterface, "enable-animations", "false", {ColorScheme::Light, true, true}},
        {kGnomeInterface, "text-scaling-factor", "1.25", {ColorScheme::Light, true, true, std::nullopt, 1.25}},
        {kGnomeInterface, "color-scheme", "'prefer-dark'", {ColorScheme::Dark, true, true, std::nullopt, 1.25}},
        {kGnomeA11y, "high-contrast", nullptr, {ColorScheme::Dark, false, true, std::nullopt, 1.25}},
        {kGnomeInterface, "enable-animations", nullptr, {ColorScheme::Dark, false, false, std::nullopt, 1.25}},
        {kGnomeInterface, "text-scaling-factor", nullptr, {ColorScheme::Dark}},
        {kGnomeInterface, "color-scheme", nullptr, kGnomeDefault},
    };
    std::size_t changes = 1;  // the first answer's
    Appearance before = kGnomeDefault;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.key) + " " + (step.value ? step.value : "reset"));
        ASSERT_TRUE(step.value ? portal_->set(step.schema, step.key, step.value)
                               : portal_->reset(step.schema, step.key));
        EXPECT_TRUE(shows(step.expected));
        changes += step.expected == before ? 0 : 1;
        before = step.expected;
    }
    // One callback for each change, none for the signals that change
    // nothing (Debian 13's portal sends contrast besides high-contrast).
    EXPECT_EQ(recorder_.seen().size(), changes) << testing::PrintToString(recorder_.seen());
}

// The signature and value text of a described argument ("b true" in
// "v(v(b true))"), for fake_portal's --setting.
std::pair<std::string, std::string> innerValue(const std::string& described)
{
    std::string inner = described;
    while (inner.starts_with("v(") && inner.ends_with(")"))
        inner = inner.substr(2, inner.size() - 3);
    const auto space = inner.find(' ');
    return {inner.substr(0, space), inner.substr(space + 1)};
}

TEST_F(RealPortalTest, TheStandInAnswersAsItDoes)
{
    ASSERT_TRUE(portal_->set(kGnomeA11y, "high-contrast", "true"));
    ASSERT_TRUE(portal_->set(kGnomeInterface, "text-scaling-factor", "1.25"));
    bustest::BusClient client(bus_.address());
    const std::string readOne = client.askPortal("ReadOne");
    // Debian 12's portal has no ReadOne; later ones do.
    const bool hasReadOne = readOne != "error org.freedesktop.DBus.Error.UnknownMethod";

    // The stand-in serves what the real one says, in the shape it is told.
    std::vector<std::string> options;
    if (!hasReadOne)
        options.push_back("--no-readone");
    const std::pair<const char*, const char*> keys[] = {
        {kAppearance, "color-scheme"},          {kAppearance, "contrast"},
        {kAppearance, "reduced-motion"},        {kAppearance, "accent-color"},
        {kGnomeA11y, "high-contrast"},          {kGnomeInterface, "enable-animations"},
        {kGnomeInterface, "text-scaling-factor"}, {kAppearance, "no-such-key"},
    };
    std::vector<std::string> real;
    for (const auto& [nameSpace, key] : keys) {
        const std::string answer = client.askPortal("Read", nameSpace, key);
        real.push_back(answer);
        if (!answer.starts_with("error ")) {
            const auto [sig, value] = innerValue(answer);
            const auto more = FakePortal::setting(nameSpace, key, sig, value);
            options.insert(options.end(), more.begin(), more.end());
        }
        real.push_back(client.askPortal("ReadOne", nameSpace, key));
    }
    if (real[0].starts_with("error "))
        options.push_back("--missing");  // the stand-in's colour scheme is there by default
    PrivateBus otherBus;
    FakePortal standIn(otherBus.address(), options);
    bustest::BusClient otherClient(otherBus.address());
    std::size_t i = 0;
    for (const auto& [nameSpace, key] : keys) {
        SCOPED_TRACE(std::string(nameSpace) + " " + key);
        EXPECT_EQ(otherClient.askPortal("Read", nameSpace, key), real[i++]);
        EXPECT_EQ(otherClient.askPortal("ReadOne", nameSpace, key), real[i++]);
    }
    // The GNOME keys that the real one serves: at least those the watcher
    // falls back on, double-wrapped by Read.
    EXPECT_EQ(real[8], "v(v(b true))");
    EXPECT_EQ(real[10], "v(v(b true))");
    EXPECT_EQ(real[12], "v(v(d 1.25))");
}

}  // namespace
