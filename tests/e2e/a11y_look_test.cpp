// The window's accessible tree, names and states alike, is the same in
// every look the desktop asks for: high contrast, reduced motion, an accent
// colour and larger text change how it is drawn, never what it is to a
// screen reader.
#include "a11y_fixture.h"
#include "portal_support.h"

#include <regex>
#include <string>

using namespace std::chrono_literals;

namespace {

// Every object under `object` with its role, name and states, one a line,
// the clock's time made neutral (it ticks).
void describeInto(AtspiAccessible* object, int depth, std::string& out)
{
    if (!object)
        return;
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + roleOf(object) + " \"" +
           nameOf(object) + "\"";
    if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) {
        GArray* list = atspi_state_set_get_states(states);
        for (guint i = 0; list && i < list->len; ++i)
            out += " " + std::to_string(g_array_index(list, AtspiStateType, i));
        if (list)
            g_array_free(list, TRUE);
        g_object_unref(states);
    }
    out += "\n";
    const int children = atspi_accessible_get_child_count(object, nullptr);
    for (int i = 0; i < children; ++i) {
        const Accessible child = adopt(atspi_accessible_get_child_at_index(object, i, nullptr));
        describeInto(child.get(), depth + 1, out);
    }
}

std::string describe(AtspiAccessible* object)
{
    // Asked of the application anew, not read from libatspi's cache, which
    // only events would have changed.
    atspi_accessible_clear_cache(object);
    std::string out;
    describeInto(object, 0, out);
    return std::regex_replace(out, std::regex("Time: [0-9]{2}:[0-9]{2}:[0-9]{2}"), "Time: HH:MM:SS");
}

}  // namespace

TEST_F(A11yTest, EveryLookLeavesTheTreeAsItIs)
{
    auto o = onDesktop(true);
    ASSERT_TRUE(desktop_);
    testsupport::FakePortal portal(desktop_->sessionAddress(), {"--value", "1"});
    o.helpers.push_back(portal.pid());
    ASSERT_NO_FATAL_FAILURE(launch(o));
    ASSERT_NO_FATAL_FAILURE(startReader());
    const Accessible app = waitForApplication();
    ASSERT_TRUE(app);
    const std::string specified = describe(app.get());

    // Every preference at once, and the window drawn in it.
    const e2e::Image before = capture();
    ASSERT_TRUE(portal.put("org.freedesktop.appearance", "contrast", "u", "1"));
    ASSERT_TRUE(portal.put("org.freedesktop.appearance", "reduced-motion", "u", "1"));
    ASSERT_TRUE(portal.put("org.freedesktop.appearance", "accent-color", "(ddd)", "0.88 0.11 0.14"));
    ASSERT_TRUE(portal.put("org.gnome.desktop.interface", "text-scaling-factor", "d", "1.25"));
    // Refresh's left edge, its fill before, is high contrast's outline then.
    const int edgeX = layout::kInset, edgeY = layout::kToolbarTop + layout::kRowHeight / 2;
    const auto redrawn = waitForPixels(
        [&](const e2e::Image& image) { return image.at(edgeX, edgeY) != before.at(edgeX, edgeY); },
        kPixelDeadline);
    ASSERT_TRUE(imageCheck(redrawn.met, redrawn.last, "the window in the new look"));

    std::string now;
    EXPECT_TRUE(pumpUntil([&] {
        now = describe(app.get());
        return now == specified;
    }, 3000ms)) << "before:\n" << specified << "after:\n" << now;
    expectCleanEnd("", "");
}
