// Threads: the constructor starts one thread, which alone processes the
// connection and answers every call (serve()); the test's thread only reads
// what was called and heard, and asks for held answers to go out, all under
// lock_, a leaf lock. The destructor stops the thread through wakeFd_ and
// joins it before the connection is closed.
#include "fake_desktop.h"

#include "portal_support.h"
#include "platform/bus_connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace a11ytest {

// All set-up runs on the caller's thread, and the serving thread starts last, because an sd_bus
// connection must not be used by two threads at once. The names are requested after the objects
// and matches are in place, so whoever finds a name finds its handlers too.
FakeDesktop::FakeDesktop(const std::string& address, Options options)
    : options_(std::move(options)), address_(address)
{
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0)
        throw std::runtime_error("FakeDesktop: cannot connect to " + address);
    for (const char* path : {"/org/a11y/bus", "/org/a11y/atspi/accessible/root",
                             "/org/a11y/atspi/registry/deviceeventcontroller"}) {
        if (sd_bus_add_object(bus_, nullptr, path, onCall, this) < 0)
            throw std::runtime_error("FakeDesktop: cannot serve " + std::string(path));
    }
    for (const char* rule : {"type='signal',interface='org.a11y.atspi.Event.Window'",
                             "type='signal',interface='org.a11y.atspi.Event.Focus'",
                             "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged'"}) {
        if (sd_bus_add_match(bus_, nullptr, rule, onEvent, this) < 0)
            throw std::runtime_error("FakeDesktop: cannot listen");
    }
    // Without the launcher option the first request is skipped, yet the registry's name is still
    // taken.
    if ((options_.launcher && sd_bus_request_name(bus_, "org.a11y.Bus", 0) < 0) ||
        sd_bus_request_name(bus_, "org.a11y.atspi.Registry", 0) < 0)
        throw std::runtime_error("FakeDesktop: cannot take the names");
    // Non-blocking, because serve() reads it after each poll, even when the bus or a timeout ended
    // the wait; a blocking read would hang there.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { serve(); });
}

FakeDesktop::~FakeDesktop()
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake();
    if (thread_.joinable())
        thread_.join();
    // No lock is needed after the join. These are the references answer() took for keys that were
    // never released.
    for (sd_bus_message* m : held_)
        sd_bus_message_unref(m);
    sd_bus_flush_close_unref(bus_);
    if (wakeFd_ != -1)
        close(wakeFd_);
}

void FakeDesktop::wake()
{
    // An eventfd adds up what is written, so several wakes before the next read merge into one.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
}

void FakeDesktop::serve()
{
    // Each pass handles the bus, then looks at the flags, then sleeps. A flag set after the look
    // is not missed: its wake() leaves wakeFd_ readable, so poll returns at once.
    for (;;) {
        if (!platform::processAll(bus_))
            return;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (stop_)
                return;
            // Held calls are answered and holding is switched off under one lock, so a later key
            // gets its verdict from consumedKeysyms at once. The bus is then processed again
            // before sleeping.
            if (release_) {
                for (sd_bus_message* m : held_) {
                    sd_bus_reply_method_return(m, "b", *release_ ? 1 : 0);
                    sd_bus_message_unref(m);
                }
                held_.clear();
                options_.holdKeys = false;
                release_.reset();
                continue;
            }
        }
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}};
        // UINT64_MAX is sd-bus's value for no timeout.
        std::uint64_t until = UINT64_MAX;
        sd_bus_get_timeout(bus_, &until);
        poll(fds, 2, platform::pollTimeoutMs(until));
        // Reading resets the counter to zero; otherwise poll would keep returning at once.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(wakeFd_, &count, sizeof count);
    }
}

int FakeDesktop::onCall(sd_bus_message* m, void* self, sd_bus_error*)
{
    if (!sd_bus_message_is_method_call(m, nullptr, nullptr))
        return 0;
    return static_cast<FakeDesktop*>(self)->answer(m);
}

// Runs inside processAll(), which serve() calls without lock_, so taking it here cannot deadlock.
// A positive result tells sd-bus the call is handled; 0 leaves it to sd-bus, which answers unknown
// methods with an error.
int FakeDesktop::answer(sd_bus_message* m)
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (sd_bus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "GetAll")) {
        // Recorded before the failure check, so refused calls count too. With statusFailures at 2,
        // the first two calls get the error and the third gets the properties.
        calls_.push_back("GetAll");
        if (options_.statusFailures > 0) {
            --options_.statusFailures;
            return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_FAILED, "Not now");
        }
        return sd_bus_reply_method_return(m, "a{sv}", 2, "IsEnabled", "b", 1, "ScreenReaderEnabled", "b", 0);
    }
    if (sd_bus_message_is_method_call(m, "org.a11y.Bus", "GetAddress")) {
        calls_.push_back("GetAddress");
        return sd_bus_reply_method_return(m, "s", address_.c_str());
    }
    if (sd_bus_message_is_method_call(m, "org.a11y.atspi.Socket", "Embed")) {
        calls_.push_back("Embed");
        if (options_.embedFailures > 0) {
            --options_.embedFailures;
            return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_FAILED, "Busy");
        }
        return sd_bus_reply_method_return(m, "(so)", "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root");
    }
    if (sd_bus_message_is_method_call(m, "org.a11y.atspi.DeviceEventController", "NotifyListenersSync")) {
        std::uint32_t type = 0;
        std::int32_t keysym = 0, keycode = 0, modifiers = 0, timestamp = 0;
        const char* text = nullptr;
        // sd-bus stores a "b" as an int, so a bool would be too small.
        int isText = 0;
        // As at-spi2-core's registry reads it.
        if (sd_bus_message_read(m, "(uiiiisb)", &type, &keysym, &keycode, &modifiers, &timestamp, &text,
                                &isText) < 0)
            return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_INVALID_ARGS, "Not a device event");
        // Type 0, keysym 97, keycode 38, modifiers 0, text "a" and a true flag give "key press 97
        // 38 0 a text". The timestamp is left out.
        calls_.push_back(std::string(type == 0 ? "key press " : "key release ") + std::to_string(keysym) + " " +
                         std::to_string(keycode) + " " + std::to_string(modifiers) + " " + text + " " +
                         (isText ? "text" : "name"));
        if (options_.holdKeys) {
            // The extra reference keeps the message alive after this callback, until serve()
            // replies. Returning 1 stops sd-bus from sending an error reply meanwhile.
            held_.push_back(sd_bus_message_ref(m));
            return 1;
        }
        return sd_bus_reply_method_return(m, "b", options_.consumedKeysyms.count(keysym) ? 1 : 0);
    }
    return 0;
}

int FakeDesktop::onEvent(sd_bus_message* m, void* self, sd_bus_error*)
{
    auto* desktop = static_cast<FakeDesktop*>(self);
    const char* detail = nullptr;
    std::int32_t detail1 = 0, detail2 = 0;
    // Signals whose arguments do not start with a string and two integers are skipped.
    if (sd_bus_message_read(m, "sii", &detail, &detail1, &detail2) < 0)
        return 0;
    std::string interface = sd_bus_message_get_interface(m);
    // "org.a11y.atspi.Event.Object" becomes "Object", so an entry starts like
    // "Object.StateChanged".
    interface = interface.substr(interface.rfind('.') + 1);
    const std::lock_guard<std::mutex> hold(desktop->lock_);
    desktop->events_.push_back(interface + "." + sd_bus_message_get_member(m) + " " + sd_bus_message_get_path(m) +
                               " " + detail + " " + std::to_string(detail1));
    return 0;
}

std::vector<std::string> FakeDesktop::calls()
{
    const std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

std::vector<std::string> FakeDesktop::events()
{
    const std::lock_guard<std::mutex> hold(lock_);
    return events_;
}

bool FakeDesktop::waitFor(const std::function<bool(const std::vector<std::string>&, const std::vector<std::string>&)>& done,
                          std::chrono::milliseconds deadline)
{
    // The two lists are copied under separate holds of the lock, so one may be slightly newer than
    // the other. The lock is free while `done` runs.
    return testsupport::waitUntil([&] { return done(calls(), events()); }, deadline);
}

void FakeDesktop::releaseKeys(bool consumed)
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        // Only leaves the verdict for the serving thread, which sends the replies; they may not
        // have gone out when this returns.
        release_ = consumed;
    }
    wake();
}

}  // namespace a11ytest
