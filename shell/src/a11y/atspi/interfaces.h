// The AT-SPI2 interfaces of the accessible objects, as sd-bus vtables whose
// handlers answer from a ServedTree, one file each: accessible_interface.cpp,
// application_interface.cpp, cache_interface.cpp, component_interface.cpp,
// action_interface.cpp and text_interface.cpp; what they share is in
// interface_helpers.h. sd-bus checks each call's argument types
// (InvalidArgs), its path (UnknownObject) and its method (UnknownMethod);
// the handlers check the values (an index out of range, an unknown
// coordinate type, boundary or action: InvalidArgs). All run on the thread
// that processes the connection.
#pragma once

#include "a11y/accessible_tree.h"
#include "a11y/text_units.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace lark::detail::a11y {

// What the handlers answer from.
struct ServedTree {
    Snapshot snapshot;
    std::string busName;       // this connection's unique name
    std::string desktopName;   // the registry's root, the application's parent,
    std::string desktopPath;   //   once registered
    std::int32_t applicationId = 0;  // set by the registry
    std::string toolkitVersion;
    std::string locale;
    TextMeasure measure;  // of labels' text
    // The caret positions of labels, by index, worked out on the first call
    // that needs them and kept until the next snapshot: every offset and
    // extent of a label's text is read from one measuring of its prefixes.
    mutable std::unordered_map<int, std::vector<float>> carets;
    // Taps the button as a user does; DoAction(0). Returns at once: false
    // when the tap was refused (too many wait to run already).
    std::function<bool(const std::shared_ptr<ButtonNode>&)> activate;
    // Gives the button the keyboard focus; GrabFocus. Returns at once.
    std::function<void(const std::shared_ptr<ButtonNode>&)> focus;
};

extern const sd_bus_vtable kAccessibleVtable[];
// At kCachePath, for all objects at once.
extern const sd_bus_vtable kCacheVtable[];
inline constexpr const char* kCachePath = "/org/a11y/atspi/cache";
extern const sd_bus_vtable kApplicationVtable[];
extern const sd_bus_vtable kComponentVtable[];
extern const sd_bus_vtable kActionVtable[];
extern const sd_bus_vtable kTextVtable[];

}  // namespace lark::detail::a11y
