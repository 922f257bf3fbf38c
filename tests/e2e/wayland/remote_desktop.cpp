/*
 * Drives mutter's input from a test through blocking sd-bus calls on a connection of its own. The
 * constructor waits for the service, creates a session, ties a monitor recording to it when asked,
 * and only then starts it. The input methods go through call(), which turns a refusal into an
 * exception. Relative motion, buttons and keys need no recording, while absolute motion, touch
 * down and touch motion name the recorded stream. The destructor lets go of the screen cast, the
 * session and the connection, in that order.
 */
#include "remote_desktop.h"

#include "process.h"

#include <linux/input-event-codes.h>
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <stdexcept>

namespace e2e {
namespace {

constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
// Far enough to reach the output's top left corner from anywhere on it.
constexpr double kToCorner = -100000;

}  // namespace

RemoteDesktop::RemoteDesktop(const std::string& busAddress, std::chrono::milliseconds deadline,
                             bool recordMonitor)
{
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, busAddress.c_str()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0)
        throw std::runtime_error("cannot connect to the session bus " + busAddress);
    // Asks the bus itself every 20 ms whether the name has an owner. A failed call leaves owned at
    // 0 and counts as "not yet", so it is retried until the deadline.
    const bool served = testsupport::waitUntil(
        [&] {
            sd_bus_error error = SD_BUS_ERROR_NULL;
            sd_bus_message* reply = nullptr;
            const int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "NameHasOwner", &error,
                                             &reply, "s", kService);
            int owned = 0;
            if (r >= 0)
                sd_bus_message_read(reply, "b", &owned);
            sd_bus_message_unref(reply);
            sd_bus_error_free(&error);
            return owned != 0;
        },
        deadline, std::chrono::milliseconds(20));
    if (!served)
        throw std::runtime_error("mutter's remote desktop service did not come up");

    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus_, kService, "/org/gnome/Mutter/RemoteDesktop", kService,
                           "CreateSession", &error, &reply, "") < 0) {
        const std::string what = error.message ? error.message : "no answer";
        sd_bus_error_free(&error);
        throw std::runtime_error("CreateSession: " + what);
    }
    // The path points into the reply, so it is copied into session_ before the reply is released.
    const char* path = nullptr;
    sd_bus_message_read(reply, "o", &path);
    session_ = path ? path : "";
    sd_bus_message_unref(reply);
    // The recording goes between CreateSession and Start: its stream starts with this session, and
    // the match for its node signal must be in place by then.
    if (recordMonitor) {
        std::string id;
        sd_bus_error idError = SD_BUS_ERROR_NULL;
        char* value = nullptr;
        if (sd_bus_get_property_string(bus_, kService, session_.c_str(), kSessionInterface,
                                       "SessionId", &idError, &value) < 0) {
            sd_bus_error_free(&idError);
            throw std::runtime_error("the remote desktop session has no SessionId");
        }
        id = value;
        free(value);
        screenCast_ = std::make_unique<ScreenCastSession>(bus_, id, deadline);
        stream_ = screenCast_->recordMonitor();
    }
    call("Start", "");
    // The node comes in a signal of its own, so after Start returns streamNode() could still give
    // 0 without this wait.
    if (screenCast_)
        screenCast_->waitForNodes();
}

RemoteDesktop::~RemoteDesktop()
{
    // Reset by hand because it borrows bus_: left to member destruction, it would release its
    // matches after the connection is gone. Being tied to this session, it sends no Stop itself.
    screenCast_.reset();
    if (!session_.empty())
        sd_bus_call_method(bus_, kService, session_.c_str(), kSessionInterface, "Stop", nullptr,
                           nullptr, "");
    sd_bus_flush_close_unref(bus_);
}

// The arguments travel on as C varargs, which sd-bus reads by the signature alone, so their types
// must fit it: double for "d", a 32-bit integer for "u", int for "b".
template <class... Args>
void RemoteDesktop::call(const char* method, const char* signature, Args... args)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_call_method(bus_, kService, session_.c_str(), kSessionInterface, method, &error,
                           nullptr, signature, args...) < 0) {
        const std::string what = error.message ? error.message : "no answer";
        sd_bus_error_free(&error);
        throw std::runtime_error(std::string(method) + ": " + what);
    }
}

// For (30, 40), the first motion ends at the corner (0, 0) and the second adds 30 and 40.
void RemoteDesktop::movePointer(int x, int y)
{
    call("NotifyPointerMotionRelative", "dd", kToCorner, kToCorner);
    call("NotifyPointerMotionRelative", "dd", static_cast<double>(x), static_cast<double>(y));
}

void RemoteDesktop::leftButton(bool pressed)
{
    call("NotifyPointerButton", "ib", BTN_LEFT, static_cast<int>(pressed));
}

void RemoteDesktop::tapKey(uint32_t code, bool shift)
{
    if (shift)
        call("NotifyKeyboardKeycode", "ub", uint32_t{KEY_LEFTSHIFT}, 1);
    call("NotifyKeyboardKeycode", "ub", code, 1);
    call("NotifyKeyboardKeycode", "ub", code, 0);
    if (shift)
        call("NotifyKeyboardKeycode", "ub", uint32_t{KEY_LEFTSHIFT}, 0);
}

void RemoteDesktop::key(uint32_t code, bool pressed)
{
    call("NotifyKeyboardKeycode", "ub", code, static_cast<int>(pressed));
}

// With held {A, B} the order is A down, B down, code down and up, B up, A up; an empty held is a
// plain tap.
void RemoteDesktop::tapKeyWith(const std::vector<uint32_t>& held, uint32_t code)
{
    for (const uint32_t modifier : held)
        key(modifier, true);
    tapKey(code);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        key(*it, false);
}

const std::string& RemoteDesktop::stream() const
{
    if (stream_.empty())
        throw std::runtime_error("the remote desktop session records no monitor");
    return stream_;
}

// Without a recording screenCast_ is null; stream() throws before node() is entered.
uint32_t RemoteDesktop::streamNode() const
{
    return screenCast_->node(stream());
}

void RemoteDesktop::movePointerTo(double x, double y)
{
    call("NotifyPointerMotionAbsolute", "sdd", stream().c_str(), x, y);
}

void RemoteDesktop::touchDown(unsigned slot, double x, double y)
{
    call("NotifyTouchDown", "sudd", stream().c_str(), static_cast<uint32_t>(slot), x, y);
}

void RemoteDesktop::touchMotion(unsigned slot, double x, double y)
{
    call("NotifyTouchMotion", "sudd", stream().c_str(), static_cast<uint32_t>(slot), x, y);
}

void RemoteDesktop::touchUp(unsigned slot)
{
    call("NotifyTouchUp", "u", static_cast<uint32_t>(slot));
}

}  // namespace e2e
