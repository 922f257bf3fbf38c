// The shell's window at GLFW's edge: creation, size and scale, and GLFW's
// input callbacks turned into the scene's input. Only app.cpp, window.cpp and
// the wayland_* files include GLFW.
#pragma once

#include "draw/draw_thread.h"
#include "draw/frame_requests.h"
#include "draw/surface.h"
#include "input/dispatcher.h"
#include "widgets/scene.h"
#include "window/scale.h"
#include "window/window_system.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct GLFWwindow;

namespace platform {
class AppearanceWatcher;
}

namespace lark::detail {

class AppImpl;
class Accessibility;
class WaylandPointerEnter;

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
    void onPosition(int x, int y);
    void onFocus(bool focused);
    void onCursor(double x, double y);
    void onCursorEnter(bool entered);
    void onMouseButton(int button, int action);
    void onKey(int key, int scancode, int action, int mods);
    void onFramebufferSize(int width, int height);
    void onCompositorScale(float scale);

    // Hands the tap to the event-dispatch thread; false when it was refused
    // (more than `limit` taps wait there already, or the window closes).
    bool dispatchTap(std::shared_ptr<ButtonNode> button, std::size_t limit = SIZE_MAX);
    bool keyConsumedByAssistiveTechnology(int scancode, int action, int mods);
    void applyMinSize(Size units);
    void followScale();
    void setScale(WindowScale scale);
    bool wayland() const;
    void startAccessibility();
    // Shows the window; the first one shown ends the launch's startup
    // notification with what the launcher handed over, if anything
    // (window/x11_startup_notification.h, window/wayland_activation.h).
    void showLaunched();
    // The window's GL surface: a GLX context of the drawing thread's own on
    // X11, GLFW's EGL context on Wayland. Fails the shell when there is none.
    std::unique_ptr<Surface> makeSurface();

    AppImpl& app_;
    const std::string title_;
    GLFWwindow* window_ = nullptr;
    std::shared_ptr<FrameRequests> requests_;
    std::shared_ptr<Scene> scene_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::unique_ptr<Surface> surface_;  // until the drawing thread takes it
    std::unique_ptr<DrawThread> drawThread_;
    std::unique_ptr<platform::AppearanceWatcher> portal_;
    std::unique_ptr<Accessibility> a11y_;
#if LARK_WAYLAND
    std::unique_ptr<WaylandPointerEnter> pointerEnter_;
#endif
    const float userScale_;
    WindowScale scale_;     // main thread's; the scene keeps its pixelsPerUnit()
    Size size_{640, 480};   // requested size, units
    Size minSize_;          // last applied minimum, units
    bool shown_ = false;
};

}  // namespace lark::detail
