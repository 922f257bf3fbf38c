// What the handlers of every AT-SPI2 interface share: finding the object a
// call is for, answering it, refusing what the shell does not do, property
// getters, and appending references, states and interface names. Nothing
// here unwinds through sd-bus's C frames. On the thread that processes the
// connection, as the handlers.
#pragma once

#include "a11y/atspi/interfaces.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace lark::detail::a11y {

// Casts a handler's user data back to the tree it points to.
inline ServedTree& served(void* data)
{
    return *static_cast<ServedTree*>(data);
}

// Looks up the object at `index`, which targetOf() has found.
inline const Object& objectAt(const ServedTree& tree, int index)
{
    return tree.snapshot.objects[static_cast<std::size_t>(index)];
}

// The object a call or property read is for; -1 (and an UnknownObject error
// set) when the path names none.
int targetOf(const ServedTree& tree, const char* path, sd_bus_error* error);
// Appends an object reference (so): this connection's name and the path of
// `index`; the null reference for -1.
int appendReference(sd_bus_message* m, const ServedTree& tree, int index);
// Appends the parent's reference of `index`: the desktop for the
// application once it is registered, else the null reference.
int appendParent(sd_bus_message* m, const ServedTree& tree, int index);
// The place of `index` among its parent's children; -1 for the application,
// whose place on the desktop is the registry's.
std::int32_t indexInParent(const ServedTree& tree, int index);
// Appends a state set: the mask as two 32-bit words, low first.
int appendStates(sd_bus_message* m, StateSet states);
// Appends the names of the interfaces in `mask` (as).
int appendInterfaces(sd_bus_message* m, unsigned mask);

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
// Answers a call with what `fill` appends for the call's object, once
// `read` (when given) has read the arguments.
using Fill = std::function<int(sd_bus_message* reply, const ServedTree& tree, int index)>;
int answer(sd_bus_message* m, void* data, sd_bus_error* error, const Fill& fill,
           const std::function<int(sd_bus_message*)>& read = nullptr);
// withTarget() for a call whose arguments are `ints` int32 values (0 to 2)
// and a coordinate type: `answer` gets the object's index, the values (0
// for those not given) and the type; InvalidArgs for an unknown type.
int withCoords(sd_bus_message* m, void* data, sd_bus_error* error, int ints,
               const std::function<int(int index, std::int32_t a, std::int32_t b, CoordType type)>& answer);
// Answers false to a call that asks an object to change what it cannot
// (move, resize, scroll, select, a caret): sd-bus has checked the
// arguments' types, and their values do not matter.
int refuse(sd_bus_message* m, void* data, sd_bus_error* error);

}  // namespace lark::detail::a11y

// Defines a property getter `fn` whose value is `expr` (with `tree`, `index`
// and `o`, the object, in scope) appended as `type`; UnknownObject for a
// path that names no object. For a file's anonymous namespace.
#define LARK_A11Y_PROPERTY(fn, type, expr)                                                      \
    int fn(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,          \
           void* data, sd_bus_error* error)                                                     \
    {                                                                                           \
        return guarded(error, [&] {                                                             \
            const ServedTree& tree = served(data);                                              \
            const int index = targetOf(tree, path, error);                                      \
            if (index < 0)                                                                      \
                return -ENOENT;                                                                 \
            [[maybe_unused]] const Object& o = objectAt(tree, index);                           \
            return sd_bus_message_append(reply, type, expr);                                    \
        });                                                                                     \
    }
