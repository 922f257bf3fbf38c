#include "window/wayland_failure.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace lark::detail {
namespace {

// The compositor's own message in libwayland's line for a protocol error,
// "<interface>#<id>: error <code>: <message>" ('@' in place of '#' before
// libwayland 1.22; "[destroyed object]" for an object it no longer knows);
// empty when the line tells of something else.
std::string protocolErrorMessage(const WaylandFailure& failure)
{
    const std::string tail = ": error " + std::to_string(failure.code) + ": ";
    std::vector<std::string> heads = {"[destroyed object]" + tail};
    if (!failure.interface.empty()) {
        const std::string object = std::to_string(failure.objectId) + tail;
        heads = {failure.interface + "#" + object, failure.interface + "@" + object};
    }
    for (const std::string& head : heads) {
        if (failure.lastLog.size() > head.size() && failure.lastLog.compare(0, head.size(), head) == 0)
            return failure.lastLog.substr(head.size());
    }
    return {};
}

}  // namespace

std::string describeWaylandFailure(const WaylandFailure& failure)
{
    if (failure.error == EPIPE || failure.error == ECONNRESET)
        return {};
    if (failure.error == EPROTO) {
        const std::string object = failure.interface.empty()
                                       ? std::string("a destroyed object")
                                       : failure.interface + "#" + std::to_string(failure.objectId);
        std::string text = ": protocol error " + std::to_string(failure.code) + " on " + object;
        if (const std::string message = protocolErrorMessage(failure); !message.empty())
            text += ": " + message;
        return text;
    }
    if (!failure.lastLog.empty())
        return ": " + failure.lastLog;
    return std::string(": ") + std::strerror(failure.error);
}

}  // namespace lark::detail
