// The fixture of the accessibility end-to-end tests: the client on a private
// session bus with at-spi2-core's accessibility stack, read and driven
// through libatspi the way a screen reader does.
#pragma once

#include "a11y_desktop.h"
#include "atspi_reader.h"
#include "brimlark_fixture.h"

#include <atspi/atspi.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// A key as the registry's keystroke listeners hear it.
struct HeardKey {
    bool pressed = false;
    unsigned keycode = 0;
    unsigned keysym = 0;
    std::string text;
    unsigned modifiers = 0;  // the X state: modifiers, and the group in bits 13-14
};

class A11yTest : public BrimlarkTest {
protected:
    static constexpr auto kA11yDeadline = std::chrono::milliseconds(15000);

    // Starts the accessibility stack with accessibility switched on or off
    // (org.a11y.Status IsEnabled), and returns the client's options for its
    // session bus. Wrap in ASSERT_NO_FATAL_FAILURE.
    e2e::AppOptions onDesktop(bool on, const e2e::AppOptions& base = options());

    // Skips the test when libatspi has read another bus in this process: it
    // cannot read a second one (ctest runs each test in a process of its own).
    void SetUp() override;
    // Stops libatspi and the accessibility stack, then the client.
    void TearDown() override;

    // Starts libatspi as a reader of the desktop's bus; once per test.
    void startReader();
    // Runs libatspi's main loop until `done` holds or `deadline` has passed;
    // returns `done`'s last value.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = kA11yDeadline);
    // The client's application on the desktop's tree; fails the test
    // (non-fatally) and returns nothing when it does not come.
    Accessible waitForApplication();
    // The `nth` (from 0) object with `role` and `name` in the client's
    // application, once that is on the desktop; fails the test
    // (non-fatally) and returns nothing when there is none.
    Accessible findInApplication(const std::string& role, const std::string& name, int nth = 0);

    // Collects the events of `types` ("object:state-changed:focused", ...)
    // as "<type> <source's role> \"<source's name>\" <detail1>" lines.
    void listen(const std::vector<std::string>& types);
    std::vector<std::string> events() const { return events_; }
    // Hears every key the registry's device event controller is told, with
    // any modifiers held: a synchronous keystroke listener for each of X's
    // 256 modifier masks, as Orca registers them.
    void listenToKeys();
    std::vector<HeardKey> keys() const { return keys_; }
    // Runs libatspi's main loop until the event `line` (as events() lists
    // them) has come; false at the deadline.
    bool waitForEvent(const std::string& line);

    std::unique_ptr<testsupport::A11yDesktop> desktop_;

private:
    static void onEvent(AtspiEvent* event, void* self);
    static gboolean onKey(AtspiDeviceEvent* key, void* self);

    bool reading_ = false;
    AtspiEventListener* listener_ = nullptr;
    std::vector<std::string> listening_;
    std::vector<std::string> events_;
    AtspiDeviceListener* keyListener_ = nullptr;
    std::vector<HeardKey> keys_;
};
