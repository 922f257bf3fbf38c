// The Action interface of buttons: one action, "click", which taps the
// button as a user does.
#include "a11y/atspi/interface_helpers.h"

namespace lark::detail::a11y {
namespace {

// The action `index` of a button: there is one, "click".
bool knownAction(std::int32_t index)
{
    return index == 0;
}

// An Action method that takes an action index and answers a string.
int actionText(sd_bus_message* m, void* data, sd_bus_error* error, const char* text)
{
    // The index is read and checked even though the text does not depend on the object: index 0
    // gets `text`, and 1 or -1 gets InvalidArgs.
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
        // One struct of localized name, description and key binding. The texts repeat those of the
        // single getters above, so change them together.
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
            // The snapshot does not keep the button alive: lock() gives null once it is gone, and
            // otherwise holds it until the tap has been handed over.
            const auto button = tree.snapshot.objects[static_cast<std::size_t>(index)].button.lock();
            // A button that is gone, a missing callback and a refused tap all answer false rather
            // than an error.
            const bool tapped = button && tree.activate && tree.activate(button);
            // sd-bus reads a "b" from an int, hence 1 or 0.
            return sd_bus_reply_method_return(m, "b", tapped ? 1 : 0);
        });
}

// Must agree with knownAction and with the array length in actions.
LARK_A11Y_PROPERTY(actionCount, "i", 1)

}  // namespace

// NActions is marked constant, which tells clients they may keep the value without asking again.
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
