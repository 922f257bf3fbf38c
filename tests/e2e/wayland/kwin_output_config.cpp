/*
 * Asks KWin to give every output one scale and waits for its verdict. setKWinOutputScale collects
 * the management object and the devices in Globals while the registry's events are dispatched,
 * then sends one configuration that names each device. The listener's callbacks write the outcome
 * into Answer; they run on the same thread, inside the waiting loop's dispatch, and the loop looks
 * at the state after it. The objects are destroyed before the outcome is reported, whichever it
 * is.
 */
#include "kwin_output_config.h"

#include "kde-output-device-v2-client-protocol.h"
#include "kde-output-management-v2-client-protocol.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {
namespace {

struct Globals {
    kde_output_management_v2* management = nullptr;
    // Bound without a listener: their events (the modes, the geometry) are
    // not needed and are dropped.
    std::vector<kde_output_device_v2*> devices;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version)
{
    auto& globals = *static_cast<Globals*>(data);
    // One management object is enough, so a second is passed over, while each device is added to
    // the list.
    if (std::strcmp(interface, kde_output_management_v2_interface.name) == 0 && !globals.management)
        globals.management = static_cast<kde_output_management_v2*>(
            wl_registry_bind(registry, name, &kde_output_management_v2_interface,
                             std::min(version, 12u)));
    else if (std::strcmp(interface, kde_output_device_v2_interface.name) == 0)
        globals.devices.push_back(static_cast<kde_output_device_v2*>(
            wl_registry_bind(registry, name, &kde_output_device_v2_interface, std::min(version, 2u))));
}

// libwayland aborts on an event whose listener entry is null, so this one is there though it does
// nothing.
void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

// The configuration's answer.
struct Answer {
    int state = 0;  // 0 while none, 1 applied, -1 failed
    std::string reason;
};

void onApplied(void* data, kde_output_configuration_v2*)
{
    static_cast<Answer*>(data)->state = 1;
}

void onFailed(void* data, kde_output_configuration_v2*)
{
    static_cast<Answer*>(data)->state = -1;
}

// Keeps the text only; it is the state that ends the loop. The exception holds the reason if it
// arrives before the failure or in the same dispatch.
void onFailureReason(void* data, kde_output_configuration_v2*, const char* reason)
{
    static_cast<Answer*>(data)->reason = reason ? reason : "";
}

const kde_output_configuration_v2_listener kConfigurationListener = {onApplied, onFailed,
                                                                     onFailureReason};

struct DisplayCloser {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
};

}  // namespace

void setKWinOutputScale(const std::string& socketPath, double scale,
                        std::chrono::milliseconds deadline)
{
    std::unique_ptr<wl_display, DisplayCloser> display(wl_display_connect(socketPath.c_str()));
    if (!display)
        throw std::runtime_error("cannot connect to " + socketPath);
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    wl_display_roundtrip(display.get());
    wl_registry_destroy(registry);
    if (!globals.management || globals.devices.empty())
        throw std::runtime_error("the compositor offers no kde_output_management_v2 or no device");
    // The devices tell their state before the configuration refers to them.
    wl_display_roundtrip(display.get());

    Answer answer;
    kde_output_configuration_v2* configuration =
        kde_output_management_v2_create_configuration(globals.management);
    kde_output_configuration_v2_add_listener(configuration, &kConfigurationListener, &answer);
    // The scale goes out in steps of 1/256: 1.25 becomes 320. Nothing takes effect before the
    // apply request.
    for (kde_output_device_v2* device : globals.devices)
        kde_output_configuration_v2_scale(configuration, device, wl_fixed_from_double(scale));
    kde_output_configuration_v2_apply(configuration);

    const auto end = std::chrono::steady_clock::now() + deadline;
    while (answer.state == 0) {
        // Dispatches the events read in the last round, which may set the state, and sends the
        // queued requests, apply among them, before there is any wait for an answer.
        if (wl_display_dispatch_pending(display.get()) < 0 || wl_display_flush(display.get()) < 0)
            break;
        if (answer.state != 0)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // Non-zero means that events are already queued; they must be dispatched before the socket
        // is read again.
        if (wl_display_prepare_read(display.get()) != 0)
            continue;
        pollfd fd{wl_display_get_fd(display.get()), POLLIN, 0};
        // A prepared read must end in a read or a cancel, so a timeout or an error of poll cancels
        // it.
        if (poll(&fd, 1, static_cast<int>(left.count())) > 0)
            wl_display_read_events(display.get());
        else
            wl_display_cancel_read(display.get());
    }
    kde_output_configuration_v2_destroy(configuration);
    // Frees the client's side only and sends no request; KWin drops its side when the connection
    // ends.
    for (kde_output_device_v2* device : globals.devices)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(device));
    kde_output_management_v2_destroy(globals.management);
    wl_display_roundtrip(display.get());
    // Still 0 after the deadline, and also when a broken connection ended the loop.
    if (answer.state == 0)
        throw std::runtime_error("KWin did not answer the output configuration in time");
    if (answer.state < 0)
        throw std::runtime_error("KWin refused the output configuration at scale " +
                                 std::to_string(scale) + ": " + answer.reason);
}

}  // namespace e2e
