// A stand-in for at-spi2-core's side of the desktop on a private bus, for
// the accessibility tests: the launcher (org.a11y.Bus: org.a11y.Status and
// GetAddress, which names this same bus), the registry's socket
// (Socket.Embed) and its device event controller (NotifyListenersSync). It
// answers from a thread of its own, so that a test may block where the
// window's main thread does, and can be told to fail, or to hold answers,
// the way a slow or broken desktop does. It also hears the events sent on
// the bus.
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace a11ytest {

class FakeDesktop {
public:
    struct Options {
        bool launcher = true;       // own org.a11y.Bus, with IsEnabled true
        int statusFailures = 0;     // the first GetAll calls answered with an error
        int embedFailures = 0;      // the first Embed calls answered with an error
        std::set<int> consumedKeysyms;  // NotifyListenersSync answers true for these
        bool holdKeys = false;      // NotifyListenersSync is not answered until released
    };

    // Connects to the bus at `address` and takes the names; throws
    // std::runtime_error when it cannot.
    FakeDesktop(const std::string& address, Options options);
    ~FakeDesktop();
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    // The calls taken so far, in order: "GetAll", "GetAddress", "Embed",
    // "key press <keysym> <keycode> <modifiers> <text> <is text>".
    std::vector<std::string> calls();
    // The events heard so far: "<interface's last part>.<member> <path>
    // <detail> <detail1>".
    std::vector<std::string> events();
    // Waits until `done` holds for the calls and events so far.
    bool waitFor(const std::function<bool(const std::vector<std::string>& calls,
                                          const std::vector<std::string>& events)>& done,
                 std::chrono::milliseconds deadline = std::chrono::seconds(15));
    // Answers the held key calls with `consumed`, and holds no more.
    void releaseKeys(bool consumed);

private:
    static int onCall(sd_bus_message* m, void* self, sd_bus_error*);
    static int onEvent(sd_bus_message* m, void* self, sd_bus_error*);
    int answer(sd_bus_message* m);
    void serve();
    void wake();

    Options options_;
    std::string address_;
    sd_bus* bus_ = nullptr;
    int wakeFd_ = -1;
    std::thread thread_;
    std::mutex lock_;  // guards what follows, shared with the thread
    bool stop_ = false;
    std::vector<std::string> calls_;
    std::vector<std::string> events_;
    std::vector<sd_bus_message*> held_;
    std::optional<bool> release_;
};

}  // namespace a11ytest
