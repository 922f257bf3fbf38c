// Threads: the main thread makes the Application, runs the event loop and
// handles every GLFW event. Other threads reach it only through postToMain()
// and requestStop(), which queue under lock_ and wake the loop with GLFW's
// empty event; lock_ also keeps them from waking GLFW once it is shut down.
// While nothing happens the loop sleeps in glfwWaitEvents.
#include "window/app_impl.h"

#include "window/launch_handover.h"
#include "settings.h"
#include "window/window_impl.h"
#include "window/x11_errors.h"
#include "window/x11_monitors.h"
#if LARK_WAYLAND
#include "window/wayland_session.h"
#endif

#include "platform/console.h"
#include "platform/signals.h"

#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

// GLFW's own declaration, from glfw3native.h, which would also want the
// headers of every X extension GLFW uses for this one function.
extern "C" Display* glfwGetX11Display(void);

namespace lark::detail {
namespace {

std::mutex errorLock;
std::string lastGlfwError;  // errorLock

// Keeps GLFW's latest error; it is shown only when it makes the shell fail.
void onGlfwError(int, const char* description)
{
    const std::lock_guard<std::mutex> hold(errorLock);
    lastGlfwError = description ? description : "unknown error";
}

// Ends the whole process at once with status 1: the exit_group system call
// itself, so that nothing runs first that could wait for a thread stuck in
// Xlib or GLX (a sanitizer's _exit, for one, finishes its run first).
[[noreturn]] void endNow(int = 0)
{
    syscall(SYS_exit_group, 1);
    _exit(1);
}

// Ends the process when the connection to the display is lost: `what`
// names the display server, and why where that is known. Whichever thread
// noticed calls it, the drawing thread inside GL included; the first one
// writes one diagnostic and ends the process with status 1 at once, while
// the other threads may still draw and dispatch, and any other waits for
// that. A standard error that nobody reads holds the end up for a second at
// most.
[[noreturn]] void endOnLostConnection(const std::string& what)
{
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) {
        for (;;)
            pause();
    }
    struct sigaction bound {};
    bound.sa_handler = endNow;
    sigemptyset(&bound.sa_mask);
    sigaction(SIGALRM, &bound, nullptr);
    alarm(1);
    const std::string line =
        std::string(program_invocation_short_name) + ": lost the connection to " + what + "\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line.data(), line.size());
    endNow();
}

// Ends the process when the connection to the X server is lost (the server
// died, or went away at logout). Left to Xlib, it would print its own text
// and exit() while the other threads still draw and dispatch, which can
// crash or hang.
int onXConnectionLost(Display*)
{
    endOnLostConnection("the X server");
}

}  // namespace

std::string AppImpl::lastError()
{
    const std::lock_guard<std::mutex> hold(errorLock);
    return lastGlfwError;
}

Display* AppImpl::x11Display()
{
    return glfwGetX11Display();
}

void AppImpl::fail(const std::string& what)
{
    platform::printErrorLine(std::string(program_invocation_short_name) + ": " + what + "\n");
    {
        const std::lock_guard<std::mutex> hold(lock_);
        live_ = false;
    }
    glfwTerminate();
    std::exit(1);
}

AppImpl::AppImpl()
{
    glfwSetErrorCallback(onGlfwError);
    XSetIOErrorHandler(onXConnectionLost);
    const LaunchHandover launch = takeLaunchHandover();  // no other thread yet
    windowSystem_ = startGlfw();
    launchId_ = launchIdFor(windowSystem_, launch);
    live_ = true;
    text_ = std::make_shared<const TextShaper>();
}

WindowSystem AppImpl::startGlfw()
{
    bool glfwHasWayland = false;
#if LARK_WAYLAND
    // libwayland would write to standard error, from the probe on.
    keepWaylandLog();
    glfwHasWayland = glfwPlatformSupported(GLFW_PLATFORM_WAYLAND) == GLFW_TRUE;
#endif
    WindowSystemChoice choice = chooseWindowSystem(
        {std::getenv(kPlatformSetting), std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"),
         glfwHasWayland});
#if LARK_WAYLAND
    if (choice.system == WindowSystem::Wayland && choice.failure.empty())
        choice = settleWindowSystem(choice, probeCompositor());
#endif
    if (!choice.failure.empty())
        fail(choice.failure);
#if LARK_WAYLAND
    if (choice.system == WindowSystem::Wayland) {
        glfwInitHint(GLFW_PLATFORM, GLFW_PLATFORM_WAYLAND);
        const DecorationsSetting decorations;
        glfwInitHint(GLFW_WAYLAND_LIBDECOR, decorations.useLibdecor()
                                                ? GLFW_WAYLAND_PREFER_LIBDECOR
                                                : GLFW_WAYLAND_DISABLE_LIBDECOR);
        if (!glfwInit()) {
            // GLFW's text does not say which compositor; libwayland's, when
            // it has one, says why.
            std::string cause = lastWaylandLog();
            if (cause.empty())
                cause = waylandDisplayName();
            fail(lastError() + " (" + cause + ")");
        }
        return WindowSystem::Wayland;
    }
#endif
#ifdef GLFW_PLATFORM
    // A GLFW that holds more than one back end (3.4) would otherwise try
    // Wayland first, even where X11 was chosen; asked for X11 by name, it
    // also names a missing DISPLAY as 3.3 does.
    glfwInitHint(GLFW_PLATFORM, GLFW_PLATFORM_X11);
#endif
    if (!glfwInit())
        fail(lastError());
    // No X error ends the program, and GLFW does not read the monitors
    // again (window/x11_errors.h, window/x11_monitors.h).
    catchXErrors(glfwGetX11Display());
    watchX11Monitors(glfwGetX11Display());
    return WindowSystem::X11;
}

AppImpl::~AppImpl()
{
    // First, so that a stop signal from now on no longer reaches this object.
    stopWatch_.reset();
    bool wasLive;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        wasLive = live_;
        live_ = false;
    }
    if (wasLive)
        glfwTerminate();
}

#if LARK_WAYLAND
void AppImpl::endIfWaylandConnectionLost()
{
    if (const auto why = waylandConnectionLoss())
        endOnLostConnection("the Wayland compositor" + *why);
}
#endif

std::optional<std::string> AppImpl::takeLaunchId()
{
    return std::exchange(launchId_, std::nullopt);
}

void AppImpl::wake()
{
    if (live_)
        glfwPostEmptyEvent();
}

void AppImpl::postToMain(std::function<void()> f)
{
    const std::lock_guard<std::mutex> hold(lock_);
    tasks_.push_back(std::move(f));
    wake();
}

void AppImpl::requestStop()
{
    const std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
    wake();
}

void AppImpl::watchStopSignals()
{
    if (!stopWatch_)
        stopWatch_ = std::make_unique<platform::StopSignalWatch>([this] { requestStop(); });
}

void AppImpl::run(WindowImpl* window)
{
    watchStopSignals();
    for (;;) {
        std::vector<std::function<void()>> tasks;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (stop_)
                break;
            tasks.swap(tasks_);
        }
        for (auto& task : tasks)
            task();
        if (!window || window->closeRequested())
            break;
        glfwWaitEvents();
        if (x11MonitorsChanged() && window)
            window->onMoved();  // the monitors changed: so may the scale
#if LARK_WAYLAND
        // GLFW answers a broken connection by closing the windows, which
        // would end the program as if the user had closed it.
        if (windowSystem_ == WindowSystem::Wayland)
            endIfWaylandConnectionLost();
#endif
    }
    if (window)
        window->takeDown();
    {
        const std::lock_guard<std::mutex> hold(lock_);
        live_ = false;
        tasks_.clear();
    }
    glfwTerminate();
}

}  // namespace lark::detail

namespace lark {

Application::Application() : impl_(std::make_unique<detail::AppImpl>()) {}

Application::~Application() = default;

Window& Application::newWindow(const std::string& title)
{
    window_.reset(new Window(std::make_unique<detail::WindowImpl>(*impl_, title)));
    return *window_;
}

void Application::run()
{
    impl_->run(window_ ? window_->impl_.get() : nullptr);
}

}  // namespace lark
