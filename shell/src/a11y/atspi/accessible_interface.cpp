// The Accessible interface of every object, the Application interface of
// the root, the Cache of them all, and the helpers all interfaces share.
#include "a11y/atspi/interfaces.h"

#include <algorithm>
#include <cerrno>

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
    if (index < 0)
        return sd_bus_message_append(m, "(so)", "", kNullPath);
    return sd_bus_message_append(m, "(so)", tree.busName.c_str(), tree.snapshot.pathOf(index).c_str());
}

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
    return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, what);
}

int replyWith(sd_bus_message* call, const std::function<int(sd_bus_message*)>& fill)
{
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0)
        r = fill(reply);
    if (r >= 0)
        r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int withTarget(sd_bus_message* m, void* data, sd_bus_error* error,
               const std::function<int(sd_bus_message*)>& read, const std::function<int(int)>& answer)
{
    return guarded(error, [&] {
        const int index = targetOf(*static_cast<ServedTree*>(data), sd_bus_message_get_path(m), error);
        if (index < 0)
            return -ENOENT;
        if (read) {
            if (const int r = read(m); r < 0)
                return r;
        }
        return answer(index);
    });
}

int withCoords(sd_bus_message* m, void* data, sd_bus_error* error, int ints,
               const std::function<int(int index, std::int32_t a, std::int32_t b, CoordType type)>& answer)
{
    static const char* const kFormats[] = {"u", "iu", "iiu"};
    std::int32_t a = 0, b = 0;
    std::uint32_t coords = 0;
    return withTarget(
        m, data, error,
        [&](sd_bus_message* msg) {
            const char* format = kFormats[ints];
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
            return answer(index, a, b, *type);
        });
}

namespace {

ServedTree& served(void* data)
{
    return *static_cast<ServedTree*>(data);
}

const Object& objectAt(const ServedTree& tree, int index)
{
    return tree.snapshot.objects[static_cast<std::size_t>(index)];
}

// The place of `index` among its parent's children; -1 for the application,
// whose place on the desktop is the registry's.
std::int32_t indexInParent(const ServedTree& tree, int index)
{
    const int parent = objectAt(tree, index).parent;
    if (parent < 0)
        return -1;
    const auto& siblings = objectAt(tree, parent).children;
    const auto at = std::find(siblings.begin(), siblings.end(), index);
    return at == siblings.end() ? -1 : static_cast<std::int32_t>(at - siblings.begin());
}

// Appends the parent's reference of `index`: the desktop for the
// application once it is registered, else the null reference.
int appendParent(sd_bus_message* m, const ServedTree& tree, int index)
{
    if (index == 0 && !tree.desktopName.empty())
        return sd_bus_message_append(m, "(so)", tree.desktopName.c_str(), tree.desktopPath.c_str());
    return appendReference(m, tree, objectAt(tree, index).parent);
}

// Appends a state set: the mask as two 32-bit words, low first.
int appendStates(sd_bus_message* m, StateSet states)
{
    const std::uint32_t words[2] = {static_cast<std::uint32_t>(states), static_cast<std::uint32_t>(states >> 32)};
    return sd_bus_message_append_array(m, 'u', words, sizeof words);
}

// Appends the names of the interfaces in `mask` (as).
int appendInterfaces(sd_bus_message* m, unsigned mask)
{
    int r = sd_bus_message_open_container(m, 'a', "s");
    for (const char* name : interfaceNames(mask)) {
        if (r >= 0)
            r = sd_bus_message_append(m, "s", name);
    }
    return r < 0 ? r : sd_bus_message_close_container(m);
}

// Defines a property getter whose value is `expr` (with `tree`, `index` and
// `o` in scope) appended as `type`.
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

LARK_A11Y_PROPERTY(getName, "s", o.name.c_str())
LARK_A11Y_PROPERTY(getDescription, "s", o.description.c_str())
LARK_A11Y_PROPERTY(getChildCount, "i", static_cast<std::int32_t>(o.children.size()))
LARK_A11Y_PROPERTY(getLocale, "s", tree.locale.c_str())
LARK_A11Y_PROPERTY(getAccessibleId, "s", "")
LARK_A11Y_PROPERTY(getToolkitName, "s", "lark")
LARK_A11Y_PROPERTY(getVersion, "s", tree.toolkitVersion.c_str())
LARK_A11Y_PROPERTY(getAtspiVersion, "s", "2.1")
LARK_A11Y_PROPERTY(getId, "i", tree.applicationId)

#undef LARK_A11Y_PROPERTY

int getParent(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
              void* data, sd_bus_error* error)
{
    return guarded(error, [&] {
        const ServedTree& tree = served(data);
        const int index = targetOf(tree, path, error);
        if (index < 0)
            return -ENOENT;
        return appendParent(reply, tree, index);
    });
}

int setId(sd_bus*, const char* path, const char*, const char*, sd_bus_message* value,
          void* data, sd_bus_error* error)
{
    return guarded(error, [&] {
        ServedTree& tree = served(data);
        if (targetOf(tree, path, error) < 0)
            return -ENOENT;
        std::int32_t id = 0;
        const int r = sd_bus_message_read(value, "i", &id);
        if (r < 0)
            return r;
        tree.applicationId = id;
        return 0;
    });
}

// Answers a call with what `fill` appends for the call's object, once
// `read` (when given) has read the arguments.
using Fill = std::function<int(sd_bus_message* reply, const ServedTree& tree, int index)>;
int answer(sd_bus_message* m, void* data, sd_bus_error* error, const Fill& fill,
           const std::function<int(sd_bus_message*)>& read = nullptr)
{
    return withTarget(m, data, error, read, [&](int index) {
        return replyWith(m, [&](sd_bus_message* reply) { return fill(reply, served(data), index); });
    });
}

int getChildAtIndex(sd_bus_message* m, void* data, sd_bus_error* error)
{
    std::int32_t at = 0;
    return withTarget(
        m, data, error, [&](sd_bus_message* msg) { return sd_bus_message_read(msg, "i", &at); },
        [&](int index) {
            const auto& children = objectAt(served(data), index).children;
            if (at < 0 || static_cast<std::size_t>(at) >= children.size())
                return invalidArgument(error, "No child at that index");
            return replyWith(m, [&](sd_bus_message* reply) {
                return appendReference(reply, served(data), children[static_cast<std::size_t>(at)]);
            });
        });
}

int getChildren(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return answer(m, data, error, [](sd_bus_message* reply, const ServedTree& tree, int index) {
        int r = sd_bus_message_open_container(reply, 'a', "(so)");
        for (const int child : objectAt(tree, index).children) {
            if (r >= 0)
                r = appendReference(reply, tree, child);
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    });
}

int getIndexInParent(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return answer(m, data, error, [](sd_bus_message* reply, const ServedTree& tree, int index) {
        return sd_bus_message_append(reply, "i", indexInParent(tree, index));
    });
}

int getRelationSet(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return answer(m, data, error, [](sd_bus_message* reply, const ServedTree& tree, int index) {
        int r = sd_bus_message_open_container(reply, 'a', "(ua(so))");
        for (const auto& [relation, other] : objectAt(tree, index).relations) {
            // One target a relation: (u a(so)) with one element.
            if (r >= 0)
                r = sd_bus_message_open_container(reply, 'r', "ua(so)");
            if (r >= 0)
                r = sd_bus_message_append(reply, "u", static_cast<std::uint32_t>(relation));
            if (r >= 0)
                r = sd_bus_message_open_container(reply, 'a', "(so)");
            if (r >= 0)
                r = appendReference(reply, tree, other);
            if (r >= 0)
                r = sd_bus_message_close_container(reply);
            if (r >= 0)
                r = sd_bus_message_close_container(reply);
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    });
}

int getRole(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return answer(m, data, error, [](sd_bus_message* reply, const ServedTree& tree, int index) {
        return sd_bus_message_append(reply, "u", static_cast<std::uint32_t>(objectAt(tree, index).role));
    });
}

int getRoleName(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return answer(m, data, error, [](sd_bus_message* reply, const ServedTree& tree, int index) {
        return sd_bus_message_append(reply, "s", roleName(objectAt(tree, index).role));
    });
}

int getState(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return answer(m, data, error, [](sd_bus_message* reply, const ServedTree& tree, int index) {
        return appendStates(reply, objectAt(tree, index).states);
    });
}

int getAttributes(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return answer(m, data, error, [](sd_bus_message* reply, const ServedTree&, int) {
        return sd_bus_message_append(reply, "a{ss}", 1, "toolkit", "lark");
    });
}

int getApplication(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return answer(m, data, error, [](sd_bus_message* reply, const ServedTree& tree, int) {
        return appendReference(reply, tree, 0);
    });
}

int getInterfaces(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return answer(m, data, error, [](sd_bus_message* reply, const ServedTree& tree, int index) {
        return appendInterfaces(reply, objectAt(tree, index).interfaces);
    });
}

int getApplicationLocale(sd_bus_message* m, void* data, sd_bus_error* error)
{
    std::uint32_t category = 0;  // AtspiLocaleType; one locale serves them all
    return answer(
        m, data, error,
        [](sd_bus_message* reply, const ServedTree& tree, int) {
            return sd_bus_message_append(reply, "s", tree.locale.c_str());
        },
        [&](sd_bus_message* msg) { return sd_bus_message_read(msg, "u", &category); });
}

// Cache.GetItems: every object with what a reader asks of each first, in
// one reply.
int getItems(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return guarded(error, [&] {
        const ServedTree& tree = served(data);
        return replyWith(m, [&](sd_bus_message* reply) {
            int r = sd_bus_message_open_container(reply, 'a', "((so)(so)(so)iiassusau)");
            for (std::size_t i = 0; i < tree.snapshot.objects.size() && r >= 0; ++i) {
                const int index = static_cast<int>(i);
                const Object& o = objectAt(tree, index);
                r = sd_bus_message_open_container(reply, 'r', "(so)(so)(so)iiassusau");
                if (r >= 0)
                    r = appendReference(reply, tree, index);
                if (r >= 0)
                    r = appendReference(reply, tree, 0);
                if (r >= 0)
                    r = appendParent(reply, tree, index);
                if (r >= 0)
                    r = sd_bus_message_append(reply, "ii", indexInParent(tree, index),
                                              static_cast<std::int32_t>(o.children.size()));
                if (r >= 0)
                    r = appendInterfaces(reply, o.interfaces);
                if (r >= 0)
                    r = sd_bus_message_append(reply, "sus", o.name.c_str(), static_cast<std::uint32_t>(o.role),
                                              o.description.c_str());
                if (r >= 0)
                    r = appendStates(reply, o.states);
                if (r >= 0)
                    r = sd_bus_message_close_container(reply);
            }
            return r < 0 ? r : sd_bus_message_close_container(reply);
        });
    });
}

}  // namespace

const sd_bus_vtable kCacheVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetItems", "", "a((so)(so)(so)iiassusau)", getItems, 0),
    SD_BUS_SIGNAL("AddAccessible", "((so)(so)(so)iiassusau)", 0),
    SD_BUS_SIGNAL("RemoveAccessible", "(so)", 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kAccessibleVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Name", "s", getName, 0, 0),
    SD_BUS_PROPERTY("Description", "s", getDescription, 0, 0),
    SD_BUS_PROPERTY("Parent", "(so)", getParent, 0, 0),
    SD_BUS_PROPERTY("ChildCount", "i", getChildCount, 0, 0),
    SD_BUS_PROPERTY("Locale", "s", getLocale, 0, 0),
    SD_BUS_PROPERTY("AccessibleId", "s", getAccessibleId, 0, 0),
    SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", getChildAtIndex, 0),
    SD_BUS_METHOD("GetChildren", "", "a(so)", getChildren, 0),
    SD_BUS_METHOD("GetIndexInParent", "", "i", getIndexInParent, 0),
    SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", getRelationSet, 0),
    SD_BUS_METHOD("GetRole", "", "u", getRole, 0),
    SD_BUS_METHOD("GetRoleName", "", "s", getRoleName, 0),
    // Role names are not translated: the same answer.
    SD_BUS_METHOD("GetLocalizedRoleName", "", "s", getRoleName, 0),
    SD_BUS_METHOD("GetState", "", "au", getState, 0),
    SD_BUS_METHOD("GetAttributes", "", "a{ss}", getAttributes, 0),
    SD_BUS_METHOD("GetApplication", "", "(so)", getApplication, 0),
    SD_BUS_METHOD("GetInterfaces", "", "as", getInterfaces, 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kApplicationVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ToolkitName", "s", getToolkitName, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Version", "s", getVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AtspiVersion", "s", getAtspiVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", getId, setId, 0, 0),
    SD_BUS_METHOD("GetLocale", "u", "s", getApplicationLocale, 0),
    SD_BUS_VTABLE_END,
};

}  // namespace lark::detail::a11y
