// The AT-SPI2 interfaces of the accessible objects, as sd-bus vtables whose
// handlers answer from a ServedTree: Accessible and Application
// and Cache (accessible_interface.cpp), Component and Action
// (component_interface.cpp), Text (text_interface.cpp). sd-bus checks each call's argument types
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

// Helpers of the handlers.

// The object a call or property read is for; -1 (and an UnknownObject error
// set) when the path names none.
int targetOf(const ServedTree& tree, const char* path, sd_bus_error* error);
// Appends an object reference (so): this connection's name and the path of
// `index`; the null reference for -1.
int appendReference(sd_bus_message* m, const ServedTree& tree, int index);
// Runs a handler's body; nothing may unwind through sd-bus's C frames, so an
// exception becomes a Failed error.
int guarded(sd_bus_error* error, const std::function<int()>& body) noexcept;
// Sets InvalidArgs with `what` and returns its negative errno.
int invalidArgument(sd_bus_error* error, const char* what);
// Runs a method handler's body: finds the call's object (UnknownObject when
// there is none), has `read` (when given) read the arguments, then calls
// `answer` with the object's index; guarded.
int withTarget(sd_bus_message* m, void* data, sd_bus_error* error,
               const std::function<int(sd_bus_message*)>& read, const std::function<int(int)>& answer);
// Sends a method reply built by `fill`.
int replyWith(sd_bus_message* call, const std::function<int(sd_bus_message*)>& fill);
// withTarget() for a call whose arguments are `ints` int32 values (0 to 2)
// and a coordinate type: `answer` gets the object's index, the values (0
// for those not given) and the type; InvalidArgs for an unknown type.
int withCoords(sd_bus_message* m, void* data, sd_bus_error* error, int ints,
               const std::function<int(int index, std::int32_t a, std::int32_t b, CoordType type)>& answer);

}  // namespace lark::detail::a11y
