#include "a11y_fixture.h"

#include <algorithm>
#include <cstdlib>

using namespace std::chrono_literals;

namespace {

// Whether libatspi was started in this process.
bool atspiStarted = false;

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

e2e::AppOptions A11yTest::onDesktop(bool on, const e2e::AppOptions& base)
{
    e2e::AppOptions o = base;
    try {
        desktop_ = std::make_unique<testsupport::A11yDesktop>();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "cannot start the accessibility desktop: " << e.what();
        return o;
    }
    if (on) {
        EXPECT_TRUE(desktop_->setEnabled(true)) << desktop_->errors();
    }
    o.env["DBUS_SESSION_BUS_ADDRESS"] = desktop_->sessionAddress();
    for (const pid_t pid : desktop_->pids())
        o.helpers.push_back(pid);
    return o;
}

void A11yTest::SetUp()
{
    BrimlarkTest::SetUp();
    if (atspiStarted)
        GTEST_SKIP() << "libatspi has read another accessibility bus in this process; run this test on its own";
}

void A11yTest::TearDown()
{
    if (listener_) {
        for (const auto& type : listening_)
            atspi_event_listener_deregister(listener_, type.c_str(), nullptr);
        g_object_unref(listener_);
        listener_ = nullptr;
    }
    if (reading_)
        atspi_exit();
    reading_ = false;
    // The stack goes before the client, which must take that in its stride.
    if (desktop_)
        desktop_->stopAccessibility();
    BrimlarkTest::TearDown();
}

void A11yTest::startReader()
{
    ASSERT_TRUE(desktop_) << "no desktop to read";
    ASSERT_FALSE(reading_) << "libatspi reads one desktop a test";
    // libatspi finds the accessibility bus here before anywhere else.
    setenv("AT_SPI_BUS_ADDRESS", desktop_->address().c_str(), 1);
    atspi_set_timeout(5000, 10000);
    ASSERT_EQ(atspi_init(), 0) << "libatspi was started already";
    atspiStarted = true;
    reading_ = true;
}

bool A11yTest::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    return testsupport::waitUntil(
        [&] {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            return done();
        },
        deadline);
}

Accessible A11yTest::waitForApplication()
{
    Accessible app;
    const guint pid = static_cast<guint>(this->app().pid());
    pumpUntil([&] {
        const Accessible desktop = adopt(atspi_get_desktop(0));
        const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
        for (gint i = 0; i < count; ++i) {
            Accessible candidate = adopt(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
            if (candidate && atspi_accessible_get_process_id(candidate.get(), nullptr) == pid) {
                app = candidate;
                return true;
            }
        }
        return false;
    });
    EXPECT_TRUE(app) << "the desktop never listed the client; its stderr: " << this->app().err()
                     << "; the desktop's: " << desktop_->errors();
    return app;
}

Accessible A11yTest::findInApplication(const std::string& role, const std::string& name, int nth)
{
    const Accessible app = waitForApplication();
    Accessible found = app ? findObject(app.get(), role, name, nth) : nullptr;
    EXPECT_TRUE(found) << "no " << role << " \"" << name << "\" (" << nth << ") in "
                       << (app ? dumpTree(app.get()) : "no application");
    return found;
}

void A11yTest::listen(const std::vector<std::string>& types)
{
    if (!listener_)
        listener_ = atspi_event_listener_new(onEvent, this, nullptr);
    for (const auto& type : types) {
        GError* error = nullptr;
        EXPECT_TRUE(atspi_event_listener_register(listener_, type.c_str(), &error))
            << type << ": " << (error ? error->message : "");
        listening_.push_back(type);
        if (error)
            g_error_free(error);
    }
}

bool A11yTest::waitForEvent(const std::string& line)
{
    return pumpUntil([&] { return std::find(events_.begin(), events_.end(), line) != events_.end(); });
}

void A11yTest::onEvent(AtspiEvent* event, void* self)
{
    auto* test = static_cast<A11yTest*>(self);
    test->events_.push_back(std::string(event->type) + " " + roleOf(event->source) + " \"" + nameOf(event->source) +
                            "\" " + std::to_string(event->detail1));
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}
