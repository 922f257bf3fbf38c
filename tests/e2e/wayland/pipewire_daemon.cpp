/*
 * Writes a fixed configuration into the runtime directory, starts the PipeWire binary on it and
 * polls until the socket pipewire-0 exists there, so a fully constructed object means clients have
 * a socket to connect to. The socket's name appears both as core.name in the configuration and in
 * the path the constructor polls, so the two must change together. Both output streams are piped
 * for log(), which supplies the exception's text when the start fails.
 */
#include "pipewire_daemon.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e {
namespace {

constexpr const char* kDaemon = "/usr/bin/pipewire";

// The daemon's whole configuration. module-access lets a client's
// connection complete at all; the dummy driver clocks a graph that has no
// driver of its own.
constexpr const char* kConfiguration = R"(context.properties = {
    core.daemon = true
    core.name = pipewire-0
}
context.spa-libs = {
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-access }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Dummy-Driver
            priority.driver = 20000
        }
    }
]
)";

}  // namespace

bool PipeWireDaemon::available()
{
    return access(kDaemon, X_OK) == 0;
}

PipeWireDaemon::PipeWireDaemon(const std::string& runtimeDir, std::chrono::milliseconds deadline)
{
    const std::string config = runtimeDir + "/pipewire.conf";
    std::ofstream(config) << kConfiguration;
    testsupport::SpawnOptions spawn;
    spawn.argv = {kDaemon, "-c", config};
    // PIPEWIRE_RUNTIME_DIR takes precedence over XDG_RUNTIME_DIR in PipeWire, so a value inherited
    // from the desktop session could put the socket elsewhere than the path polled below.
    spawn.env = {{"XDG_RUNTIME_DIR", runtimeDir},
                 {"PIPEWIRE_RUNTIME_DIR", std::nullopt},
                 {"PIPEWIRE_REMOTE", std::nullopt},
                 {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
    spawn.out = testsupport::Stream::Pipe;
    spawn.err = testsupport::Stream::Pipe;
    process_ = std::make_unique<testsupport::Process>(spawn);
    const std::string socket = runtimeDir + "/pipewire-0";
    const bool up = testsupport::waitUntil(
        [&] {
            struct stat info {};
            return stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
        },
        deadline, std::chrono::milliseconds(10));
    if (!up) {
        // A constructor that throws never gets its destructor run, so the process is ended and
        // waited for here, before log() is read for the message.
        process_->sendSignal(SIGKILL);
        process_->waitExit(std::chrono::seconds(10));
        process_->drain();
        throw std::runtime_error("pipewire did not come up; it wrote: " + log());
    }
}

PipeWireDaemon::~PipeWireDaemon()
{
    if (process_->running()) {
        process_->sendSignal(SIGTERM);
        // A daemon that ignores SIGTERM can hold the destructor for up to 15 seconds: 5 here, then
        // 10 after SIGKILL.
        if (!process_->waitExit(std::chrono::seconds(5))) {
            process_->sendSignal(SIGKILL);
            process_->waitExit(std::chrono::seconds(10));
        }
    }
}

}  // namespace e2e
