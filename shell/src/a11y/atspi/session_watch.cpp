/*
 * Talks to the launcher over the session bus without blocking and turns what comes back into
 * callbacks. Two match rules, added on construction, both end in `changed`, which carries no
 * value: the owner has to call readStatus() to learn the new state. readStatus() and askAddress()
 * each keep their pending call in a slot, and dropping that slot cancels the call, so at most one
 * of each kind is out. A reply handler clears its slot before it runs the callback, which leaves
 * the callback free to ask again.
 */
#include "a11y/atspi/session_watch.h"

#include "a11y/atspi/bus_timing.h"
#include "a11y/atspi/status_follower.h"

#include <cstring>

namespace lark::detail::a11y {
namespace {

constexpr const char* kLauncherName = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";
constexpr const char* kStatusInterface = "org.a11y.Status";

// Only the launcher's own changes of the status, and only its comings and
// goings: the session bus's other traffic never wakes the thread.
constexpr const char* kPropertiesRule =
    "type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
    "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0='org.a11y.Status'";
// The bus itself sends this signal, both when the name gains an owner and when it loses one, so
// one rule covers a launcher that comes, goes or is replaced.
constexpr const char* kOwnerRule =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.a11y.Bus'";

// The boolean in the variant that comes next in `m`; nullopt for another type.
std::optional<bool> readBoolVariant(sd_bus_message* m)
{
    // A variant of another type is skipped whole, so that statusFrom() can still leave the entry
    // and read the other flag.
    if (sd_bus_message_enter_container(m, 'v', "b") <= 0) {
        sd_bus_message_skip(m, "v");
        return std::nullopt;
    }
    // sd-bus stores a "b" as an int; a C++ bool here would be written past its end.
    int value = 0;
    const bool ok = sd_bus_message_read(m, "b", &value) > 0;
    sd_bus_message_exit_container(m);
    if (!ok)
        return std::nullopt;
    return value != 0;
}

// Tells whether an error answer means that no launcher is there to ask
// (rather than one that failed, or did not answer in time).
bool launcherAbsent(sd_bus_message* reply)
{
    return sd_bus_message_is_method_error(reply, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
           sd_bus_message_is_method_error(reply, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
}

// Whether GetAll's answer says accessibility is on; nullopt when it says
// nothing readable.
std::optional<bool> statusFrom(sd_bus_message* reply)
{
    if (sd_bus_message_enter_container(reply, 'a', "{sv}") <= 0)
        return std::nullopt;
    std::optional<bool> isEnabled, screenReader;
    // Each branch has to consume the entry's value, because sd-bus refuses to leave a container
    // that is not read to its end.
    while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(reply, "s", &name) <= 0)
            return std::nullopt;
        if (std::strcmp(name, "IsEnabled") == 0)
            isEnabled = readBoolVariant(reply);
        else if (std::strcmp(name, "ScreenReaderEnabled") == 0)
            screenReader = readBoolVariant(reply);
        else if (sd_bus_message_skip(reply, "v") < 0)
            return std::nullopt;
        if (sd_bus_message_exit_container(reply) < 0)
            return std::nullopt;
    }
    return statusIsOn(isEnabled, screenReader);
}

}  // namespace

SessionWatch::SessionWatch(sd_bus* bus, Callbacks callbacks) : bus_(bus), callbacks_(std::move(callbacks))
{
    // Both rules are queued before any status read on this connection, so a change that follows
    // the read's answer is not missed.
    sd_bus_add_match_async(bus_, &propertiesMatch_, kPropertiesRule, onChanged, nullptr, this);
    sd_bus_add_match_async(bus_, &ownerMatch_, kOwnerRule, onChanged, nullptr, this);
}

SessionWatch::~SessionWatch()
{
    // Dropping the slots removes the matches and cancels pending calls, so no handler runs later
    // with a dangling `this`. Null slots are ignored.
    for (sd_bus_slot* slot : {propertiesMatch_, ownerMatch_, statusCall_, addressCall_})
        sd_bus_slot_unref(slot);
}

sd_bus_slot* SessionWatch::callLauncher(const char* interface, const char* method,
                                        sd_bus_message_handler_t onReply, const char* argument)
{
    sd_bus_message* call = nullptr;
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &call, kLauncherName, kLauncherPath, interface, method);
    if (r >= 0 && argument)
        r = sd_bus_message_append(call, "s", argument);
    // Without auto-start the bus answers with an error when nobody owns the name, which
    // launcherAbsent() recognises.
    if (r >= 0)
        r = sd_bus_message_set_auto_start(call, 0);
    if (r >= 0)
        r = sd_bus_call_async(bus_, &slot, call, onReply, this, kCallTimeoutUsec);
    // sd-bus holds its own reference to a sent call, so ours is dropped on success and failure
    // alike.
    sd_bus_message_unref(call);
    return r >= 0 ? slot : nullptr;
}

void SessionWatch::readStatus()
{
    // Cancels the read before it. If the new call cannot be sent, the failure is reported before
    // readStatus() returns.
    sd_bus_slot_unref(statusCall_);
    statusCall_ = callLauncher("org.freedesktop.DBus.Properties", "GetAll", onStatus, kStatusInterface);
    if (!statusCall_ && callbacks_.statusReadFailed)
        callbacks_.statusReadFailed();
}

void SessionWatch::askAddress()
{
    sd_bus_slot_unref(addressCall_);
    addressCall_ = callLauncher("org.a11y.Bus", "GetAddress", onAddress, nullptr);
    if (!addressCall_ && callbacks_.addressFound)
        callbacks_.addressFound(std::nullopt);
}

int SessionWatch::onChanged(sd_bus_message*, void* self, sd_bus_error*)
{
    auto* watch = static_cast<SessionWatch*>(self);
    if (watch->callbacks_.changed)
        watch->callbacks_.changed();
    return 0;
}

int SessionWatch::onStatus(sd_bus_message* reply, void* self, sd_bus_error*)
{
    auto* watch = static_cast<SessionWatch*>(self);
    // Cleared before the callback: clearing it afterwards would cancel a read that the callback
    // had just started.
    watch->statusCall_ = sd_bus_slot_unref(watch->statusCall_);
    // A timeout also arrives as an error reply, and counts as a failed read. An absent launcher is
    // a real answer and goes to statusRead as nullopt.
    if (sd_bus_message_is_method_error(reply, nullptr) && !launcherAbsent(reply)) {
        if (watch->callbacks_.statusReadFailed)
            watch->callbacks_.statusReadFailed();
    } else if (watch->callbacks_.statusRead) {
        watch->callbacks_.statusRead(launcherAbsent(reply) ? std::nullopt : statusFrom(reply));
    }
    return 0;
}

int SessionWatch::onAddress(sd_bus_message* reply, void* self, sd_bus_error*)
{
    auto* watch = static_cast<SessionWatch*>(self);
    watch->addressCall_ = sd_bus_slot_unref(watch->addressCall_);
    const char* address = nullptr;
    std::optional<std::string> found;
    // `address` points into the reply, so it is copied into `found`. Errors of every kind become
    // nullopt here.
    if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "s", &address) > 0)
        found = address;
    if (watch->callbacks_.addressFound)
        watch->callbacks_.addressFound(found);
    return 0;
}

}  // namespace lark::detail::a11y
