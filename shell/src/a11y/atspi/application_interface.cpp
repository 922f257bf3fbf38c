// The Application interface of the root object: the toolkit, its version,
// the id the registry gives, and the locale.
#include "a11y/atspi/interface_helpers.h"

namespace lark::detail::a11y {
namespace {

LARK_A11Y_PROPERTY(getToolkitName, "s", "lark")
LARK_A11Y_PROPERTY(getVersion, "s", tree.toolkitVersion.c_str())
LARK_A11Y_PROPERTY(getAtspiVersion, "s", "2.1")
LARK_A11Y_PROPERTY(getId, "i", tree.applicationId)

int setId(sd_bus*, const char* path, const char*, const char*, sd_bus_message* value,
          void* data, sd_bus_error* error)
{
    return guarded(error, [&] {
        ServedTree& tree = served(data);
        // The path is checked before anything is written, so a call to an unknown object leaves
        // the id as it was.
        if (targetOf(tree, path, error) < 0)
            return -ENOENT;
        // Read into a local first: if the read fails, the tree keeps its old id.
        std::int32_t id = 0;
        const int r = sd_bus_message_read(value, "i", &id);
        if (r < 0)
            return r;
        // From here on getId answers this id.
        tree.applicationId = id;
        return 0;
    });
}

int getApplicationLocale(sd_bus_message* m, void* data, sd_bus_error* error)
{
    std::uint32_t category = 0;  // AtspiLocaleType; one locale serves them all
    // The reading callback comes last in the argument list but runs first, before the reply is
    // created.
    return answer(
        m, data, error,
        [](sd_bus_message* reply, const ServedTree& tree, int) {
            return sd_bus_message_append(reply, "s", tree.locale.c_str());
        },
        [&](sd_bus_message* msg) { return sd_bus_message_read(msg, "u", &category); });
}

}  // namespace

// Id is the one writable property. The three marked constant may be cached by clients, so
// tree.toolkitVersion must not change once the object is served.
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
