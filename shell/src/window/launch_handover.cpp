/*
 * Takes a launcher's startup ids out of the environment, picks the one for the window system in
 * use, and encodes the message that ends an X11 startup sequence.
 */
#include "window/launch_handover.h"

#include "window/scoped_environment.h"

#include <algorithm>
#include <cstdlib>

namespace lark::detail {
namespace {

// Reads the variable `name` and unsets it; nullopt when it was unset or
// empty.
std::optional<std::string> take(const char* name)
{
    auto value = ScopedEnvironment::current(name);
    // Child processes inherit the environment, so an id left here would reach them too. A second
    // call finds nothing.
    unsetenv(name);
    if (value && value->empty())
        value.reset();
    return value;
}

}  // namespace

LaunchHandover takeLaunchHandover()
{
    LaunchHandover handover;
    handover.startupId = take("DESKTOP_STARTUP_ID");
    handover.activationToken = take("XDG_ACTIVATION_TOKEN");
    return handover;
}

std::optional<std::string> launchIdFor(WindowSystem system, const LaunchHandover& handover)
{
    // Wayland without a token falls back to the startup id; X11 ignores the token.
    if (system == WindowSystem::Wayland && handover.activationToken)
        return handover.activationToken;
    return handover.startupId;
}

std::string startupRemoveMessage(const std::string& id)
{
    std::string message = "remove: ID=";
    for (const char c : id) {
        if (c == ' ' || c == '"' || c == '\\')
            message += '\\';
        message += c;
    }
    // The terminating zero counts in size(), so it is cut into the pieces too.
    message += '\0';
    return message;
}

std::vector<std::array<char, 20>> startupMessagePieces(const std::string& message)
{
    std::vector<std::array<char, 20>> pieces;
    for (std::size_t at = 0; at < message.size(); at += 20) {
        // Zeroed first, so a short last piece is padded: 45 bytes make pieces of 20, 20 and 5.
        std::array<char, 20> piece{};
        const std::size_t n = std::min<std::size_t>(20, message.size() - at);
        std::copy_n(message.data() + at, n, piece.begin());
        pieces.push_back(piece);
    }
    return pieces;
}

}  // namespace lark::detail
