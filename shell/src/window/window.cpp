// The window at GLFW's edge: creation, size and scale, and GLFW's input
// callbacks turned into the scene's input. Every function here runs on the
// main thread except those window_impl.h names: dispatchTap(), which the
// accessibility thread calls too, and the Surface functions, which the
// drawing thread calls.
#include "window/window_impl.h"

#include "a11y/atspi/accessibility_thread.h"
#include "draw/glx_surface.h"
#include "draw/trace.h"
#if LARK_WAYLAND
#include "draw/egl_surface.h"
#endif
#include "window/app_impl.h"
#include "window/look_settings.h"
#include "window/scale.h"
#include "settings.h"
#include "window/scoped_environment.h"
#include "window/x11_key_events.h"
#include "window/x11_monitors.h"
#include "window/x11_startup_notification.h"
#if LARK_WAYLAND
#include "window/wayland_activation.h"
#include "window/wayland_content.h"
#include "window/wayland_seat.h"
#include "window/wayland_touch.h"
#endif

#include "platform/appearance.h"

#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// GLFW's own declarations, from glfw3native.h, which would also want the
// headers of every X extension GLFW uses (and EGL's) for these.
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace lark::detail {
namespace {

WindowImpl& self(GLFWwindow* window)
{
    return *static_cast<WindowImpl*>(glfwGetWindowUserPointer(window));
}

// Taps asked for over the accessibility bus that may wait for the
// event-dispatch thread; more are refused (DoAction answers false) until
// those have run. A robot or a faulty assistive technology asks faster than
// an action blocked on a stalled reader runs; a user never gets near this.
constexpr std::size_t kMaxWaitingBusTaps = 8;

// Translates GLFW's modifier bits into X's modifier mask.
std::uint32_t xModifiers(int mods)
{
    std::uint32_t state = 0;
    const std::pair<int, std::uint32_t> kBits[] = {
        {GLFW_MOD_SHIFT, kShiftMask},    {GLFW_MOD_CAPS_LOCK, kLockMask}, {GLFW_MOD_CONTROL, kControlMask},
        {GLFW_MOD_ALT, kMod1Mask},       {GLFW_MOD_NUM_LOCK, kMod2Mask},  {GLFW_MOD_SUPER, kMod4Mask}};
    for (const auto& [glfw, x] : kBits) {
        if (mods & glfw)
            state |= x;
    }
    return state;
}

// The X11 instance name: RESOURCE_NAME when set and not empty, else the title.
std::string instanceName(const std::string& title)
{
    const char* name = std::getenv(kInstanceNameSetting);
    return name && *name ? name : title;
}

}  // namespace

WindowImpl::WindowImpl(AppImpl& app, const std::string& title)
    : app_(app), title_(title), requests_(std::make_shared<FrameRequests>()),
      scene_(std::make_shared<Scene>(app.text(), requests_)),
      userScale_(userScaleFrom(std::getenv(kScaleSetting))),
      ownLook_(ownLookSettingsFromEnvironment())
{
    // On X11, before the window has a place, the primary monitor decides the
    // scale; on Wayland the compositor tells once the window is made.
    if (wayland()) {
        scale_ = waylandScale(1, userScale_);
    } else {
        const auto all = readX11Monitors(AppImpl::x11Display());
        scale_ = x11Scale(all.empty() ? std::nullopt : std::optional(all.front()), userScale_);
    }

    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_DECORATED, GLFW_TRUE);
    // The drawing thread makes a context of its own: on X11 on a connection
    // of its own (draw/glx_surface.h), with the screen's default visual; on
    // Wayland on a surface of the shell's own (window/wayland_content.h).
    // GLFW makes the window alone.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);
#ifdef GLFW_SCALE_FRAMEBUFFER
    // GLFW's surface on Wayland keeps buffers of the window's size in window
    // coordinates (the backdrop); the shell scales its content surface
    // itself, from the compositor's scale (onCompositorScale()).
    glfwWindowHint(GLFW_SCALE_FRAMEBUFFER, GLFW_FALSE);
#endif
    // The window asks for the focus only with the launcher's startup id or
    // token (showLaunched()); GLFW's own request has neither, and would
    // take the focus from a window the user turned to after launching.
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, title.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, instanceName(title).c_str());
#ifdef GLFW_WAYLAND_APP_ID
    // The launcher entry's name, by which the desktop knows the window.
    glfwWindowHintString(GLFW_WAYLAND_APP_ID, LARK_APP_ID);
#endif

    // Mesa's software renderer draws on the drawing thread itself, unless the
    // user chose otherwise: its worker threads would wake for every frame,
    // and the shell's frames are small (only what changed), so they cost
    // more wake-ups and time than they save. The driver reads the variable
    // as it starts, with the window's context; it stays set
    // (window/scoped_environment.h), and the program's children inherit it.
    setUnlessSet(kRenderThreadsSetting, "0");
    window_ = glfwCreateWindow(scale_.coordinates(size_.width), scale_.coordinates(size_.height),
                               title.c_str(), nullptr, nullptr);
    if (!window_)
        app_.fail("window creation error: " + AppImpl::lastError());
    surface_ = makeSurface();

    glfwSetWindowUserPointer(window_, this);
    glfwSetCursorPosCallback(window_, [](GLFWwindow* w, double x, double y) { self(w).onCursor(x, y); });
    glfwSetCursorEnterCallback(window_, [](GLFWwindow* w, int in) { self(w).onCursorEnter(in == GLFW_TRUE); });
    glfwSetMouseButtonCallback(window_, [](GLFWwindow* w, int button, int action, int) {
        self(w).onMouseButton(button, action);
    });
    // Caps Lock and Num Lock in the key callback's modifiers, as X reports
    // them to the desktop's device event controller.
    glfwSetInputMode(window_, GLFW_LOCK_KEY_MODS, GLFW_TRUE);
    glfwSetKeyCallback(window_, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
        self(w).onKey(key, scancode, action, mods);
    });
    glfwSetFramebufferSizeCallback(window_, [](GLFWwindow* w, int width, int height) {
        self(w).onFramebufferSize(width, height);
    });
    glfwSetWindowPosCallback(window_,
                             [](GLFWwindow* w, int x, int y) { self(w).onPosition(x, y); });
    glfwSetWindowFocusCallback(window_, [](GLFWwindow* w, int focused) {
        self(w).onFocus(focused == GLFW_TRUE);
    });
    // A minimised window draws nothing until it is shown again.
    glfwSetWindowIconifyCallback(window_, [](GLFWwindow* w, int iconified) {
        trace("window %s", iconified ? "minimised" : "restored");
        self(w).requests_->setShown(iconified != GLFW_TRUE);
    });
    // What the window showed was lost (uncovered, or shown again): all of it
    // is drawn and shown anew.
    glfwSetWindowRefreshCallback(window_, [](GLFWwindow* w) { self(w).requests_->requestWholeFrame(); });
#if LARK_WAYLAND
    if (wayland()) {
        seat_ = std::make_unique<WaylandSeat>(
            window_, WaylandSeat::Handlers{[this](double x, double y) { onCursor(x, y); },
                                           [this](const TouchEvent& event) { onTouch(event); }});
    }
#endif

    {
        const std::lock_guard<std::mutex> hold(scene_->uiLock());
        scene_->setScale(scale_.pixelsPerUnit());
        scene_->setLook(settleLook(platform::Appearance{}, ownLook_));
    }
    int width = 0, height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    applyWindowSize(width, height);
}

WindowImpl::~WindowImpl()
{
    takeDown();
}

std::unique_ptr<Surface> WindowImpl::makeSurface()
{
    std::string error;
#if LARK_WAYLAND
    if (wayland()) {
        content_ = WaylandContent::make(
            window_, [this](float scale) { onCompositorScale(scale); }, error);
        std::unique_ptr<Surface> surface;
        if (content_) {
            // The window follows the content's frames: it is mapped with
            // the first, and given a new size with the first of that size.
            surface = makeEglSurface(
                content_->target(),
                [this](const FrameSize& size) {
                    const int width = size.surfaceWidth, height = size.surfaceHeight;
                    if (content_->frameNeedsFollowing(width, height))
                        app_.postToMain([this, width, height] { content_->followFrame(width, height); });
                },
                AppImpl::endIfWaylandConnectionLost, error);
        }
        if (!surface) {
            content_.reset();
            glfwDestroyWindow(window_);
            window_ = nullptr;
            app_.fail("window creation error: " + error);
        }
        return surface;
    }
#endif
    auto surface =
        makeGlxSurface(XDisplayString(AppImpl::x11Display()), glfwGetX11Window(window_), error);
    if (!surface) {
        glfwDestroyWindow(window_);
        window_ = nullptr;
        app_.fail("window creation error: " + error);
    }
    return surface;
}

void WindowImpl::resize(Size units)
{
    size_ = units;
    const int width = scale_.coordinates(units.width);
    const int height = scale_.coordinates(units.height);
    glfwSetWindowSize(window_, width, height);
    // The first frame has the size already, before the window system tells.
    applyWindowSize(width, height);
}

void WindowImpl::applyWindowSize(int width, int height)
{
    int pixelWidth = width, pixelHeight = height;
#if LARK_WAYLAND
    if (wayland()) {
        // The compositor shows a buffer of these pixels at the window's size.
        pixelWidth = static_cast<int>(std::lround(static_cast<double>(width) * scale_.pixelsPerCoordinate));
        pixelHeight = static_cast<int>(std::lround(static_cast<double>(height) * scale_.pixelsPerCoordinate));
        if (content_)
            content_->setSize(width, height);
    }
#endif
    const std::lock_guard<std::mutex> hold(scene_->uiLock());
    scene_->setFramebuffer(pixelWidth, pixelHeight, width, height);
}

void WindowImpl::setContent(std::shared_ptr<Node> root)
{
    Size min;
    {
        const std::lock_guard<std::mutex> hold(scene_->uiLock());
        scene_->setContent(std::move(root));
        min = scene_->minWindowSize();
    }
    applyMinSize(min);
}

void WindowImpl::applyMinSize(Size units)
{
    minSize_ = units;
    if (!window_)
        return;
    const int minWidth = scale_.coordinates(units.width);
    const int minHeight = scale_.coordinates(units.height);
    glfwSetWindowSizeLimits(window_, minWidth, minHeight, GLFW_DONT_CARE, GLFW_DONT_CARE);
    // Content that grew (larger text) makes a window too small for it grow
    // as well, as far as it needs; a window manager would only keep it from
    // being made smaller.
    int width = 0, height = 0;
    glfwGetWindowSize(window_, &width, &height);
    if (width < minWidth || height < minHeight)
        glfwSetWindowSize(window_, std::max(width, minWidth), std::max(height, minHeight));
}

void WindowImpl::show()
{
    if (shown_ || !window_)
        return;
    shown_ = true;
    // Showing the window starts the running state: from here on a stop
    // signal closes the window in order.
    app_.watchStopSignals();
    dispatcher_ = std::make_unique<Dispatcher>();
    showLaunched();

    drawThread_ = std::make_unique<DrawThread>(
        scene_, requests_, std::move(surface_), minSize_, [this](Size min) {
            app_.postToMain([this, min] { applyMinSize(min); });
        });
    requests_->requestPaint();
    followScale();

    // The desktop's appearance preferences, under the shell's own settings;
    // until the portal answers, its defaults (dark, and nothing else).
    portal_ = std::make_unique<platform::AppearanceWatcher>(
        [] { return platform::sessionBusAddress(); },
        [scene = scene_, own = ownLook_](const platform::Appearance& appearance) {
            const std::lock_guard<std::mutex> hold(scene->uiLock());
            scene->setLook(settleLook(appearance, own));
        });
    startAccessibility();
}

void WindowImpl::showLaunched()
{
    const auto launchId = app_.takeLaunchId();
#if LARK_WAYLAND
    if (wayland()) {
        glfwShowWindow(window_);
        if (launchId && content_)
            activateWithToken(content_->globals(), window_, *launchId);
        return;
    }
#endif
    if (launchId)
        nameStartup(AppImpl::x11Display(), glfwGetX11Window(window_), *launchId);
    glfwShowWindow(window_);
    if (launchId)
        endStartup(AppImpl::x11Display(), glfwGetX11Window(window_), *launchId);
}

void WindowImpl::startAccessibility()
{
    int x = 0, y = 0;
    glfwGetWindowPos(window_, &x, &y);
    AccessibilityThread::Window window;
    window.scene = scene_;
    window.text = app_.text();
    window.title = title_;
    window.place = {x, y, glfwGetWindowAttrib(window_, GLFW_FOCUSED) == GLFW_TRUE,
                    scale_.pixelsPerCoordinate};
    // A tap asked for over the bus goes to the event-dispatch thread as a
    // user's does, bounded; a focus move is done on the main thread, as
    // input is.
    window.tap = [this](const std::shared_ptr<ButtonNode>& button) {
        return dispatchTap(button, kMaxWaitingBusTaps);
    };
    window.focus = [this](const std::shared_ptr<ButtonNode>& button) {
        app_.postToMain([this, button] {
            const std::lock_guard<std::mutex> hold(scene_->uiLock());
            scene_->focusButton(*button);
        });
    };
    if (!wayland())
        keyStates_ = std::make_unique<X11KeyStates>(AppImpl::x11Display());
    a11y_ = std::make_unique<AccessibilityThread>(std::move(window),
                                                  [] { return platform::sessionBusAddress(); });
}

bool WindowImpl::closeRequested() const
{
    return !window_ || glfwWindowShouldClose(window_);
}

void WindowImpl::takeDown()
{
    if (!window_)
        return;
#if LARK_WAYLAND
    seat_.reset();
#endif
    // Nothing may present to the window once it is hidden: the drawing thread
    // ends first (within a frame), then the window goes from the screen at
    // once, before the threads that may take seconds to end.
    drawThread_.reset();
    surface_.reset();  // never shown: still the window's
#if LARK_WAYLAND
    content_.reset();
#endif
    glfwHideWindow(window_);
    a11y_.reset();
    keyStates_.reset();
    portal_.reset();
    if (dispatcher_)
        dispatcher_->close();
    glfwDestroyWindow(window_);
    window_ = nullptr;
}

bool WindowImpl::wayland() const
{
    return app_.windowSystem() == WindowSystem::Wayland;
}

void WindowImpl::followScale()
{
    if (wayland())
        return;  // the compositor tells: onCompositorScale()
    int x = 0, y = 0, width = 0, height = 0;
    glfwGetWindowPos(window_, &x, &y);
    glfwGetWindowSize(window_, &width, &height);
    const auto all = readX11Monitors(AppImpl::x11Display());
    // A window on no monitor keeps its scale: its monitor has just gone, and
    // the window manager has yet to place it on another, whose scale it then
    // takes (rather than the primary one's first, and a second resize).
    if (const auto monitor = monitorUnder(all, x + width / 2, y + height / 2))
        setScale(x11Scale(monitor, userScale_));
}

void WindowImpl::onCompositorScale(float scale)
{
    setScale(waylandScale(scale, userScale_));
}

void WindowImpl::setScale(WindowScale scale)
{
    if (scale == scale_)
        return;
    // Keep the window's size in units: its coordinates follow the new scale.
    int width = 0, height = 0;
    glfwGetWindowSize(window_, &width, &height);
    const Size units{static_cast<float>(width) / scale_.coordinatesPerUnit,
                     static_cast<float>(height) / scale_.coordinatesPerUnit};
    scale_ = scale;
    if (a11y_)
        a11y_->windowScaled(scale.pixelsPerCoordinate);
    {
        const std::lock_guard<std::mutex> hold(scene_->uiLock());
        scene_->setScale(scale.pixelsPerUnit());
    }
    const int newWidth = scale.coordinates(units.width);
    const int newHeight = scale.coordinates(units.height);
    if (newWidth != width || newHeight != height)
        glfwSetWindowSize(window_, newWidth, newHeight);
    // On Wayland the window keeps its size at a new compositor scale, and
    // its buffers take the new one at once; on X11 the window system tells
    // the new size (onFramebufferSize()).
    if (wayland())
        applyWindowSize(newWidth, newHeight);
    applyMinSize(minSize_);
}

void WindowImpl::onMoved()
{
    if (shown_)
        followScale();
}

void WindowImpl::onPosition(int x, int y)
{
    if (a11y_)
        a11y_->windowMoved(x, y);
    onMoved();
}

void WindowImpl::onFocus(bool focused)
{
    trace("keyboard focus %s", focused ? "in" : "out");
    if (a11y_)
        a11y_->windowActivated(focused);
#if LARK_WAYLAND
    // The compositor applies the state it configured at the window's next
    // commit, which the content's frames no longer are.
    if (content_)
        content_->commit();
#endif
}

void WindowImpl::onCursor(double x, double y)
{
    const std::lock_guard<std::mutex> hold(scene_->uiLock());
    scene_->pointerMoved(scale_.pixels(x), scale_.pixels(y));
}

void WindowImpl::onCursorEnter(bool entered)
{
    if (entered)
        return;  // the position follows: GLFW's on X11, the shell's own pointer's on Wayland
    const std::lock_guard<std::mutex> hold(scene_->uiLock());
    scene_->pointerLeft();
}

void WindowImpl::onMouseButton(int button, int action)
{
    if (button != GLFW_MOUSE_BUTTON_LEFT)
        return;
    std::shared_ptr<ButtonNode> tapped;
    {
        const std::lock_guard<std::mutex> hold(scene_->uiLock());
        if (action == GLFW_PRESS)
            scene_->primaryPressed();
        else if (action == GLFW_RELEASE)
            tapped = scene_->primaryReleased();
    }
    if (tapped)
        dispatchTap(std::move(tapped));
}

#if LARK_WAYLAND
void WindowImpl::onTouch(const TouchEvent& event)
{
    std::shared_ptr<ButtonNode> tapped;
    {
        const std::lock_guard<std::mutex> hold(scene_->uiLock());
        const float x = scale_.pixels(event.x), y = scale_.pixels(event.y);
        switch (event.kind) {
        case TouchEvent::Kind::Down: scene_->touchDown(event.id, x, y); break;
        case TouchEvent::Kind::Motion: scene_->touchMoved(event.id, x, y); break;
        case TouchEvent::Kind::Up: tapped = scene_->touchUp(event.id); break;
        case TouchEvent::Kind::Cancel: scene_->touchCancelled(); break;
        }
    }
    if (tapped)
        dispatchTap(std::move(tapped));
}
#endif

// Passes a key press, repeat or release to assistive technologies first,
// while they listen, with the state the X server gave its event (GLFW's
// modifiers only when that was not seen); true when one of them consumed
// it, and the window then leaves it alone. On X11 only: a Wayland
// compositor hands the keys to the screen reader itself (and there is no X
// keyboard map to describe them by). The event's state is taken whether
// anyone listens or not, so that a listener that starts later is never told
// the state of an older event of the same key.
bool WindowImpl::sendKeyAndWaitForVerdict(int scancode, int action, int mods)
{
    if (!keyStates_ || scancode <= 0)
        return false;
    const auto keycode = static_cast<unsigned>(scancode);
    const bool pressed = action != GLFW_RELEASE;
    const std::optional<std::uint32_t> state = keyStates_->take(keycode, pressed);
    if (!a11y_ || !a11y_->hearsKeys())
        return false;
    return a11y_->sendKeyAndWaitForVerdict(
        describeKey(AppImpl::x11Display(), keycode, state.value_or(xModifiers(mods)), pressed));
}

void WindowImpl::onKey(int key, int scancode, int action, int mods)
{
    if (sendKeyAndWaitForVerdict(scancode, action, mods))
        return;
    if (action != GLFW_PRESS && action != GLFW_REPEAT)
        return;
    std::shared_ptr<ButtonNode> tapped;
    {
        const std::lock_guard<std::mutex> hold(scene_->uiLock());
        if (key == GLFW_KEY_TAB)
            scene_->tabPressed((mods & GLFW_MOD_SHIFT) != 0);
        else if (key == GLFW_KEY_SPACE)
            tapped = scene_->spacePressed();
    }
    if (tapped)
        dispatchTap(std::move(tapped));
}

void WindowImpl::onFramebufferSize(int width, int height)
{
    // GLFW's framebuffer is the window, in window coordinates, on both
    // window systems: GLFW scales no buffer of its own on Wayland.
    applyWindowSize(width, height);
}

bool WindowImpl::dispatchTap(std::shared_ptr<ButtonNode> button, std::size_t limit)
{
    if (!dispatcher_)
        return false;
    return dispatcher_->post(
        [scene = scene_, button = std::move(button)] {
            {
                const std::lock_guard<std::mutex> hold(scene->uiLock());
                scene->startTapEffect(*button, SteadyClock::now());
            }
            button->tap();
        },
        limit);
}

}  // namespace lark::detail

namespace lark {

Window::Window(std::unique_ptr<detail::WindowImpl> impl) : impl_(std::move(impl)) {}

Window::~Window() = default;

void Window::resize(Size size)
{
    impl_->resize(size);
}

void Window::setContent(WidgetPtr content)
{
    content_ = content;
    impl_->setContent(content ? content->node_ : nullptr);
}

void Window::show()
{
    impl_->show();
}

}  // namespace lark
