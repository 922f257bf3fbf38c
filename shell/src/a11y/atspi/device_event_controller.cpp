#include "a11y/atspi/device_event_controller.h"

namespace lark::detail::a11y {
namespace {

constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
constexpr const char* kControllerPath = "/org/a11y/atspi/registry/deviceeventcontroller";
constexpr const char* kControllerInterface = "org.a11y.atspi.DeviceEventController";
// AtspiEventType
constexpr std::uint32_t kKeyPressed = 0;
constexpr std::uint32_t kKeyReleased = 1;

}  // namespace

DeviceEventSender::DeviceEventSender(sd_bus* bus, KeyRelay& relay, std::uint64_t maxQueued)
    : bus_(bus), relay_(relay), maxQueued_(maxQueued)
{
}

DeviceEventSender::~DeviceEventSender()
{
    for (auto& [id, call] : calls_)
        sd_bus_slot_unref(call.slot);
}

void DeviceEventSender::sendWaiting()
{
    for (auto& [id, e] : relay_.take()) {
        std::uint64_t queued = 0;
        if (sd_bus_get_n_queued_write(bus_, &queued) < 0 || queued >= maxQueued_) {
            relay_.answer(id, false);
            continue;
        }
        Call& call = calls_[id];
        call = {this, id, nullptr};
        // The registry's interface description says (uiuuisb), but the
        // registry itself takes the key code and the modifiers as int32
        // (uiiiisb) or int16, and refuses uint32 with InvalidArgs.
        const int r = sd_bus_call_method_async(
            bus_, &call.slot, kRegistryName, kControllerPath, kControllerInterface, "NotifyListenersSync",
            onAnswer, &call, "(uiiiisb)", e.pressed ? kKeyPressed : kKeyReleased, e.keysym,
            static_cast<std::int32_t>(e.keycode), static_cast<std::int32_t>(e.modifiers), e.timestamp,
            e.text.c_str(), e.isText ? 1 : 0);
        if (r < 0) {
            calls_.erase(id);
            relay_.answer(id, false);
        }
    }
}

int DeviceEventSender::onAnswer(sd_bus_message* reply, void* data, sd_bus_error*)
{
    const auto* call = static_cast<Call*>(data);
    DeviceEventSender* sender = call->sender;
    const std::uint64_t id = call->id;
    int consumed = 0;
    // An error (no registry, no answer in time) consumes nothing.
    if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "b", &consumed) <= 0)
        consumed = 0;
    sd_bus_slot_unref(call->slot);
    sender->calls_.erase(id);  // `call` is gone from here on
    sender->relay_.answer(id, consumed != 0);
    return 0;
}

}  // namespace lark::detail::a11y
