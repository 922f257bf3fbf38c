// The shell's application at GLFW's edge: the windowing system and its
// event loop. Only app.cpp, window.cpp and the wayland_* files include GLFW.
#pragma once

#include "text/text.h"
#include "window/window_system.h"

#include "platform/signals.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace lark::detail {

class WindowImpl;

class AppImpl {
public:
    AppImpl();
    ~AppImpl();

    // Runs f on the main thread at the next turn of the loop. Any thread.
    void postToMain(std::function<void()> f);
    // Ends the loop at its next turn. Any thread.
    void requestStop();
    // From now on the first SIGINT or SIGTERM ends the loop in order instead
    // of ending the process. Main thread; once is enough, later calls do
    // nothing.
    void watchStopSignals();
    void run(WindowImpl* window);

    const std::shared_ptr<const TextShaper>& text() const { return text_; }
    // GLFW's connection to the X server, for what GLFW does not tell of X
    // (the keysym of a key). Main thread.
    static Display* x11Display();
    // The window system GLFW runs on, chosen when the Application was made.
    WindowSystem windowSystem() const { return windowSystem_; }
    // The launcher's startup id (X11) or activation token (Wayland) for the
    // window system GLFW runs on (launchIdFor()), for the first window
    // shown; nullopt when none was handed over, or once taken. Main thread.
    std::optional<std::string> takeLaunchId();

#if LARK_WAYLAND
    // Ends the process with the diagnostic when GLFW's connection to the
    // compositor has failed; returns otherwise. Any thread: the main thread
    // after each wait for events, the drawing thread before each frame it
    // shows (GLFW may spin without returning from its wait once a protocol
    // error left events it cannot dispatch).
    static void endIfWaylandConnectionLost();
#endif
    // Writes "<program>: <what>" to standard error and ends the process with
    // status 1; for failures of the windowing system.
    [[noreturn]] void fail(const std::string& what);
    // The description of the windowing system's most recent error.
    static std::string lastError();

private:
    // Chooses X11 or Wayland and starts GLFW on it; fails the shell when the
    // choice cannot be met or GLFW cannot start.
    WindowSystem startGlfw();
    // Wakes glfwWaitEvents from any thread, while the loop may still run.
    void wake();

    WindowSystem windowSystem_ = WindowSystem::X11;
    std::optional<std::string> launchId_;  // main thread
    std::shared_ptr<const TextShaper> text_;
    std::mutex lock_;                            // guards the members below
    std::vector<std::function<void()>> tasks_;
    bool stop_ = false;
    bool live_ = false;  // GLFW is up: waking it is allowed
    // Hands a stop signal to requestStop() while this lives; main thread only.
    std::unique_ptr<platform::StopSignalWatch> stopWatch_;
};

}  // namespace lark::detail
