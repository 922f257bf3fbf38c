// Threads: each AppearanceWatcher starts one thread of its own, a
// BusThread named "lark-portal". That thread alone finds the bus, owns the
// connection and every field of SettingsFollower, and calls onChange. The
// owner's thread only has the BusThread stop and join it; the two share
// nothing else, so there is no lock.
#include "platform/appearance.h"

#include "appearance_settings.h"
#include "platform/bus_thread.h"
#include "portal_value.h"

#include <systemd/sd-bus.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <deque>

namespace platform {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
// The portal's owner as the bus announces it; a new one is asked again.
constexpr const char* kPortalOwnerRule =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.freedesktop.portal.Desktop'";
// sd-bus's "no timeout" for a call.
constexpr std::uint64_t kNoTimeout = UINT64_MAX;

// Whether a failed ReadOne is worth asking again as Read: not when the call
// timed out, nobody owns the portal name, or the connection is gone.
bool worthFallingBack(sd_bus_message* reply)
{
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    for (const char* name : {SD_BUS_ERROR_NO_REPLY, SD_BUS_ERROR_TIMEOUT,
                             SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER,
                             SD_BUS_ERROR_DISCONNECTED}) {
        if (sd_bus_error_has_name(error, name))
            return false;
    }
    return true;
}

// A SettingChanged signal for a followed key, waiting for the owner of the
// portal name to be looked up.
struct HeldSignal {
    std::string sender;
    Setting setting;
    SettingValue value;
};

class SettingsFollower;

// What a call to the portal asked about, for its reply handler: one for
// each setting, living as long as the follower.
struct Question {
    SettingsFollower* follower = nullptr;
    Setting setting = Setting::ColorScheme;
};

// Follows the appearance settings on one bus connection; lives on the
// watcher's thread.
class SettingsFollower {
public:
    SettingsFollower(const AppearanceWatcher::Callback& onChange,
                     std::chrono::milliseconds replyTimeout);
    ~SettingsFollower();
    SettingsFollower(const SettingsFollower&) = delete;
    SettingsFollower& operator=(const SettingsFollower&) = delete;

    // Follows the bus at `address` (none: no bus) until `stopFd` is readable.
    void run(const std::optional<std::string>& address, int stopFd);

private:
    void closeBus();
    void subscribe();
    void askAll();
    void ask(const char* method, Setting setting, sd_bus_message_handler_t onReply);
    void noteOwner(sd_bus_message* reply);
    void heard(const char* sender, Setting setting, const SettingValue& value);
    void lookUpOwner();
    void apply(Setting setting, const SettingValue& value);

    static int onSubscribed(sd_bus_message* reply, void* self, sd_bus_error*);
    static int onReadOneReply(sd_bus_message* reply, void* question, sd_bus_error*);
    static int onReadReply(sd_bus_message* reply, void* question, sd_bus_error*);
    static int onSettingChanged(sd_bus_message* signal, void* self, sd_bus_error*);
    static int onOwner(sd_bus_message* reply, void* self, sd_bus_error*);
    static int onOwnerChanged(sd_bus_message* signal, void* self, sd_bus_error*);

    const AppearanceWatcher::Callback& onChange_;
    std::uint64_t timeoutUsec_;
    BusLink link_;  // the session bus
    std::array<Question, kSettingCount> questions_;  // by Setting
    AppearanceSettings settings_;
    Appearance current_;  // as last told; the default Appearance at first
    std::string owner_;   // unique name of the portal's owner as last seen
    bool lookingUpOwner_ = false;
    std::deque<HeldSignal> held_;
};

SettingsFollower::SettingsFollower(const AppearanceWatcher::Callback& onChange,
                                   std::chrono::milliseconds replyTimeout)
    : onChange_(onChange),
      // sd-bus reads a timeout of 0 as "its default", 25 seconds.
      timeoutUsec_(static_cast<std::uint64_t>(
          std::max<std::int64_t>(1, std::chrono::microseconds(replyTimeout).count())))
{
    for (const Setting setting : kSettings)
        questions_[static_cast<std::size_t>(setting)] = {this, setting};
}

SettingsFollower::~SettingsFollower()
{
    closeBus();
}

void SettingsFollower::run(const std::optional<std::string>& address, int stopFd)
{
    // Replies have their own timeouts, but before the connection is up only
    // sd-bus's much longer authentication timeout would apply: it must be up
    // within the reply timeout, a tcp: host name's lookup included.
    if (address && link_.open(*address, stopFd, timeoutUsec_, timeoutUsec_))
        subscribe();
    for (;;) {
        if (!link_.service())
            closeBus();
        BusWait wait(stopFd);
        wait.watch(link_);
        switch (wait.wait()) {
        case BusWait::Outcome::Stop:
            return;
        case BusWait::Outcome::Failed:
            if (!link_.isOpen())
                return;  // Only the stop was left to wait for; join() does not need it.
            closeBus();
            break;
        case BusWait::Outcome::Woken:
            break;
        }
    }
}

// Drops the connection; its callbacks are freed with it and never run.
void SettingsFollower::closeBus()
{
    link_.close();
    held_.clear();
    lookingUpOwner_ = false;
}

// Asks the bus for changes of the portal's owner and for SettingChanged from
// the portal, then asks the portal. The bus handles the requests in the
// order they were sent, so no owner that comes after the questions is
// missed.
void SettingsFollower::subscribe()
{
    sd_bus_add_match_async(link_.bus(), nullptr, kPortalOwnerRule, onOwnerChanged, nullptr, this);
    if (sd_bus_match_signal_async(link_.bus(), nullptr, kPortalName, kPortalPath, kSettingsInterface,
                                  "SettingChanged", onSettingChanged, onSubscribed, this) < 0)
        askAll();
}

// Asks for every setting at once, so that no answer waits for another.
void SettingsFollower::askAll()
{
    for (const Setting setting : kSettings)
        ask("ReadOne", setting, onReadOneReply);
}

// Calls `method` for `setting` on the portal without a timeout of its own:
// nothing waits for the answer, and one that comes late (a portal that
// D-Bus activation is still starting at login) still counts. The call never
// stays open for ever without cause: the bus answers it with an error when
// the portal goes away.
void SettingsFollower::ask(const char* method, Setting setting, sd_bus_message_handler_t onReply)
{
    const SettingKey& key = keyOf(setting);
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(link_.bus(), &call, kPortalName, kPortalPath, kSettingsInterface,
                                       method) >= 0 &&
        sd_bus_message_append(call, "ss", key.nameSpace, key.key) >= 0)
        sd_bus_call_async(link_.bus(), nullptr, call, onReply,
                          &questions_[static_cast<std::size_t>(setting)], kNoTimeout);
    sd_bus_message_unref(call);
}

// Takes the unique name that answered a portal call as the portal's owner.
// Errors made up by the bus or by sd-bus itself carry no unique name.
void SettingsFollower::noteOwner(sd_bus_message* reply)
{
    const char* sender = sd_bus_message_get_sender(reply);
    if (sender && sender[0] == ':')
        owner_ = sender;
}

// Takes a signal from `sender` when it owns the portal name; when it is not
// the owner known so far, the owner is looked up again (the portal may have
// restarted) and the signal waits for the answer, behind any held before.
void SettingsFollower::heard(const char* sender, Setting setting, const SettingValue& value)
{
    if (held_.empty() && owner_ == sender) {
        apply(setting, value);
        return;
    }
    held_.push_back({sender, setting, value});
    if (!lookingUpOwner_)
        lookUpOwner();
}

// Asks the bus who owns the portal name now.
void SettingsFollower::lookUpOwner()
{
    lookingUpOwner_ =
        sd_bus_call_method_async(link_.bus(), nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "GetNameOwner", onOwner, this, "s",
                                 kPortalName) >= 0;
    if (!lookingUpOwner_)
        held_.clear();
}

// Takes `value` for `setting` and tells the owner when the Appearance it
// makes is a change. A value of the wrong type changes nothing.
void SettingsFollower::apply(Setting setting, const SettingValue& value)
{
    if (!settings_.take(setting, value))
        return;
    const Appearance next = settings_.appearance();
    if (next == current_)
        return;
    current_ = next;
    if (!onChange_)
        return;
    try {
        onChange_(current_);
    } catch (...) {
        // Nothing may unwind through sd-bus's C frames; the change stands.
    }
}

int SettingsFollower::onSubscribed(sd_bus_message*, void* self, sd_bus_error*)
{
    // Asked even when the match failed: the first answers still count.
    static_cast<SettingsFollower*>(self)->askAll();
    return 0;
}

int SettingsFollower::onReadOneReply(sd_bus_message* reply, void* question, sd_bus_error*)
{
    const auto& q = *static_cast<const Question*>(question);
    q.follower->noteOwner(reply);
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        // An old portal without ReadOne; on one that has it, a key it does
        // not know is not found by Read either, at the cost of one call.
        if (worthFallingBack(reply))
            q.follower->ask("Read", q.setting, onReadReply);
        return 0;
    }
    // An unreadable answer leaves what was known (or what a signal said).
    if (const auto value = readNestedValue(reply, 1))
        q.follower->apply(q.setting, *value);
    return 0;
}

int SettingsFollower::onReadReply(sd_bus_message* reply, void* question, sd_bus_error*)
{
    const auto& q = *static_cast<const Question*>(question);
    q.follower->noteOwner(reply);
    if (sd_bus_message_is_method_error(reply, nullptr))
        return 0;
    // Read wraps the value in one variant more than ReadOne does.
    if (const auto value = readNestedValue(reply, 2))
        q.follower->apply(q.setting, *value);
    return 0;
}

int SettingsFollower::onSettingChanged(sd_bus_message* signal, void* self, sd_bus_error*)
{
    const char* nameSpace = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(signal, "ss", &nameSpace, &key) <= 0)
        return 0;
    const std::optional<Setting> setting = settingAt(nameSpace, key);
    if (!setting)
        return 0;
    // A value of the wrong type is dropped rather than read as "unreadable":
    // it says nothing about the preference.
    const std::optional<SettingValue> value = readNestedValue(signal, 1);
    const char* sender = sd_bus_message_get_sender(signal);
    if (value && fits(*setting, *value) && sender)
        static_cast<SettingsFollower*>(self)->heard(sender, *setting, *value);
    return 0;
}

int SettingsFollower::onOwner(sd_bus_message* reply, void* self, sd_bus_error*)
{
    auto* follower = static_cast<SettingsFollower*>(self);
    follower->lookingUpOwner_ = false;
    const char* owner = nullptr;
    if (!sd_bus_message_is_method_error(reply, nullptr) &&
        sd_bus_message_read(reply, "s", &owner) > 0)
        follower->owner_ = owner;
    else
        follower->owner_.clear();
    std::deque<HeldSignal> held;
    held.swap(follower->held_);
    for (const HeldSignal& signal : held) {
        if (signal.sender == follower->owner_)
            follower->apply(signal.setting, signal.value);
    }
    return 0;
}

int SettingsFollower::onOwnerChanged(sd_bus_message* signal, void* self, sd_bus_error*)
{
    // A portal that appeared after the first questions, or restarted, has
    // not been asked yet: its answers may differ from what was known.
    auto* follower = static_cast<SettingsFollower*>(self);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) <= 0 ||
        std::strcmp(name, kPortalName) != 0)
        return 0;
    follower->owner_ = newOwner;
    if (newOwner[0] != '\0')
        follower->askAll();
    return 0;
}

// Blocks the asynchronous signals in the calling thread, so that the
// program's handlers run on its other threads.
void blockAsyncSignals()
{
    sigset_t set;
    sigfillset(&set);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
        sigdelset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

AppearanceWatcher::AppearanceWatcher(BusAddressSource findAddress, Callback onChange,
                                     std::chrono::milliseconds replyTimeout)
{
    // The watcher thread; what it owns is told at the top of this file.
    // Without an eventfd or a thread to be had, nothing runs: the
    // Appearance stays the default one.
    thread_ = std::make_unique<BusThread>(
        "lark-portal", [findAddress = std::move(findAddress), onChange = std::move(onChange),
                        replyTimeout](int stopFd) {
            blockAsyncSignals();
            const std::optional<std::string> address = findAddress ? findAddress() : std::nullopt;
            SettingsFollower follower(onChange, replyTimeout);
            follower.run(address, stopFd);
        });
}

AppearanceWatcher::~AppearanceWatcher() = default;

}  // namespace platform
