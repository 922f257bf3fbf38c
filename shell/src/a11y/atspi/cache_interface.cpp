// The Cache interface at kCachePath: every object with what a reader asks
// of each first, so that it need not ask object by object.
#include "a11y/atspi/interface_helpers.h"

namespace lark::detail::a11y {
namespace {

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

}  // namespace lark::detail::a11y
