/*
 * Sets up a private accessibility desktop for a test and reads it through libatspi inside the
 * test's own process. A test launches the client with the options from onDesktop(), then calls
 * startReader() before it looks for objects or listens. As the main loop runs, onEvent() and
 * onKey() append to events_ and keys_, and the waits pump that loop until what they look for is
 * there.
 */
#include "a11y_fixture.h"

#include <algorithm>

e2e::AppOptions A11yTest::onDesktop(bool on, const e2e::AppOptions& base)
{
    e2e::AppOptions o = base;
    try {
        desktop_ = std::make_unique<testsupport::A11yDesktop>();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "cannot start the accessibility desktop: " << e.what();
        // The failure is not fatal and the options lack the private bus, so the caller has to
        // check before it launches.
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
    if (atspiStarted())
        GTEST_SKIP() << "libatspi has read another accessibility bus in this process; run this test on its own";
}

void A11yTest::TearDown()
{
    // The listeners are released while libatspi still runs, before atspi_exit().
    if (listener_) {
        for (const auto& type : listening_)
            atspi_event_listener_deregister(listener_, type.c_str(), nullptr);
        g_object_unref(listener_);
        listener_ = nullptr;
    }
    if (keyListener_) {
        g_object_unref(keyListener_);
        keyListener_ = nullptr;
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
    ASSERT_TRUE(startAtspi(desktop_->address())) << "libatspi was started already";
    // A failed ASSERT above returns early and leaves this false, so TearDown() skips atspi_exit().
    reading_ = true;
}

bool A11yTest::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    return pumpAtspiUntil(done, deadline);
}

Accessible A11yTest::waitForApplication()
{
    Accessible app;
    // The predicate stores what it finds, so the object that ends the wait is the one returned.
    pumpUntil([&] { return static_cast<bool>(app = applicationOf(this->app().pid())); });
    EXPECT_TRUE(app) << "the desktop never listed the client; its stderr: " << this->app().err()
                     << "; the desktop's: " << desktop_->errors();
    return app;
}

Accessible A11yTest::findInApplication(const std::string& role, const std::string& name, int nth)
{
    const Accessible app = waitForApplication();
    // Searched once, with no further wait: the object must be there as soon as the application is.
    Accessible found = app ? findObject(app.get(), role, name, nth) : nullptr;
    EXPECT_TRUE(found) << "no " << role << " \"" << name << "\" (" << nth << ") in "
                       << (app ? dumpTree(app.get()) : "no application");
    return found;
}

void A11yTest::listen(const std::vector<std::string>& types)
{
    // Later calls add their types to the same listener.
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
    // Looks through all lines collected so far, so one that came before this call ends the wait at
    // once.
    return pumpUntil([&] { return std::find(events_.begin(), events_.end(), line) != events_.end(); });
}

void A11yTest::onEvent(AtspiEvent* event, void* self)
{
    auto* test = static_cast<A11yTest*>(self);
    test->events_.push_back(std::string(event->type) + " " + roleOf(event->source) + " \"" + nameOf(event->source) +
                            "\" " + std::to_string(event->detail1));
    // The callback frees the event, so the line above keeps copies of its strings.
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void A11yTest::listenToKeys()
{
    ASSERT_TRUE(reading_) << "start the reader first";
    if (!keyListener_)
        keyListener_ = atspi_device_listener_new(onKey, this, nullptr);
    // Each registration hears one exact combination of the eight modifiers: 0 is none held, Shift
    // with Mod5 is 1 + 128 = 129.
    for (AtspiKeyMaskType mask = 0; mask < 256; ++mask) {
        // The registry's answer says only whether a global listener's grab
        // worked; a call that fails sets the error.
        GError* error = nullptr;
        atspi_register_keystroke_listener(keyListener_, nullptr, mask,
                                          (1 << ATSPI_KEY_PRESSED_EVENT) | (1 << ATSPI_KEY_RELEASED_EVENT),
                                          ATSPI_KEYLISTENER_SYNCHRONOUS, &error);
        ASSERT_EQ(error, nullptr) << "mask " << mask << ": " << error->message;
    }
}

gboolean A11yTest::onKey(AtspiDeviceEvent* key, void* self)
{
    auto* test = static_cast<A11yTest*>(self);
    test->keys_.push_back(
        {key->type == ATSPI_KEY_PRESSED_EVENT, key->hw_code, key->id, key->event_string ? key->event_string : "",
         key->modifiers});
    g_boxed_free(ATSPI_TYPE_DEVICE_EVENT, key);
    // FALSE leaves the key unconsumed: the listener is synchronous, and TRUE would keep the key
    // from the client.
    return FALSE;
}
