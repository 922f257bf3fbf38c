/*
 * Exports a tree of accessible objects on a D-Bus connection through sd-bus and sends signals when
 * the tree changes. The constructor installs callbacks that reach tree_ through raw pointers,
 * which hold until the destructor releases the slots. registerWhenReady() starts registration,
 * onEmbedded() completes it, and a failure sets retryAt_ for a later round. update() swaps in a
 * new snapshot and passes the differences to send(), which counts in dropped_ what it could not
 * send.
 */
#include "a11y/atspi/tree_server.h"

#include "platform/bus_connection.h"

#include <cstdlib>
#include <cstring>

namespace lark::detail::a11y {
namespace {

constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
constexpr const char* kSocketInterface = "org.a11y.atspi.Socket";
constexpr const char* kObjectEvents = "org.a11y.atspi.Event.Object";
constexpr const char* kWindowEvents = "org.a11y.atspi.Event.Window";
constexpr const char* kFocusEvents = "org.a11y.atspi.Event.Focus";

struct Served {
    Interface flag;
    const char* name;
    const sd_bus_vtable* vtable;
};
const Served kServed[] = {
    {kAccessible, "org.a11y.atspi.Accessible", kAccessibleVtable},
    {kApplication, "org.a11y.atspi.Application", kApplicationVtable},
    {kComponent, "org.a11y.atspi.Component", kComponentVtable},
    {kAction, "org.a11y.atspi.Action", kActionVtable},
    {kText, "org.a11y.atspi.Text", kTextVtable},
};

// The interface flag of a D-Bus interface name; 0 for others.
unsigned flagOf(const char* interface)
{
    for (const Served& s : kServed) {
        if (interface && std::strcmp(interface, s.name) == 0)
            return s.flag;
    }
    return 0;
}

// An event's signal: the interface, the member and how its value is typed.
struct SignalShape {
    const char* interface;
    const char* member;
    const char* detail;  // for events that carry a fixed one
};

SignalShape shapeOf(const Event& e)
{
    switch (e.kind) {
    case Event::Kind::ChildrenChanged: return {kObjectEvents, "ChildrenChanged", nullptr};
    case Event::Kind::NameChanged: return {kObjectEvents, "PropertyChange", "accessible-name"};
    case Event::Kind::DescriptionChanged: return {kObjectEvents, "PropertyChange", "accessible-description"};
    case Event::Kind::TextChanged: return {kObjectEvents, "TextChanged", nullptr};
    case Event::Kind::StateChanged: return {kObjectEvents, "StateChanged", nullptr};
    case Event::Kind::Focus: return {kFocusEvents, "Focus", ""};
    case Event::Kind::Activate: return {kWindowEvents, "Activate", ""};
    case Event::Kind::Deactivate: return {kWindowEvents, "Deactivate", ""};
    case Event::Kind::BoundsChanged: return {kObjectEvents, "BoundsChanged", ""};
    }
    return {kObjectEvents, "PropertyChange", ""};
}

// Appends an event's value, the variant after detail1 and detail2.
int appendValue(sd_bus_message* m, const Event& e, const std::string& busName)
{
    switch (e.kind) {
    case Event::Kind::ChildrenChanged:
        return sd_bus_message_append(m, "v", "(so)", busName.c_str(), objectPath(e.child).c_str());
    case Event::Kind::NameChanged:
    case Event::Kind::DescriptionChanged:
    case Event::Kind::TextChanged:
    case Event::Kind::Activate:
    case Event::Kind::Deactivate: return sd_bus_message_append(m, "v", "s", e.text.c_str());
    case Event::Kind::BoundsChanged:
        return sd_bus_message_append(m, "v", "(iiii)", e.bounds.x0, e.bounds.y0, e.bounds.width(),
                                     e.bounds.height());
    case Event::Kind::StateChanged:
    case Event::Kind::Focus: break;
    }
    // State and focus events have no value of their own, but the signal's signature still needs a
    // variant here, so they carry the integer 0.
    return sd_bus_message_append(m, "v", "i", 0);
}

}  // namespace

TreeServer::TreeServer(sd_bus* bus, ServedTree tree) : bus_(bus), tree_(std::move(tree))
{
    ok_ = true;
    for (const Served& s : kServed) {
        sd_bus_slot* slot = nullptr;
        // A fallback vtable answers for every path below the prefix, so objects may come and go
        // with snapshots without being registered one by one. After a refusal the remaining
        // interfaces are still tried.
        if (sd_bus_add_fallback_vtable(bus_, &slot, kObjectPathPrefix, s.name, s.vtable, findObject, this) < 0) {
            ok_ = false;
            continue;
        }
        slots_.push_back(slot);
    }
    sd_bus_slot* slot = nullptr;
    // The handlers get the address of tree_ itself; update() replaces what it holds, not where it
    // is.
    if (sd_bus_add_object_vtable(bus_, &slot, kCachePath, "org.a11y.atspi.Cache", kCacheVtable, &tree_) >= 0)
        slots_.push_back(slot);
    else
        ok_ = false;
    slot = nullptr;
    if (sd_bus_add_node_enumerator(bus_, &slot, kObjectPathPrefix, listObjects, this) >= 0)
        slots_.push_back(slot);
    // A registry that starts (again) announces itself: register there.
    slot = nullptr;
    if (sd_bus_match_signal_async(bus_, &slot, kRegistryName, nullptr, kSocketInterface, "Available",
                                  onRegistryAvailable, nullptr, this) >= 0)
        slots_.push_back(slot);
}

TreeServer::~TreeServer()
{
    // Releasing the slot cancels a call in flight, so no reply can reach onEmbedded() with a dead
    // server. A null slot is accepted.
    sd_bus_slot_unref(embedCall_);
    for (sd_bus_slot* slot : slots_)
        sd_bus_slot_unref(slot);
}

void TreeServer::registerWhenReady()
{
    if (retryAt_ != UINT64_MAX && retryAt_ <= platform::monotonicUsec()) {
        // Cleared before embed(), which sets a new time when the call cannot even be queued.
        retryAt_ = UINT64_MAX;
        embed();
    }
    // Only the first registration starts here. Once embedSent_ is set, later ones come from the
    // retry above or from onRegistryAvailable().
    if (embedSent_ || sd_bus_is_ready(bus_) <= 0)
        return;
    const char* name = nullptr;
    if (sd_bus_get_unique_name(bus_, &name) < 0 || !name)
        return;
    // embed() sends this name as the application's address, so it must be known first.
    tree_.busName = name;
    embedSent_ = true;
    embed();
}

void TreeServer::embed()
{
    // Dropping the earlier call keeps its late reply from being taken for the new one's. Until the
    // new reply comes, update() stores snapshots without sending events.
    sd_bus_slot_unref(embedCall_);
    embedCall_ = nullptr;
    registered_ = false;
    if (sd_bus_call_method_async(bus_, &embedCall_, kRegistryName, kRootPath, kSocketInterface, "Embed",
                                 onEmbedded, this, "(so)", tree_.busName.c_str(), kRootPath) < 0)
        retryAt_ = embedDelay_.nextDue();
}

int TreeServer::onEmbedded(sd_bus_message* reply, void* self, sd_bus_error*)
{
    auto* server = static_cast<TreeServer*>(self);
    server->embedCall_ = sd_bus_slot_unref(server->embedCall_);
    const char* name = nullptr;
    const char* path = nullptr;
    if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "(so)", &name, &path) <= 0) {
        // No registry yet (it announces itself when it comes), or a busy or
        // broken one that may answer the next time.
        server->retryAt_ = server->embedDelay_.nextDue();
        return 0;
    }
    server->tree_.desktopName = name;
    server->tree_.desktopPath = path;
    server->registered_ = true;
    server->embedDelay_.reset();
    server->retryAt_ = UINT64_MAX;
    // Changes made while unregistered were not sent, so the activation events are built from the
    // snapshot held now.
    server->sendAll(activationEvents(server->tree_.snapshot));
    return 0;
}

int TreeServer::onRegistryAvailable(sd_bus_message*, void* self, sd_bus_error*)
{
    auto* server = static_cast<TreeServer*>(self);
    // Before the first embed() the bus name is not set; registerWhenReady() registers once it is.
    if (server->embedSent_) {
        server->embedDelay_.reset();
        server->retryAt_ = UINT64_MAX;
        server->embed();
    }
    return 0;
}

int TreeServer::findObject(sd_bus*, const char* path, const char* interface, void* self, void** found,
                           sd_bus_error*)
{
    auto* server = static_cast<TreeServer*>(self);
    const Snapshot& s = server->tree_.snapshot;
    const int index = path ? s.indexAtPath(path) : -1;
    // With kAccessible and kComponent set, a call on the Text interface leaves 0 after the mask
    // and finds nothing; an unknown interface has flag 0 and fails alike.
    if (index < 0 || (s.objects[static_cast<std::size_t>(index)].interfaces & flagOf(interface)) == 0)
        return 0;
    *found = &server->tree_;
    return 1;
}

int TreeServer::listObjects(sd_bus*, const char*, void* self, char*** nodes, sd_bus_error*)
{
    const Snapshot& s = static_cast<TreeServer*>(self)->tree_.snapshot;
    // sd-bus takes over the array and its strings and releases them with free(), hence calloc and
    // strdup. The extra zeroed entry is the null that ends the list.
    auto** list = static_cast<char**>(std::calloc(s.objects.size() + 1, sizeof(char*)));
    if (!list)
        return -ENOMEM;
    for (std::size_t i = 0; i < s.objects.size(); ++i) {
        list[i] = strdup(s.pathOf(static_cast<int>(i)).c_str());
        if (!list[i]) {
            for (std::size_t j = 0; j < i; ++j)
                std::free(list[j]);
            std::free(list);
            return -ENOMEM;
        }
    }
    *nodes = list;
    return 0;
}

bool TreeServer::congested() const
{
    std::uint64_t queued = 0;
    // A failed query counts as not congested.
    return sd_bus_get_n_queued_write(bus_, &queued) >= 0 && queued >= kMaxQueuedMessages;
}

void TreeServer::update(Snapshot next)
{
    // Compared before the move below, while the old snapshot is still there.
    const std::vector<Event> events = changesBetween(tree_.snapshot, next);
    tree_.snapshot = std::move(next);
    tree_.carets.clear();
    // Before the registry has the application, nobody can place its events;
    // registration tells what matters of the tree as it is then.
    if (!registered_)
        return;
    sendAll(events);
}

void TreeServer::sendAll(const std::vector<Event>& events)
{
    for (const Event& e : events)
        send(e);
}

void TreeServer::send(const Event& e)
{
    // Checked for each event, so a long batch can be cut off partway when the queue reaches the
    // limit.
    if (congested()) {
        ++dropped_;
        return;
    }
    const SignalShape shape = shapeOf(e);
    sd_bus_message* m = nullptr;
    // r carries the first error through the steps below: each runs only if the one before
    // succeeded, and a failure still reaches the drop count and the unref.
    int r = sd_bus_message_new_signal(bus_, &m, objectPath(e.source).c_str(), shape.interface, shape.member);
    if (r >= 0)
        r = sd_bus_message_append(m, "sii", shape.detail ? shape.detail : e.detail.c_str(), e.detail1, e.detail2);
    if (r >= 0)
        r = appendValue(m, e, tree_.busName);
    // An empty dictionary closes the body, whose full signature is siiva{sv}.
    if (r >= 0)
        r = sd_bus_message_append(m, "a{sv}", 0);
    if (r >= 0)
        r = sd_bus_send(bus_, m, nullptr);
    if (r < 0)
        ++dropped_;
    // Runs on success too: the bus holds its own reference to a queued message.
    sd_bus_message_unref(m);
}

}  // namespace lark::detail::a11y
