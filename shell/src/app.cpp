// Threads: the main thread makes the Application, runs the event loop and
// handles every GLFW event. Other threads reach it only through postToMain()
// and requestStop(), which queue under lock_ and wake the loop with GLFW's
// empty event; lock_ also keeps them from waking GLFW once it is shut down.
// While nothing happens the loop sleeps in glfwWaitEvents.
#include "app_impl.h"

#include "window_impl.h"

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

// Ends the process when the connection to the X server is lost (the server
// died, or went away at logout). Xlib calls this on whichever thread noticed,
// the drawing thread inside GLX included. Left to Xlib, it would print its
// own text and exit() while the other threads still draw and dispatch, which
// can crash or hang; instead the first thread to get here writes one
// diagnostic and ends the process with status 1 at once, and any other
// waits for that. A standard error that nobody reads holds the end up for a
// second at most.
int onXConnectionLost(Display*)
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
        std::string(program_invocation_short_name) + ": lost the connection to the X server\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line.data(), line.size());
    endNow();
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
#ifdef GLFW_PLATFORM
    // A GLFW that holds more than one back end (3.4) would otherwise try
    // Wayland first, even on X11, and libwayland writes its complaint of a
    // missing XDG_RUNTIME_DIR to standard error; asked for X11 by name, it
    // also names a missing DISPLAY as 3.3 does.
    glfwInitHint(GLFW_PLATFORM, GLFW_PLATFORM_X11);
#endif
    if (!glfwInit())
        fail(lastError());
    live_ = true;
    text_ = std::make_shared<const TextShaper>();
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
