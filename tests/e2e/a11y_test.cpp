// Accessibility: the client's window as a screen reader finds it through
// libatspi on at-spi2-core's desktop: its tree, its clock, its buttons'
// action, the focus as Tab moves it, where its buttons are, and what it does
// when accessibility is off, switched on and off, or its bus goes away.
#include "a11y_fixture.h"
#include "pixel_wait.h"

#include <X11/keysym.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <stdexcept>

using namespace layout;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kDarkButton = 0x28292e;

bool holds(const std::vector<pid_t>& pids, pid_t pid)
{
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// The window as the tests know it: the title, then the tree.
std::string expectedTree(const std::string& title)
{
    return "application \"brimlark\"\n"
           "  frame \"" + title + "\"\n"
           "    filler \"\"\n"
           "      filler \"\"\n"
           "        push button \"Refresh\"\n"
           "        push button \"Update All\"\n"
           "        label \"Time: HH:MM:SS\"\n"
           "        push button \"About\"\n"
           "        push button \"Settings\"\n"
           "      separator \"\"\n"
           "      filler \"\"\n"
           "        filler \"\"\n"
           "          label \"AtlasLoot\"\n"
           "          push button \"Download\"\n"
           "        filler \"\"\n"
           "          label \"Bartender4\"\n"
           "          push button \"Download\"\n"
           "        filler \"\"\n"
           "          label \"Deadly Boss Mods\"\n"
           "          push button \"Download\"\n";
}

const std::regex kTimeText("Time: (0[1-9]|1[0-2]):[0-5][0-9]:[0-5][0-9]");

}  // namespace

TEST_F(A11yTest, DesktopListsTheClientWithTheWindowsTree)
{
    ASSERT_NO_FATAL_FAILURE(launch(onDesktop(true)));
    ASSERT_NO_FATAL_FAILURE(startReader());
    const Accessible app = waitForApplication();
    ASSERT_TRUE(app);
    EXPECT_EQ(nameOf(app.get()), "brimlark");
    gchar* toolkit = atspi_accessible_get_toolkit_name(app.get(), nullptr);
    EXPECT_STREQ(toolkit, "lark");
    g_free(toolkit);

    std::string tree = dumpTree(app.get());
    std::smatch time;
    ASSERT_TRUE(std::regex_search(tree, time, kTimeText)) << tree;
    const std::string firstTime = time.str();
    tree.replace(static_cast<std::size_t>(time.position()), static_cast<std::size_t>(time.length()),
                 "Time: HH:MM:SS");
    EXPECT_EQ(tree, expectedTree(x().title(window())));

    // The clock's text follows the clock, as its name does.
    const Accessible clock = findObject(app.get(), "label", firstTime);
    ASSERT_TRUE(clock);
    std::string now;
    EXPECT_TRUE(pumpUntil([&] {
        now = textOf(clock.get());
        return now != firstTime && nameOf(clock.get()) == now;
    }, 5000ms)) << "the clock's text stayed " << firstTime << "; its name is " << nameOf(clock.get());
    EXPECT_TRUE(std::regex_match(now, kTimeText)) << now;
    expectCleanEnd("", "");
}

TEST_F(A11yTest, ClickOnTheSecondRowsButtonDownloadsBartender4Once)
{
    ASSERT_NO_FATAL_FAILURE(launch(onDesktop(true)));
    ASSERT_NO_FATAL_FAILURE(startReader());
    const Accessible button = findInApplication("push button", "Download", 1);
    ASSERT_TRUE(button);
    AtspiAction* action = atspi_accessible_get_action_iface(button.get());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(atspi_action_get_n_actions(action, nullptr), 1);
    gchar* name = atspi_action_get_action_name(action, 0, nullptr);
    EXPECT_STREQ(name, "click");
    g_free(name);
    gchar* description = atspi_accessible_get_description(button.get(), nullptr);
    EXPECT_STREQ(description, "Bartender4") << "the row's label describes its button";
    g_free(description);

    const e2e::Rect at = extentsOf(button.get(), ATSPI_COORD_TYPE_WINDOW);
    const e2e::Image before = capture();
    EXPECT_TRUE(atspi_action_do_action(action, 0, nullptr));
    // The same tap effect as a tap: a band over the button, above its caption.
    const int row = at.y + 6;
    const auto effect = waitForPixels(
        [&](const e2e::Image& image) {
            for (int x = at.x; x < at.right(); ++x) {
                if (image.at(x, row) != before.at(x, row))
                    return true;
            }
            return false;
        },
        kPixelDeadline);
    EXPECT_TRUE(imageCheck(effect.met, effect.last, "the tap effect over the second row's Download"));
    EXPECT_EQ(outLines(1), "Downloading Bartender4...\n");

    // A real tap after it comes after it; an action that is not there does
    // nothing.
    GError* error = nullptr;
    EXPECT_FALSE(atspi_action_do_action(action, 1, &error));
    EXPECT_NE(error, nullptr);
    if (error)
        g_error_free(error);
    g_object_unref(action);
    tap(Target::Download3);
    EXPECT_EQ(outLines(2), "Downloading Bartender4...\nDownloading Deadly Boss Mods...\n");
    expectCleanEnd("Downloading Bartender4...\nDownloading Deadly Boss Mods...\n", "");
}

// A robot (or a faulty assistive technology) that clicks while an action
// blocks on a stalled reader of standard output: only a few clicks may wait,
// the rest are refused (DoAction answers false) and never run.
TEST_F(A11yTest, ClicksWhileAnActionBlocksAreBounded)
{
    e2e::AppOptions o = onDesktop(true);
    o.out = testsupport::Stream::StalledPipe;
    ASSERT_NO_FATAL_FAILURE(launch(o));
    ASSERT_NO_FATAL_FAILURE(startReader());
    const Accessible button = findInApplication("push button", "Download", 0);
    ASSERT_TRUE(button);
    AtspiAction* action = atspi_accessible_get_action_iface(button.get());
    ASSERT_NE(action, nullptr);
    constexpr int kClicks = 40;
    int taken = 0;
    for (int i = 0; i < kClicks; ++i) {
        GError* error = nullptr;
        if (atspi_action_do_action(action, 0, &error))
            ++taken;
        EXPECT_EQ(error, nullptr) << error->message;
        if (error)
            g_error_free(error);
    }
    g_object_unref(action);
    // The one that blocks and the eight that may wait behind it.
    EXPECT_GE(taken, 1);
    EXPECT_LE(taken, 9);
    app().resumeOut();
    std::string lines;
    for (int i = 0; i < taken; ++i)
        lines += "Downloading AtlasLoot...\n";
    EXPECT_EQ(outLines(static_cast<std::size_t>(taken)), lines);
    expectCleanEnd(lines, "");
}

TEST_F(A11yTest, TabMovesTheFocusEventToTheNextButton)
{
    ASSERT_NO_FATAL_FAILURE(launch(onDesktop(true)));
    ASSERT_NO_FATAL_FAILURE(startReader());
    ASSERT_TRUE(waitForApplication());
    listen({"object:state-changed:focused"});
    x().tapKey(XK_Tab);
    EXPECT_TRUE(waitForEvent("object:state-changed:focused push button \"Refresh\" 1"))
        << testing::PrintToString(events());
    x().tapKey(XK_Tab);
    EXPECT_TRUE(waitForEvent("object:state-changed:focused push button \"Update All\" 1"))
        << testing::PrintToString(events());
    x().tapKey(XK_Tab, true);
    EXPECT_TRUE(waitForEvent("object:state-changed:focused push button \"Update All\" 0"));
    // The content had the keyboard focus while no button had it.
    EXPECT_EQ(events(), (std::vector<std::string>{
                            "object:state-changed:focused filler \"\" 0",
                            "object:state-changed:focused push button \"Refresh\" 1",
                            "object:state-changed:focused push button \"Refresh\" 0",
                            "object:state-changed:focused push button \"Update All\" 1",
                            "object:state-changed:focused push button \"Update All\" 0",
                            "object:state-changed:focused push button \"Refresh\" 1",
                        }));
    expectCleanEnd("", "");
}

// Keys are told to screen readers as the keyboard's layout and AltGr make
// them: in a German layout AltGr+Q types "@"; with the second layout
// (Russian) in use, the same key types "й". The registry's listeners hear
// the keysym, the text and the key event's X state, with AltGr's Mod5 and
// the group.
TEST_F(A11yTest, KeysAreToldAsTheLayoutAndAltGrMakeThem)
{
    e2e::AppOptions o = onDesktop(true);
    o.beforeProgram = [](const std::string& display) {
        testsupport::SpawnOptions spawn;
        spawn.argv = {"/usr/bin/setxkbmap", "-display", display, "-layout", "de,ru"};
        testsupport::Process setxkbmap(spawn);
        const auto status = setxkbmap.waitExit(10s);
        if (!status || !status->exited || status->code != 0)
            throw std::runtime_error("setxkbmap failed (" + (status ? testsupport::toString(*status) : "hung") +
                                     "): " + setxkbmap.err());
        return std::vector<pid_t>{};
    };
    ASSERT_NO_FATAL_FAILURE(launch(o));
    ASSERT_NO_FATAL_FAILURE(startReader());
    ASSERT_TRUE(waitForApplication());
    ASSERT_NO_FATAL_FAILURE(listenToKeys());

    constexpr unsigned kMod5 = 1u << 7;  // AltGr (ISO_Level3_Shift)
    struct KeyCase {
        const char* what;
        unsigned group;
        bool altGr;
        unsigned keysym;
        std::string text;
    };
    const KeyCase cases[] = {
        {"AltGr+Q in the German layout", 0, true, XK_at, "@"},
        {"Q in the Russian layout", 1, false, XK_Cyrillic_shorti, "\xd0\xb9"},
        {"Q in the German layout again", 0, false, XK_q, "q"},
    };
    const unsigned q = x().keycode(XK_q);
    for (const KeyCase& c : cases) {
        const std::size_t before = keys().size();
        x().lockGroup(c.group);
        if (c.altGr)
            x().pressKey(XK_ISO_Level3_Shift);
        x().tapKey(XK_q);
        if (c.altGr)
            x().releaseKey(XK_ISO_Level3_Shift);
        std::optional<HeardKey> press;
        pumpUntil([&] {
            const auto all = keys();
            for (std::size_t i = before; i < all.size() && !press; ++i) {
                if (all[i].pressed && all[i].keycode == q)
                    press = all[i];
            }
            return press.has_value();
        });
        ASSERT_TRUE(press) << c.what << ": the press of Q was never heard";
        EXPECT_EQ(press->keysym, c.keysym) << c.what << ", heard as \"" << press->text << "\"";
        EXPECT_EQ(press->text, c.text) << c.what;
        EXPECT_EQ((press->modifiers & kMod5) != 0, c.altGr) << c.what << ": state " << press->modifiers;
        EXPECT_EQ((press->modifiers >> 13) & 3u, c.group) << c.what << ": state " << press->modifiers;
    }
    expectCleanEnd("", "");
}

// Keys typed while accessibility is off leave nothing behind once it is
// switched on (as a screen reader starting does): the Shift of the Shift+Tab
// typed before is not told with a later Tab, which moves the focus forward.
TEST_F(A11yTest, KeysTypedBeforeAccessibilityStartsLeaveNoStateBehind)
{
    ASSERT_NO_FATAL_FAILURE(launch(onDesktop(false)));
    // Shift+Tab three times from nothing: the first row's Download, which
    // Space taps once the window has taken them all.
    for (int i = 0; i < 3; ++i)
        x().tapKey(XK_Tab, true);
    x().tapKey(XK_space);
    ASSERT_EQ(outLines(1), "Downloading AtlasLoot...\n");

    ASSERT_TRUE(desktop_->setEnabled(true));
    ASSERT_NO_FATAL_FAILURE(startReader());
    ASSERT_TRUE(waitForApplication());
    ASSERT_NO_FATAL_FAILURE(listenToKeys());
    // The window starts to pass keys on a moment after it is on the
    // desktop: Tab until a press of it is heard.
    const unsigned tab = x().keycode(XK_Tab);
    std::optional<HeardKey> press;
    for (int tries = 0; tries < 20 && !press; ++tries) {
        x().tapKey(XK_Tab);
        pumpUntil([&] {
            for (const HeardKey& k : keys()) {
                if (k.pressed && k.keycode == tab && !press)
                    press = k;
            }
            return press.has_value();
        }, 500ms);
    }
    ASSERT_TRUE(press) << "no press of Tab was heard";
    constexpr unsigned kShiftMask = 1u << 0;
    EXPECT_EQ(press->keysym, static_cast<unsigned>(XK_Tab)) << "heard as \"" << press->text << "\"";
    EXPECT_EQ(press->modifiers & kShiftMask, 0u) << "state " << press->modifiers;
    expectCleanEnd("Downloading AtlasLoot...\n", "");
}

TEST_F(A11yTest, FrameIsActiveWhileTheWindowHasTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(launch(onDesktop(true)));
    ASSERT_NO_FATAL_FAILURE(startReader());
    const Accessible app = waitForApplication();
    ASSERT_TRUE(app);
    const std::string frame = "frame \"" + x().title(window()) + "\"";
    listen({"window:activate", "window:deactivate"});
    x().focus(x().root());
    EXPECT_TRUE(waitForEvent("window:deactivate " + frame + " 0")) << testing::PrintToString(events());
    x().focus(window());
    EXPECT_TRUE(waitForEvent("window:activate " + frame + " 0")) << testing::PrintToString(events());
    AtspiStateSet* states = atspi_accessible_get_state_set(descendant(app.get(), {0}).get());
    EXPECT_TRUE(atspi_state_set_contains(states, ATSPI_STATE_ACTIVE));
    g_object_unref(states);
    expectCleanEnd("", "");
}

class A11yExtentsTest : public A11yTest, public testing::WithParamInterface<int> {};

TEST_P(A11yExtentsTest, ButtonsExtentsCoverTheirDrawnPixels)
{
    const int scale = GetParam();
    e2e::AppOptions o = onDesktop(true);
    o.env["LARK_SCALE"] = std::to_string(scale);
    o.server.width = 2000;
    o.server.height = 1400;
    ASSERT_NO_FATAL_FAILURE(startWithWindow(o, "Brimlark "));
    ASSERT_NO_FATAL_FAILURE(startReader());
    const Accessible app = waitForApplication();
    ASSERT_TRUE(app);
    const auto place = x().geometry(window());
    ASSERT_TRUE(place);

    std::vector<std::pair<std::string, e2e::Rect>> buttons;
    for (const char* caption : {"Refresh", "Update All", "About", "Settings"}) {
        const Accessible button = findObject(app.get(), "push button", caption);
        ASSERT_TRUE(button) << caption;
        const e2e::Rect r = extentsOf(button.get(), ATSPI_COORD_TYPE_WINDOW);
        const e2e::Rect s = extentsOf(button.get(), ATSPI_COORD_TYPE_SCREEN);
        const auto where = [](const e2e::Rect& e) {
            return std::to_string(e.width) + "x" + std::to_string(e.height) + "+" +
                   std::to_string(e.x) + "+" + std::to_string(e.y);
        };
        EXPECT_EQ(std::make_pair(s.x, s.y), std::make_pair(r.x + place->x, r.y + place->y))
            << caption << ": window " << where(r) << ", screen " << where(s) << ", placed at "
            << place->x << "," << place->y;
        EXPECT_GT(r.width, 20 * scale) << caption << ": " << where(r);
        buttons.emplace_back(caption, r);
    }
    // Each button's fill reaches every edge of its extents and stops there:
    // the middle of each edge is filled, the pixel outside is not.
    std::string wrong;
    const auto shown = waitForPixels(
        [&](const e2e::Image& image) {
            wrong.clear();
            for (const auto& [caption, r] : buttons) {
                const int midX = r.x + r.width / 2, midY = r.y + r.height / 2;
                const std::pair<int, int> inside[] = {{r.x, midY}, {r.right() - 1, midY}, {midX, r.y}, {midX, r.bottom() - 1}};
                const std::pair<int, int> outside[] = {{r.x - 1, midY}, {r.right(), midY}, {midX, r.y - 1}, {midX, r.bottom()}};
                for (const auto& [px, py] : inside) {
                    if (image.at(px, py) != kDarkButton)
                        wrong += " " + caption + " not filled at (" + std::to_string(px) + "," + std::to_string(py) + ")";
                }
                for (const auto& [px, py] : outside) {
                    if (image.at(px, py) != kBackground)
                        wrong += " " + caption + " filled beyond at (" + std::to_string(px) + "," + std::to_string(py) + ")";
                }
            }
            return wrong.empty();
        },
        kPixelDeadline);
    EXPECT_TRUE(imageCheck(shown.met, shown.last, "toolbar buttons filling their extents")) << wrong;
}

INSTANTIATE_TEST_SUITE_P(Scales, A11yExtentsTest, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& scale) { return "Scale" + std::to_string(scale.param); });

TEST_F(A11yTest, OffNeverTouchesTheBusUntilSwitchedOnAndLeavesWhenOff)
{
    const e2e::AppOptions o = onDesktop(false);
    ASSERT_TRUE(desktop_);
    testsupport::ConnectionWatch watch(desktop_->address());
    ASSERT_NO_FATAL_FAILURE(launch(o));
    const pid_t pid = app().pid();

    // Several seconds with the clock ticking: nothing of the client's comes
    // to the accessibility bus, not even for a moment.
    const bool came = testsupport::waitUntil(
        [&] {
            const auto seen = watch.seen();
            return holds(seen, pid) || holds(seen, -1);
        },
        4000ms, 20ms);
    EXPECT_FALSE(came) << "connections seen from pids " << testing::PrintToString(watch.seen());

    // Switched on while it runs, it comes onto the desktop ...
    ASSERT_TRUE(desktop_->setEnabled(true));
    EXPECT_TRUE(testsupport::waitUntil([&] { return holds(desktop_->applicationPids(), pid); }, kA11yDeadline))
        << desktop_->errors();
    // ... and switched off, it leaves the bus.
    ASSERT_TRUE(desktop_->setEnabled(false));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !holds(desktop_->connectionPids(), pid); }, kA11yDeadline));
    EXPECT_FALSE(holds(desktop_->applicationPids(), pid));
    expectCleanEnd("", "");
}

TEST_F(A11yTest, BusGoingAwayLeavesTheWindowWorkingUntilItIsBack)
{
    ASSERT_NO_FATAL_FAILURE(launch(onDesktop(true)));
    const pid_t pid = app().pid();
    ASSERT_TRUE(testsupport::waitUntil([&] { return holds(desktop_->applicationPids(), pid); }, kA11yDeadline))
        << desktop_->errors();

    desktop_->killBus();
    // The window goes on: the clock is redrawn, taps are served.
    const auto ticked = e2e::waitForChange(x(), window(), capture(), found_.clock, kPixelDeadline);
    EXPECT_TRUE(imageCheck(ticked.met, ticked.last, "the clock changing after the bus went"));
    tap(Target::Download1);
    EXPECT_EQ(outLines(1), "Downloading AtlasLoot...\n");

    // A new bus, switched on: the client comes back to it.
    desktop_->restartAccessibility();
    ASSERT_TRUE(desktop_->setEnabled(true));
    EXPECT_TRUE(testsupport::waitUntil([&] { return holds(desktop_->applicationPids(), pid); }, kA11yDeadline))
        << desktop_->errors();
    tap(Target::Download2);
    EXPECT_EQ(outLines(2), "Downloading AtlasLoot...\nDownloading Bartender4...\n");
    // And again it goes away, for good this time, and the client still ends
    // in order.
    desktop_->stopAccessibility();
    expectCleanEnd("Downloading AtlasLoot...\nDownloading Bartender4...\n", "");
}

TEST_F(A11yTest, HungBusHoldsNothingUp)
{
    ASSERT_NO_FATAL_FAILURE(launch(onDesktop(true)));
    const pid_t pid = app().pid();
    ASSERT_TRUE(testsupport::waitUntil([&] { return holds(desktop_->applicationPids(), pid); }, kA11yDeadline))
        << desktop_->errors();

    desktop_->pauseBus(true);
    // Every focus move is an event for a bus that takes nothing; the window
    // goes on regardless: the focus moves, Space taps, the clock ticks.
    for (int i = 0; i < 60; ++i)
        x().tapKey(XK_Tab);
    x().tapKey(XK_space);  // 60 Tabs from nothing: Settings
    EXPECT_EQ(errLines(1), "Settings\n");
    const auto ticked = e2e::waitForChange(x(), window(), capture(), found_.clock, kPixelDeadline);
    EXPECT_TRUE(imageCheck(ticked.met, ticked.last, "the clock changing while the bus hangs"));

    // Nor does it hold up the end.
    expectCleanEnd("", "Settings\n");
}

TEST_F(A11yTest, BadCallsGetErrorsAndChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(launch(onDesktop(true)));
    ASSERT_NO_FATAL_FAILURE(startReader());
    const Accessible app = waitForApplication();
    ASSERT_TRUE(app);
    const Accessible frame = adopt(atspi_accessible_get_child_at_index(app.get(), 0, nullptr));
    ASSERT_TRUE(frame);
    const auto failed = [](GError*& error) {
        const bool set = error != nullptr;
        if (error)
            g_error_free(error);
        error = nullptr;
        return set;
    };
    GError* error = nullptr;

    const Accessible clock = descendant(frame.get(), {0, 0, 2});  // the toolbar's third
    AtspiText* text = clock ? atspi_accessible_get_text_iface(clock.get()) : nullptr;
    EXPECT_NE(text, nullptr) << "the clock has no Text";
    if (text) {
        AtspiTextRange* range = atspi_text_get_string_at_offset(text, 99, ATSPI_TEXT_GRANULARITY_WORD, &error);
        EXPECT_TRUE(failed(error)) << "an offset past the text";
        if (range)
            g_boxed_free(ATSPI_TYPE_TEXT_RANGE, range);
        g_object_unref(text);
    }

    const Accessible button = findObject(app.get(), "push button", "Settings");
    ASSERT_TRUE(button);
    AtspiAction* action = atspi_accessible_get_action_iface(button.get());
    EXPECT_FALSE(atspi_action_do_action(action, -1, &error));
    EXPECT_TRUE(failed(error)) << "action -1";
    EXPECT_FALSE(atspi_action_do_action(action, 7, &error));
    EXPECT_TRUE(failed(error)) << "action 7";
    g_object_unref(action);
    AtspiComponent* component = atspi_accessible_get_component_iface(button.get());
    // A coordinate type AT-SPI does not have, as a careless client sends it
    // (3 still fits the enum's range, so the cast itself is defined).
    AtspiRect* r = atspi_component_get_extents(component, static_cast<AtspiCoordType>(3), &error);
    EXPECT_TRUE(failed(error)) << "coordinate type 3";
    if (r)
        g_boxed_free(ATSPI_TYPE_RECT, r);
    g_object_unref(component);

    // Nothing was tapped, and the window is as it was.
    tap(Target::About);
    EXPECT_EQ(errLines(1), "About\n");
    expectCleanEnd("", "About\n");
}
