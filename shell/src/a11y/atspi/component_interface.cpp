// The Component interface (where an object is on screen, what is under a
// point) of every object in the window, and the Action interface of buttons.
#include "a11y/atspi/interfaces.h"

#include <cerrno>

namespace lark::detail::a11y {
namespace {

constexpr std::uint32_t kLayerWidget = 3;  // AtspiComponentLayer
constexpr std::uint32_t kLayerWindow = 7;

ServedTree& served(void* data)
{
    return *static_cast<ServedTree*>(data);
}

// A call with no arguments that answers `value` of `type`, for everything
// this shell does not do (move or resize widgets, scroll).
template <typename T>
int constantAnswer(sd_bus_message* m, void* data, sd_bus_error* error, const char* type, T value)
{
    return withTarget(m, data, error, nullptr, [&](int) { return sd_bus_reply_method_return(m, type, value); });
}

int contains(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withCoords(m, data, error, 2, [&](int index, std::int32_t x, std::int32_t y, CoordType type) {
        const PixelRect r = served(data).snapshot.extents(index, type);
        const bool inside = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
        return sd_bus_reply_method_return(m, "b", inside ? 1 : 0);
    });
}

int accessibleAtPoint(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withCoords(m, data, error, 2, [&](int index, std::int32_t x, std::int32_t y, CoordType type) {
        const Snapshot& s = served(data).snapshot;
        const int found = s.descendantAt(index, s.toWindow(index, x, y, type));
        return replyWith(m, [&](sd_bus_message* reply) { return appendReference(reply, served(data), found); });
    });
}

int extents(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withCoords(m, data, error, 0, [&](int index, std::int32_t, std::int32_t, CoordType type) {
        const PixelRect r = served(data).snapshot.extents(index, type);
        return sd_bus_reply_method_return(m, "(iiii)", r.x0, r.y0, r.width(), r.height());
    });
}

int position(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withCoords(m, data, error, 0, [&](int index, std::int32_t, std::int32_t, CoordType type) {
        const PixelRect r = served(data).snapshot.extents(index, type);
        return sd_bus_reply_method_return(m, "ii", r.x0, r.y0);
    });
}

int size(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withTarget(m, data, error, nullptr, [&](int index) {
        const PixelRect r = served(data).snapshot.extents(index, CoordType::Window);
        return sd_bus_reply_method_return(m, "ii", r.width(), r.height());
    });
}

int layer(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withTarget(m, data, error, nullptr, [&](int index) {
        const bool window = served(data).snapshot.objects[static_cast<std::size_t>(index)].id == kFrameId;
        return sd_bus_reply_method_return(m, "u", window ? kLayerWindow : kLayerWidget);
    });
}

int grabFocus(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withTarget(m, data, error, nullptr, [&](int index) {
        const ServedTree& tree = served(data);
        const Object& o = tree.snapshot.objects[static_cast<std::size_t>(index)];
        const auto button = o.button.lock();
        const bool can = button && o.has(State::Focusable) && o.has(State::Showing) && tree.focus;
        if (can)
            tree.focus(button);
        return sd_bus_reply_method_return(m, "b", can ? 1 : 0);
    });
}

int mdiZOrder(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return constantAnswer(m, data, error, "n", std::int16_t{0});
}

int alpha(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return constantAnswer(m, data, error, "d", 1.0);
}

// SetExtents, SetPosition, SetSize, ScrollTo and ScrollToPoint: widgets keep
// their place; the arguments are read only for their types.
int refuse(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return constantAnswer(m, data, error, "b", 0);
}

// The action `index` of a button: there is one, "click".
bool knownAction(std::int32_t index)
{
    return index == 0;
}

// An Action method that takes an action index and answers a string.
int actionText(sd_bus_message* m, void* data, sd_bus_error* error, const char* text)
{
    std::int32_t action = 0;
    return withTarget(
        m, data, error, [&](sd_bus_message* msg) { return sd_bus_message_read(msg, "i", &action); },
        [&](int) {
            if (!knownAction(action))
                return invalidArgument(error, "No action at that index");
            return sd_bus_reply_method_return(m, "s", text);
        });
}

int actionName(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return actionText(m, data, error, "click");
}

int actionLocalizedName(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return actionText(m, data, error, "Click");
}

int actionDescription(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return actionText(m, data, error, "Clicks the button");
}

int actionKeyBinding(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return actionText(m, data, error, "");
}

int actions(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withTarget(m, data, error, nullptr, [&](int) {
        return sd_bus_reply_method_return(m, "a(sss)", 1, "Click", "Clicks the button", "");
    });
}

int doAction(sd_bus_message* m, void* data, sd_bus_error* error)
{
    std::int32_t action = 0;
    return withTarget(
        m, data, error, [&](sd_bus_message* msg) { return sd_bus_message_read(msg, "i", &action); },
        [&](int index) {
            if (!knownAction(action))
                return invalidArgument(error, "No action at that index");
            const ServedTree& tree = served(data);
            const auto button = tree.snapshot.objects[static_cast<std::size_t>(index)].button.lock();
            const bool tapped = button && tree.activate && tree.activate(button);
            return sd_bus_reply_method_return(m, "b", tapped ? 1 : 0);
        });
}

int actionCount(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
                void* data, sd_bus_error* error)
{
    return guarded(error, [&] {
        if (targetOf(served(data), path, error) < 0)
            return -ENOENT;
        return sd_bus_message_append(reply, "i", 1);
    });
}

}  // namespace

const sd_bus_vtable kComponentVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Contains", "iiu", "b", contains, 0),
    SD_BUS_METHOD("GetAccessibleAtPoint", "iiu", "(so)", accessibleAtPoint, 0),
    SD_BUS_METHOD("GetExtents", "u", "(iiii)", extents, 0),
    SD_BUS_METHOD("GetPosition", "u", "ii", position, 0),
    SD_BUS_METHOD("GetSize", "", "ii", size, 0),
    SD_BUS_METHOD("GetLayer", "", "u", layer, 0),
    SD_BUS_METHOD("GetMDIZOrder", "", "n", mdiZOrder, 0),
    SD_BUS_METHOD("GrabFocus", "", "b", grabFocus, 0),
    SD_BUS_METHOD("GetAlpha", "", "d", alpha, 0),
    SD_BUS_METHOD("SetExtents", "iiiiu", "b", refuse, 0),
    SD_BUS_METHOD("SetPosition", "iiu", "b", refuse, 0),
    SD_BUS_METHOD("SetSize", "ii", "b", refuse, 0),
    SD_BUS_METHOD("ScrollTo", "u", "b", refuse, 0),
    SD_BUS_METHOD("ScrollToPoint", "uii", "b", refuse, 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kActionVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("NActions", "i", actionCount, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetDescription", "i", "s", actionDescription, 0),
    SD_BUS_METHOD("GetName", "i", "s", actionName, 0),
    SD_BUS_METHOD("GetLocalizedName", "i", "s", actionLocalizedName, 0),
    SD_BUS_METHOD("GetKeyBinding", "i", "s", actionKeyBinding, 0),
    SD_BUS_METHOD("GetActions", "", "a(sss)", actions, 0),
    SD_BUS_METHOD("DoAction", "i", "b", doAction, 0),
    SD_BUS_VTABLE_END,
};

}  // namespace lark::detail::a11y
