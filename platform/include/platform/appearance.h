// The desktop's appearance preferences (light or dark, high contrast,
// reduced motion, an accent colour, larger text), read from the desktop
// portal's Settings interface and followed on a thread of its own so that a
// slow or silent portal never holds up the window.
#pragma once

#include "platform/bus_address.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

class BusThread;

enum class ColorScheme { Dark, Light };

// An sRGB colour; each component in [0, 1].
struct Rgb {
    double red = 0;
    double green = 0;
    double blue = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Where a text-scaling factor counts: outside (or not a number) it counts as
// 1. GNOME's own settings allow the same range; its Large Text is 1.25.
inline constexpr double kMinTextScale = 0.5;
inline constexpr double kMaxTextScale = 3.0;

// What the window should follow, as the portal says it. Each field comes
// from the first of its keys that the portal has given a value of the right
// type (org.freedesktop.appearance's own key first, then GNOME's), and keeps
// its default while there is none:
//   scheme         color-scheme (u): 1 Dark; 0, 2 and any other number Light
//   highContrast   contrast (u): 1 high, any other number none;
//                  else org.gnome.desktop.a11y.interface high-contrast (b)
//   reducedMotion  reduced-motion (u): 1 reduced, any other number none;
//                  else org.gnome.desktop.interface enable-animations (b),
//                  false meaning reduced
//   accent         accent-color ((ddd)): none when any component is outside
//                  [0, 1] or not a number
//   textScale      org.gnome.desktop.interface text-scaling-factor (d):
//                  1 outside [kMinTextScale, kMaxTextScale]
struct Appearance {
    ColorScheme scheme = ColorScheme::Dark;
    bool highContrast = false;
    bool reducedMotion = false;
    std::optional<Rgb> accent = std::nullopt;  // none: the desktop names no accent colour
    double textScale = 1.0;     // the desktop's factor for text sizes

    friend bool operator==(const Appearance&, const Appearance&) = default;
};

// Follows the Appearance keys through the portal's Settings interface: asks
// for every key at start, all at once (ReadOne, falling back to Read for a
// key whose ReadOne failed), asks again whenever the portal name gets a new
// owner (a portal started after the watcher, or restarted), and follows
// every SettingChanged signal for those keys from the portal. No answer or
// signal waits for another: each is applied as it comes, so while both of
// a preference's keys are still unanswered the GNOME one may show for a
// moment before the standard one takes over. onChange runs on the
// watcher's own thread with the whole Appearance, only for a change: an
// answer or signal that leaves it as it is (the default Appearance at
// first) gives no call. Construction returns at once; destruction stops the
// thread. Signals are taken only from the current owner of the portal name;
// those for other keys or with a value of another type are ignored. A key
// the portal does not know, or an unreadable answer, changes nothing.
// Nothing waits for the portal's answers, so they have no timeout: a late
// one is applied when it comes. Connecting (a tcp: host name's lookup
// included) and the bus's own calls are bounded by replyTimeout. A bus or
// portal that fails leaves the Appearance as it is. Never prints. Construct
// and destroy from the same thread, any but the watcher's own (not from
// inside onChange). Destruction returns promptly, except while findAddress
// is still running (dbus-launch takes a few seconds at most).
class AppearanceWatcher {
public:
    using Callback = std::function<void(const Appearance&)>;

    // findAddress runs on the watcher's thread, first thing.
    AppearanceWatcher(BusAddressSource findAddress, Callback onChange,
                      std::chrono::milliseconds replyTimeout = std::chrono::seconds(3));
    ~AppearanceWatcher();
    AppearanceWatcher(const AppearanceWatcher&) = delete;
    AppearanceWatcher& operator=(const AppearanceWatcher&) = delete;

private:
    std::unique_ptr<BusThread> thread_;
};

}  // namespace platform
