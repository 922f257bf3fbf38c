// What the appearance watcher's tests share: a recorder for its callbacks, a
// private bus with the stand-in portal and a watcher on it, and waits that
// end once the watcher has handled all the portal sent. The portal's `sync`
// (and every set and put) returns only once the watcher has handled what
// was sent, so the callbacks can be checked exactly, without waiting for
// quiet.
#pragma once

#include "platform/appearance.h"
#include "portal_support.h"
#include "process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace watchertest {

using namespace std::chrono_literals;
using platform::Appearance;
using platform::AppearanceWatcher;
using platform::ColorScheme;

inline constexpr const char* kAppearance = "org.freedesktop.appearance";
inline constexpr const char* kGnomeA11y = "org.gnome.desktop.a11y.interface";
inline constexpr const char* kGnomeInterface = "org.gnome.desktop.interface";

using Schemes = std::vector<ColorScheme>;
using Appearances = std::vector<Appearance>;

// Collects the watcher's callbacks, which come on its own thread.
class Recorder {
public:
    AppearanceWatcher::Callback callback()
    {
        return [this](const Appearance& appearance) {
            const std::lock_guard<std::mutex> hold(lock_);
            seen_.push_back(appearance);
        };
    }
    Appearances seen() const
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return seen_;
    }
    // The colour schemes of the callbacks so far.
    Schemes schemes() const
    {
        Schemes schemes;
        for (const auto& appearance : seen())
            schemes.push_back(appearance.scheme);
        return schemes;
    }
    // The Appearance as last told; the default one before any callback.
    Appearance last() const
    {
        const auto all = seen();
        return all.empty() ? Appearance{} : all.back();
    }

private:
    mutable std::mutex lock_;
    Appearances seen_;
};

// Only this address: no runtime directory, no dbus-launch.
inline platform::BusAddressSource only(const std::string& address)
{
    return [address]() -> std::optional<std::string> { return address; };
}

// Destroys `watcher` on a thread of its own; true when that has returned
// before the deadline (a hung destructor fails the test, not the run).
inline bool destroyedWithin(std::unique_ptr<AppearanceWatcher> watcher,
                            std::chrono::milliseconds deadline = 10s)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([w = std::move(watcher), done]() mutable {
        w.reset();
        *done = true;
    }).detach();
    return testsupport::waitUntil([&] { return done->load(); }, deadline);
}

// Waits until the watcher has asked the portal about everything it will
// ask now and handled the answers: the first call, then syncs until no
// more calls come (a Read after a failed ReadOne comes in a later round).
inline testing::AssertionResult settle(testsupport::FakePortal& portal)
{
    if (!portal.waitForCalls(1))
        return testing::AssertionFailure() << "the portal was never asked; " << portal.errors();
    std::size_t before = 0;
    do {
        before = portal.calls().size();
        if (!portal.sync())
            return testing::AssertionFailure() << "no sync; " << portal.errors();
    } while (portal.calls().size() != before);
    return testing::AssertionSuccess();
}

// The calls the portal took for `nameSpace` `key`, in order: "served
// ReadOne", "served Read", ...
inline std::vector<std::string> callsFor(const testsupport::FakePortal& portal,
                                         const std::string& nameSpace, const std::string& key)
{
    const std::string suffix = " " + nameSpace + " " + key;
    std::vector<std::string> calls;
    for (const auto& call : portal.keyedCalls()) {
        if (call.ends_with(suffix))
            calls.push_back(call.substr(0, call.size() - suffix.size()));
    }
    return calls;
}

// A private bus with the portal and a watcher on it.
class WatcherOnBus : public testing::Test {
protected:
    // Starts the portal with `options` and the watcher, and settles.
    void start(const std::vector<std::string>& options)
    {
        launch(options);
        ASSERT_TRUE(settle(*portal_));
    }
    // Starts the portal with `options` and the watcher, without waiting.
    void launch(const std::vector<std::string>& options)
    {
        portal_ = std::make_unique<testsupport::FakePortal>(bus_->address(), options);
        watcher_ = std::make_unique<AppearanceWatcher>(only(bus_->address()), recorder_.callback(),
                                                       timeout_);
    }

    std::unique_ptr<testsupport::PrivateBus> bus_ = std::make_unique<testsupport::PrivateBus>();
    std::chrono::milliseconds timeout_ = 3s;
    Recorder recorder_;
    std::unique_ptr<testsupport::FakePortal> portal_;
    std::unique_ptr<AppearanceWatcher> watcher_;
};

// Options that serve each of `settings`: {namespace, key, signature, value}.
inline std::vector<std::string> serving(const std::vector<std::vector<std::string>>& settings,
                                        std::vector<std::string> options = {})
{
    for (const auto& s : settings) {
        const auto more = testsupport::FakePortal::setting(s.at(0), s.at(1), s.at(2), s.at(3));
        options.insert(options.end(), more.begin(), more.end());
    }
    return options;
}

}  // namespace watchertest

namespace platform {

// Shows an Appearance in failure messages.
inline void PrintTo(const Appearance& a, std::ostream* out)
{
    *out << "{" << (a.scheme == ColorScheme::Light ? "light" : "dark")
         << (a.highContrast ? ", high contrast" : "") << (a.reducedMotion ? ", reduced motion" : "");
    if (a.accent)
        *out << ", accent " << a.accent->red << " " << a.accent->green << " " << a.accent->blue;
    *out << ", text " << a.textScale << "}";
}

}  // namespace platform
