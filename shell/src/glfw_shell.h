// The shell's edge to GLFW: the application (windowing system, event loop)
// and its window. Only app.cpp and window.cpp include GLFW.
#pragma once

#include "dispatcher.h"
#include "draw_thread.h"
#include "frame_requests.h"
#include "scene.h"
#include "text.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct GLFWwindow;

namespace platform {
class ColorSchemeWatcher;
}

namespace lark::detail {

class AppImpl;

class WindowImpl {
public:
    WindowImpl(AppImpl& app, const std::string& title);
    ~WindowImpl();

    void resize(Size units);
    void setContent(std::shared_ptr<Node> root);
    void show();
    bool closeRequested() const;
    // Works the scale out again after the window moved or the monitors
    // changed.
    void onMoved();
    // Hides the window, stops its threads and destroys it.
    void takeDown();

private:
    // Callbacks from GLFW, main thread.
    void onCursor(double x, double y);
    void onCursorEnter(bool entered);
    void onMouseButton(int button, int action);
    void onKey(int key, int action, int mods);
    void onFramebufferSize(int width, int height);

    void dispatchTap(std::shared_ptr<ButtonNode> button);
    void applyMinSize(Size units);
    void followScale();

    AppImpl& app_;
    GLFWwindow* window_ = nullptr;
    std::shared_ptr<FrameRequests> requests_;
    std::shared_ptr<Scene> scene_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::unique_ptr<DrawThread> drawThread_;
    std::unique_ptr<platform::ColorSchemeWatcher> portal_;
    const float userScale_;
    float scale_ = 1;       // main thread's copy of the scene's scale
    Size size_{640, 480};   // requested size, units
    Size minSize_;          // last applied minimum, units
    bool shown_ = false;
};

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

    // Writes "<program>: <what>" to standard error and ends the process with
    // status 1; for failures of the windowing system.
    [[noreturn]] void fail(const std::string& what);
    // The description of the windowing system's most recent error.
    static std::string lastError();

private:
    // Wakes glfwWaitEvents from any thread, while the loop may still run.
    void wake();

    std::shared_ptr<const TextShaper> text_;
    std::mutex lock_;                            // guards the members below
    std::vector<std::function<void()>> tasks_;
    bool stop_ = false;
    bool live_ = false;  // GLFW is up: waking it is allowed
    bool watchingSignals_ = false;  // main thread only
};

}  // namespace lark::detail
