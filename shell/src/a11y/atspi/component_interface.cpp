// The Component interface of every object in the window: where it is on
// screen, what is under a point, the focus; it neither moves nor resizes.
#include "a11y/atspi/interface_helpers.h"

namespace lark::detail::a11y {
namespace {

// Layer numbers as they go out on the bus: the frame answers the window layer, and every other
// object the widget layer.
constexpr std::uint32_t kLayerWidget = 3;  // AtspiComponentLayer
constexpr std::uint32_t kLayerWindow = 7;

// Answers `value` of `type` to a call with no arguments, for what never
// changes here (the z order among MDI windows, the opacity).
template <typename T>
int constantAnswer(sd_bus_message* m, void* data, sd_bus_error* error, const char* type, T value)
{
    // `value` goes through a variadic call, so T must be exactly what `type` names: an int16_t for
    // "n", a double for "d". Passing 1 instead of 1.0 for "d" would make sd-bus read a double that
    // was never passed.
    return withTarget(m, data, error, nullptr, [&](int) { return sd_bus_reply_method_return(m, type, value); });
}

int contains(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withCoords(m, data, error, 2, [&](int index, std::int32_t x, std::int32_t y, CoordType type) {
        // The rectangle is asked for in the caller's own coordinate type, so the point can be
        // compared with it unconverted.
        const PixelRect r = served(data).snapshot.extents(index, type);
        // The right and bottom edges are outside: with x0 = 10 and x1 = 20, 10 to 19 are inside
        // and 20 is not, so two objects that share an edge never both contain a point.
        const bool inside = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
        return sd_bus_reply_method_return(m, "b", inside ? 1 : 0);
    });
}

int accessibleAtPoint(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withCoords(m, data, error, 2, [&](int index, std::int32_t x, std::int32_t y, CoordType type) {
        const Snapshot& s = served(data).snapshot;
        // The search works in window coordinates, so the point is converted first. Should the
        // result be negative, appendReference answers the null reference, not an error.
        const int found = s.descendantAt(index, s.toWindow(index, x, y, type));
        return replyWith(m, [&](sd_bus_message* reply) { return appendReference(reply, served(data), found); });
    });
}

int extents(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withCoords(m, data, error, 0, [&](int index, std::int32_t, std::int32_t, CoordType type) {
        const PixelRect r = served(data).snapshot.extents(index, type);
        // The reply carries width and height, not the far corner.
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
        // GetSize brings no coordinate type, so window coordinates are chosen here; the origin
        // does not reach the reply.
        const PixelRect r = served(data).snapshot.extents(index, CoordType::Window);
        return sd_bus_reply_method_return(m, "ii", r.width(), r.height());
    });
}

int layer(sd_bus_message* m, void* data, sd_bus_error* error)
{
    return withTarget(m, data, error, nullptr, [&](int index) {
        // The frame is known by its id, not by its index, so this does not depend on where it
        // stands in the snapshot.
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
        // The focus is asked for only if the button still exists, the snapshot has it both
        // focusable and showing, and a callback is set. An object without a button therefore
        // answers false.
        const bool can = button && o.has(State::Focusable) && o.has(State::Showing) && tree.focus;
        if (can)
            tree.focus(button);
        // True means that the request was passed on, not that the focus has already moved: `can`
        // is settled before the callback runs, and the callback's outcome is not looked at.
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

}  // namespace

// The setters and scroll methods share one handler, which answers false without reading their
// arguments, so their differing signatures need no code of their own.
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
}  // namespace lark::detail::a11y
