/*
 * Holds the steps that the interface handlers share: finding the object a call is for, reading its
 * arguments, and building and sending the reply. A method call goes through withTarget, which
 * looks up the path, then reads, then answers, all inside guarded. The functions answer and
 * withCoords build on it, for replies filled piece by piece and for calls that end in a coordinate
 * type. Errors travel as negative returns with the sd_bus_error filled in, so a handler must
 * return them unchanged.
 */
#include "a11y/atspi/interface_helpers.h"

#include <algorithm>

namespace lark::detail::a11y {

int targetOf(const ServedTree& tree, const char* path, sd_bus_error* error)
{
    const int index = path ? tree.snapshot.indexAtPath(path) : -1;
    if (index < 0)
        sd_bus_error_setf(error, SD_BUS_ERROR_UNKNOWN_OBJECT, "No object at %s", path ? path : "");
    return index;
}

int appendReference(sd_bus_message* m, const ServedTree& tree, int index)
{
    // No object is a valid answer on the bus: an empty name with the null path.
    if (index < 0)
        return sd_bus_message_append(m, "(so)", "", kNullPath);
    return sd_bus_message_append(m, "(so)", tree.busName.c_str(), tree.snapshot.pathOf(index).c_str());
}

int appendParent(sd_bus_message* m, const ServedTree& tree, int index)
{
    // The root's parent lives in another process, so it is named by bus name and path. While
    // desktopName is empty, the root falls through to its own parent index.
    if (index == 0 && !tree.desktopName.empty())
        return sd_bus_message_append(m, "(so)", tree.desktopName.c_str(), tree.desktopPath.c_str());
    return appendReference(m, tree, objectAt(tree, index).parent);
}

std::int32_t indexInParent(const ServedTree& tree, int index)
{
    const int parent = objectAt(tree, index).parent;
    if (parent < 0)
        return -1;
    const auto& siblings = objectAt(tree, parent).children;
    const auto at = std::find(siblings.begin(), siblings.end(), index);
    // With siblings {4, 7, 9}, index 7 gives 1. An object its parent does not list gives -1.
    return at == siblings.end() ? -1 : static_cast<std::int32_t>(at - siblings.begin());
}

int appendStates(sd_bus_message* m, StateSet states)
{
    // The low word goes first: state 33 becomes bit 1 of words[1]. The array call below takes its
    // size in bytes, hence sizeof and not 2.
    const std::uint32_t words[2] = {static_cast<std::uint32_t>(states), static_cast<std::uint32_t>(states >> 32)};
    return sd_bus_message_append_array(m, 'u', words, sizeof words);
}

int appendInterfaces(sd_bus_message* m, unsigned mask)
{
    int r = sd_bus_message_open_container(m, 'a', "s");
    for (const char* name : interfaceNames(mask)) {
        if (r >= 0)
            r = sd_bus_message_append(m, "s", name);
    }
    return r < 0 ? r : sd_bus_message_close_container(m);
}

// sd-bus is a C library that an exception must not unwind through, so whatever the body throws
// becomes a Failed error here.
int guarded(sd_bus_error* error, const std::function<int()>& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return sd_bus_error_set(error, SD_BUS_ERROR_FAILED, "The call could not be answered");
    }
}

int invalidArgument(sd_bus_error* error, const char* what)
{
    // sd_bus_error_set returns the negative errno that fits the error name, so handlers can return
    // this call directly.
    return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, what);
}

int replyWith(sd_bus_message* call, const std::function<int(sd_bus_message*)>& fill)
{
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0)
        r = fill(reply);
    // A reply that failed while being filled is never sent. With a null bus, sd_bus_send uses the
    // one the message belongs to.
    if (r >= 0)
        r = sd_bus_send(nullptr, reply, nullptr);
    // Runs on every normal return, and accepts the null left when the reply could not be created.
    sd_bus_message_unref(reply);
    return r;
}

int withTarget(sd_bus_message* m, void* data, sd_bus_error* error,
               const std::function<int(sd_bus_message*)>& read, const std::function<int(int)>& answer)
{
    return guarded(error, [&] {
        const int index = targetOf(served(data), sd_bus_message_get_path(m), error);
        if (index < 0)
            return -ENOENT;
        // Callers pass nullptr for methods without arguments, or whose arguments do not matter.
        if (read) {
            if (const int r = read(m); r < 0)
                return r;
        }
        return answer(index);
    });
}

int answer(sd_bus_message* m, void* data, sd_bus_error* error, const Fill& fill,
           const std::function<int(sd_bus_message*)>& read)
{
    return withTarget(m, data, error, read, [&](int index) {
        return replyWith(m, [&](sd_bus_message* reply) { return fill(reply, served(data), index); });
    });
}

int withCoords(sd_bus_message* m, void* data, sd_bus_error* error, int ints,
               const std::function<int(int index, std::int32_t a, std::int32_t b, CoordType type)>& answer)
{
    // Indexed by `ints`, which must therefore be 0, 1 or 2: the number of int32 values before the
    // coordinate type.
    static const char* const kFormats[] = {"u", "iu", "iiu"};
    std::int32_t a = 0, b = 0;
    std::uint32_t coords = 0;
    return withTarget(
        m, data, error,
        [&](sd_bus_message* msg) {
            const char* format = kFormats[ints];
            // Each format has a call of its own, because sd-bus stores through exactly as many
            // pointers as the format has letters.
            if (ints == 0)
                return sd_bus_message_read(msg, format, &coords);
            if (ints == 1)
                return sd_bus_message_read(msg, format, &a, &coords);
            return sd_bus_message_read(msg, format, &a, &b, &coords);
        },
        [&](int index) {
            const auto type = coordTypeFrom(coords);
            if (!type)
                return invalidArgument(error, "Unknown coordinate type");
            // Coordinates the call did not carry stay 0.
            return answer(index, a, b, *type);
        });
}

int refuse(sd_bus_message* m, void* data, sd_bus_error* error)
{
    // The path is still checked, so an unknown object gets an error and a known one gets false.
    return withTarget(m, data, error, nullptr, [&](int) { return sd_bus_reply_method_return(m, "b", 0); });
}

}  // namespace lark::detail::a11y
