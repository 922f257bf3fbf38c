/*
 * Collects startup messages from the root window over an X connection of its own. Events queue up
 * until waitFor() or messages() calls read(), which joins the pieces in partial_ and moves each
 * finished text to messages_. Nothing is removed from messages_, so waitFor() also finds a message
 * that came before the call.
 */
#include "startup_messages.h"

#include "process.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace e2e {

StartupMessages::StartupMessages(const std::string& displayName)
{
    display_ = XOpenDisplay(displayName.c_str());
    if (!display_)
        throw std::runtime_error("cannot connect to " + displayName);
    begin_ = XInternAtom(display_, "_NET_STARTUP_INFO_BEGIN", False);
    more_ = XInternAtom(display_, "_NET_STARTUP_INFO", False);
    XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
    // Waits until the server has handled the selection, so a message sent after the constructor
    // returns is not missed.
    XSync(display_, False);
}

StartupMessages::~StartupMessages()
{
    XCloseDisplay(display_);
}

void StartupMessages::read()
{
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != ClientMessage || event.xclient.format != 8 ||
            (event.xclient.message_type != begin_ && event.xclient.message_type != more_))
            continue;
        std::string& text = partial_[event.xclient.window];
        if (event.xclient.message_type == begin_)
            text.clear();
        // A message ends with its NUL byte; the rest of its last piece is
        // padding.
        const char* bytes = event.xclient.data.b;
        // A piece holds 20 bytes. A message of 25 characters comes as 20 without a NUL, then 5 and
        // the NUL, which completes it; one of exactly 20 needs a second piece that starts with the
        // NUL.
        const char* end = std::find(bytes, bytes + 20, '\0');
        text.append(bytes, end);
        if (end != bytes + 20) {
            messages_.emplace_back(event.xclient.window, text);
            partial_.erase(event.xclient.window);
        }
    }
}

bool StartupMessages::waitFor(const std::string& message, unsigned long sender,
                              std::chrono::milliseconds deadline)
{
    const std::pair<unsigned long, std::string> wanted{sender, message};
    return testsupport::waitUntil(
        [&] {
            read();
            return std::find(messages_.begin(), messages_.end(), wanted) != messages_.end();
        },
        deadline);
}

std::vector<std::string> StartupMessages::messages()
{
    read();
    std::vector<std::string> shown;
    for (const auto& [sender, text] : messages_) {
        char window[32];
        std::snprintf(window, sizeof window, "0x%lx: ", sender);
        shown.push_back(window + text);
    }
    return shown;
}

}  // namespace e2e
