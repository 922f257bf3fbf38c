// The AT-SPI2 protocol on one connection to the accessibility bus: the
// objects of the current snapshot at their paths with their interfaces
// (interfaces.h), registration on the desktop's tree (Socket.Embed,
// again after a delay when it fails or goes unanswered, and again whenever
// the registry announces itself), and the events of each new snapshot. The
// server never waits: calls go out asynchronously, and events are dropped
// while the connection's outgoing queue is full, so a slow or dead reader on
// the bus holds nothing up.
//
// Events go out only once the registry has the application: a reader cannot
// place an event of an application it has not heard of. Then, when the
// window is active, the server tells it so (the frame's activation and the
// focus) as if the window had just been activated: a screen reader learns
// which window is active only from these events, and a window that took the
// input focus before it was registered would otherwise stay silent.
//
// One thread: the one that processes the connection, creates and destroys
// the server and hands it snapshots.
#pragma once

#include "a11y/atspi/bus_timing.h"
#include "a11y/atspi/interfaces.h"
#include "a11y/tree_events.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <vector>

namespace lark::detail::a11y {

class TreeServer {
public:
    // Messages the connection may hold unsent before events are dropped.
    static constexpr std::uint64_t kMaxQueuedMessages = 256;

    // Serves `tree` on `bus`, a connection that may still be starting.
    // Registers the objects' vtables at once; false from ok() when sd-bus
    // refused them.
    TreeServer(sd_bus* bus, ServedTree tree);
    ~TreeServer();
    TreeServer(const TreeServer&) = delete;
    TreeServer& operator=(const TreeServer&) = delete;

    bool ok() const { return ok_; }
    // Registers on the desktop once the connection is up and has its name,
    // and again when a retry is due; call after each round of processing.
    void registerWhenReady();
    // When registerWhenReady() wants to be called next (CLOCK_MONOTONIC
    // microseconds); UINT64_MAX for no time of its own.
    std::uint64_t nextWake() const { return retryAt_; }
    // The registry has answered Embed: the application is on the desktop.
    bool registered() const { return registered_; }

    // Makes `next` the tree served and sends the events of the change.
    void update(Snapshot next);
    // Whether the outgoing queue is full, events being dropped.
    bool congested() const;
    std::uint64_t droppedEvents() const { return dropped_; }

    const ServedTree& tree() const { return tree_; }

private:
    void embed();
    void send(const Event& e);
    void sendAll(const std::vector<Event>& events);

    static int onEmbedded(sd_bus_message* reply, void* self, sd_bus_error*);
    static int onRegistryAvailable(sd_bus_message* signal, void* self, sd_bus_error*);
    static int findObject(sd_bus*, const char* path, const char* interface, void* self,
                          void** found, sd_bus_error*);
    static int listObjects(sd_bus*, const char* prefix, void* self, char*** nodes, sd_bus_error*);

    sd_bus* bus_;
    ServedTree tree_;
    std::vector<sd_bus_slot*> slots_;
    sd_bus_slot* embedCall_ = nullptr;
    Backoff embedDelay_;
    std::uint64_t retryAt_ = UINT64_MAX;  // Embed again then
    bool ok_ = false;
    bool embedSent_ = false;
    bool registered_ = false;
    std::uint64_t dropped_ = 0;
};

}  // namespace lark::detail::a11y
