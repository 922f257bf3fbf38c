#include "atspi_reader.h"

#include "process.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Whether libatspi was started in this process.
bool started = false;

// A string libatspi returned, freed; "" for none.
std::string take(gchar* text)
{
    std::string s = text ? text : "";
    g_free(text);
    return s;
}

void dumpInto(AtspiAccessible* object, int depth, std::string& out)
{
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + roleOf(object) + " \"" + nameOf(object) + "\"\n";
    const gint count = atspi_accessible_get_child_count(object, nullptr);
    for (gint i = 0; i < count; ++i) {
        const Accessible child = adopt(atspi_accessible_get_child_at_index(object, i, nullptr));
        if (child)
            dumpInto(child.get(), depth + 1, out);
    }
}

bool findInto(AtspiAccessible* object, const std::string& role, const std::string& name, int& nth, Accessible& found)
{
    const gint count = atspi_accessible_get_child_count(object, nullptr);
    for (gint i = 0; i < count && !found; ++i) {
        Accessible child = adopt(atspi_accessible_get_child_at_index(object, i, nullptr));
        if (!child)
            continue;
        if (roleOf(child.get()) == role && nameOf(child.get()) == name && nth-- == 0)
            found = child;
        else
            findInto(child.get(), role, name, nth, found);
    }
    return static_cast<bool>(found);
}

}  // namespace

// LeakSanitizer's built-in suppressions for this program: libatspi 2.46
// loses a copy of an application's name when the answer to its Cache.GetItems
// comes while it is waiting for another answer. The leak is the reader's,
// not the client's. The suppression needs whole stacks, through libatspi,
// which has no frame pointers.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libatspi.so\n";
}
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

Accessible adopt(AtspiAccessible* object)
{
    return Accessible(object, [](AtspiAccessible* o) {
        if (o)
            g_object_unref(o);
    });
}

std::string nameOf(AtspiAccessible* object)
{
    return take(atspi_accessible_get_name(object, nullptr));
}

std::string roleOf(AtspiAccessible* object)
{
    // By the role's number, which is what the window sends: libatspi's own
    // names for it differ between releases (2.56 says "button" where 2.46
    // says "push button").
    switch (atspi_accessible_get_role(object, nullptr)) {
    case ATSPI_ROLE_APPLICATION: return "application";
    case ATSPI_ROLE_FRAME: return "frame";
    case ATSPI_ROLE_FILLER: return "filler";
    case ATSPI_ROLE_LABEL: return "label";
    case ATSPI_ROLE_PUSH_BUTTON: return "push button";
    case ATSPI_ROLE_SEPARATOR: return "separator";
    default: return take(atspi_accessible_get_role_name(object, nullptr));
    }
}

std::string textOf(AtspiAccessible* object)
{
    AtspiText* text = atspi_accessible_get_text_iface(object);
    if (!text)
        return "";
    std::string s = take(atspi_text_get_text(text, 0, -1, nullptr));
    g_object_unref(text);
    return s;
}

std::string dumpTree(AtspiAccessible* object)
{
    std::string out;
    dumpInto(object, 0, out);
    return out;
}

Accessible descendant(AtspiAccessible* root, std::initializer_list<int> indices)
{
    Accessible at = adopt(root ? static_cast<AtspiAccessible*>(g_object_ref(root)) : nullptr);
    for (const int i : indices) {
        if (!at)
            break;
        at = adopt(atspi_accessible_get_child_at_index(at.get(), i, nullptr));
    }
    return at;
}

Accessible findObject(AtspiAccessible* root, const std::string& role, const std::string& name, int nth)
{
    Accessible found;
    findInto(root, role, name, nth, found);
    return found;
}

namespace {

// Takes over a rect libatspi returned from `call`, with its error: empty
// (and a non-fatal failure) when the call failed.
e2e::Rect takeRect(AtspiRect* r, GError* error, const char* call)
{
    if (error) {
        ADD_FAILURE() << call << " failed: " << error->message;
        g_error_free(error);
    }
    if (!r)
        return {};
    const e2e::Rect out{r->x, r->y, r->width, r->height};
    g_boxed_free(ATSPI_TYPE_RECT, r);
    return out;
}

}  // namespace

e2e::Rect extentsOf(AtspiAccessible* object, AtspiCoordType type)
{
    AtspiComponent* component = atspi_accessible_get_component_iface(object);
    if (!component)
        return {};
    GError* error = nullptr;
    AtspiRect* r = atspi_component_get_extents(component, type, &error);
    g_object_unref(component);
    return takeRect(r, error, "GetExtents");
}

e2e::Rect rangeExtentsOf(AtspiAccessible* object, int start, int end, AtspiCoordType type)
{
    AtspiText* text = atspi_accessible_get_text_iface(object);
    if (!text)
        return {};
    GError* error = nullptr;
    AtspiRect* r = atspi_text_get_range_extents(text, start, end, type, &error);
    g_object_unref(text);
    return takeRect(r, error, "GetRangeExtents");
}

bool atspiStarted()
{
    return started;
}

bool startAtspi(const std::string& address)
{
    if (started)
        return false;
    // libatspi finds the accessibility bus here before anywhere else.
    setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
    atspi_set_timeout(5000, 10000);
    if (atspi_init() != 0)
        return false;
    started = true;
    return true;
}

bool pumpAtspiUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    return testsupport::waitUntil(
        [&] {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            return done();
        },
        deadline);
}

Accessible applicationOf(pid_t pid)
{
    const Accessible desktop = adopt(atspi_get_desktop(0));
    const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
        Accessible candidate = adopt(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (candidate && atspi_accessible_get_process_id(candidate.get(), nullptr) == static_cast<guint>(pid))
            return candidate;
    }
    return nullptr;
}
