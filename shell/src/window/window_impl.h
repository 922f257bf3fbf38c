// The shell's window at GLFW's edge: creation, size and scale, and GLFW's
// input callbacks turned into the scene's input. Only app.cpp, window.cpp and
// the wayland_* files include GLFW.
//
// Threads: every function of WindowImpl runs on the main thread, but for
// dispatchTap(), which the accessibility thread calls too. Other threads
// reach the window only through what it hands them: the drawing thread its
// surface's callbacks (makeSurface()) and its minimum sizes, posted to the
// main thread; the accessibility thread Window::tap and Window::focus
// (startAccessibility()); the portal's thread the appearance, set on the
// scene under its UI lock.
#pragma once

#include "draw/draw_thread.h"
#include "draw/frame_requests.h"
#include "draw/surface.h"
#include "input/dispatcher.h"
#include "widgets/scene.h"
#include "window/look_settings.h"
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
class AccessibilityThread;
class WaylandContent;
class WaylandSeat;
class X11KeyStates;
struct TouchEvent;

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
#if LARK_WAYLAND
    // From the shell's own seat (window/wayland_seat.h).
    void onTouch(const TouchEvent& event);
#endif
    void onKey(int key, int scancode, int action, int mods);
    void onFramebufferSize(int width, int height);
    // The window's size in window coordinates is now width x height: the
    // scene's framebuffer follows (on Wayland, times the compositor's scale),
    // and so does the content surface's backdrop.
    void applyWindowSize(int width, int height);
    void onCompositorScale(float scale);

    // Hands the tap to the event-dispatch thread; false when it was refused
    // (more than `limit` taps wait there already, or the window closes).
    // The main thread, and the accessibility thread for a tap asked for over
    // the bus: dispatcher_ is made before that thread starts and closed only
    // once it has ended.
    bool dispatchTap(std::shared_ptr<ButtonNode> button, std::size_t limit = SIZE_MAX);
    // Passes the key to assistive technologies and blocks for their verdict,
    // 100 ms at most (AccessibilityThread::sendKeyAndWaitForVerdict); true
    // when one of them consumed it.
    bool sendKeyAndWaitForVerdict(int scancode, int action, int mods);
    // Main thread; the drawing thread's new minimum sizes are posted there.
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
    // X11, an EGL context on a content surface of the shell's own on Wayland.
    // Fails the shell when there is none.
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
    std::unique_ptr<AccessibilityThread> a11y_;
    std::unique_ptr<X11KeyStates> keyStates_;  // X11, while a11y_ lives
#if LARK_WAYLAND
    std::unique_ptr<WaylandSeat> seat_;
    std::unique_ptr<WaylandContent> content_;  // until the window is taken down
#endif
    const float userScale_;
    const OwnLookSettings ownLook_;  // the shell's own look settings, read at start
    WindowScale scale_;     // main thread's; the scene keeps its pixelsPerUnit()
    Size size_{640, 480};   // requested size, units
    Size minSize_;          // last applied minimum, units
    bool shown_ = false;
};

}  // namespace lark::detail
