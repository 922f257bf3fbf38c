// The Accessible interface of every object: its name, role, states,
// parent, children and relations.
#include "a11y/atspi/interface_helpers.h"

namespace lark::detail::a11y {
namespace {

// sd-bus takes an "i" as a 32-bit int, so the child count is cast from size_t to the width its
// type string promises.
LARK_A11Y_PROPERTY(getName, "s", o.name.c_str())
LARK_A11Y_PROPERTY(getDescription, "s", o.description.c_str())
LARK_A11Y_PROPERTY(getChildCount, "i", static_cast<std::int32_t>(o.children.size()))
LARK_A11Y_PROPERTY(getLocale, "s", tree.locale.c_str())
LARK_A11Y_PROPERTY(getAccessibleId, "s", "")

int getParent(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
              void* data, sd_bus_error* error)
{
    // A property getter gets the object's path as an argument, not in a method call it could read
    // it from, so this goes through guarded and targetOf directly instead of withTarget.
    return guarded(error, [&] {
        const ServedTree& tree = served(data);
        const int index = targetOf(tree, path, error);
        // targetOf has already filled `error` with UnknownObject; the negative return ends the
        // getter before the -1 can be used as an index.
        if (index < 0)
            return -ENOENT;
        // appendParent rather than a plain reference, because the root's parent can be the
        // desktop's object, which has no index in this tree.
        return appendParent(reply, tree, index);
    });
}

// withTarget runs the first callback to read the index and the second only if that read succeeded,
// so `at` holds the caller's value by the time it is checked.
int getChildAtIndex(sd_bus_message* m, void* data, sd_bus_error* error)
{
    std::int32_t at = 0;
    return withTarget(
        m, data, error, [&](sd_bus_message* msg) { return sd_bus_message_read(msg, "i", &at); },
        [&](int index) {
            const auto& children = objectAt(served(data), index).children;
            // With three children, 0 to 2 pass, while -1 and 3 get InvalidArgs. The sign is tested
            // before the cast, which would turn a negative index into a huge unsigned one.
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
        // After a failed append the loop runs on without writing, so `r` keeps the first error. An
        // object without children gives an empty array, not an error.
        for (const int child : objectAt(tree, index).children) {
            if (r >= 0)
                r = appendReference(reply, tree, child);
        }
        // The array is closed only if every append worked; on an error replyWith drops the
        // half-built reply unsent.
        return r < 0 ? r : sd_bus_message_close_container(reply);
    });
}

int getIndexInParent(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return answer(m, data, error, [](sd_bus_message* reply, const ServedTree& tree, int index) {
        // This is -1 for an object without a parent in the tree, the application root for
        // instance.
        return sd_bus_message_append(reply, "i", indexInParent(tree, index));
    });
}

int getRelationSet(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return answer(m, data, error, [](sd_bus_message* reply, const ServedTree& tree, int index) {
        int r = sd_bus_message_open_container(reply, 'a', "(ua(so))");
        // Two relations of the same kind come out as two entries, not as one entry with two
        // targets.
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
            // Containers close in the reverse order of opening: first the inner array of targets,
            // then the struct around it. The outer array stays open for the next relation.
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
        // The role goes out as the enum's own number, so the values of the enum are part of what
        // clients see and cannot be renumbered freely.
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
        // The set is sent as an array of two 32-bit words, which is why the signature is "au" and
        // not a single number.
        return appendStates(reply, objectAt(tree, index).states);
    });
}

int getAttributes(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return answer(m, data, error, [](sd_bus_message* reply, const ServedTree&, int) {
        // The 1 is the number of entries sd-bus takes from the arguments after it. A second
        // attribute needs a 2 here and another pair of strings.
        return sd_bus_message_append(reply, "a{ss}", 1, "toolkit", "lark");
    });
}

int getApplication(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return answer(m, data, error, [](sd_bus_message* reply, const ServedTree& tree, int) {
        // Index 0 is the application root, so the answer is the same whichever object is asked;
        // the path asked must still exist.
        return appendReference(reply, tree, 0);
    });
}

int getInterfaces(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return answer(m, data, error, [](sd_bus_message* reply, const ServedTree& tree, int index) {
        return appendInterfaces(reply, objectAt(tree, index).interfaces);
    });
}

}  // namespace

// sd-bus checks a call's arguments against the signature here before it runs the handler, but
// nothing compares the reply signature with what the handler appends, so change both together. The
// offset 0 of each property hands its getter the registered pointer unchanged, which served()
// turns into the tree.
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

}  // namespace lark::detail::a11y
