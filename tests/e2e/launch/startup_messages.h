// The startup-notification messages sent on an X server (the freedesktop
// protocol: _NET_STARTUP_INFO_BEGIN and _NET_STARTUP_INFO client messages to
// the root window), read as any launcher or window manager reads them. Use
// from one thread.
#pragma once

#include <chrono>
#include <map>
#include <utility>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace e2e {

class StartupMessages {
public:
    // Connects to `displayName` and listens from now on; throws
    // std::runtime_error when it cannot connect.
    explicit StartupMessages(const std::string& displayName);
    ~StartupMessages();
    StartupMessages(const StartupMessages&) = delete;
    StartupMessages& operator=(const StartupMessages&) = delete;

    // Waits until the window `sender` has sent a whole message equal to
    // `message`; false at the deadline.
    bool waitFor(const std::string& message, unsigned long sender, std::chrono::milliseconds deadline);
    // The whole messages so far, in order, each after its sender's window
    // ("0x<window>: <message>"), for failure messages.
    std::vector<std::string> messages();

private:
    // Reads the events that have come, putting messages together by the
    // window that sent them.
    void read();

    Display* display_ = nullptr;
    unsigned long begin_ = 0;
    unsigned long more_ = 0;
    std::map<unsigned long, std::string> partial_;  // by sending window
    std::vector<std::pair<unsigned long, std::string>> messages_;  // sender, message
};

}  // namespace e2e
