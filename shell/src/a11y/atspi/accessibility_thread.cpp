// Threads: each AccessibilityThread starts one thread, "lark-a11y" (a
// platform::BusThread, running a Loop), and joins it on destruction. That
// thread alone owns both bus connections (the session bus, where it follows
// org.a11y.Status, and the accessibility bus, where it serves the tree and
// calls the device event controller), the status follower, the served
// snapshot and the widgets' ids. What it shares with the rest of the shell
// (the locks' order is stated once, in widgets/scene.h):
//  - the scene: read under the scene's UI lock only as long as taking a
//    snapshot takes, never while talking to a bus. While the thread serves
//    the accessibility bus, the scene holds Shared::inbox as its change
//    sink (set and cleared under the UI lock) and posts to it as the focus
//    moves and layouts run;
//  - Shared::place (where the window is, whether it is active, its pixels
//    per window coordinate), guarded by Shared::lock, a leaf;
//  - Shared::inbox: an atomic flag and an eventfd, no lock;
//  - Shared::keys: the keys the main thread hands over and the verdicts it
//    waits for (a11y/key_relay.h), under the relay's own lock, a leaf, with
//    an eventfd that wakes this thread; the main thread waits there without
//    the UI lock;
//  - the stop eventfd, written once by the destructor.
// Taps asked for over the bus go to the window's event-dispatch thread and
// focus moves to the main thread, through Window::tap and Window::focus,
// never run here. While the desktop wants no accessibility, the thread
// sleeps in poll() on the session connection and the stop eventfd; without
// a session bus address it ends at once. A session bus that does not come up
// in time, or goes away, is connected to again after a delay.
#include "a11y/atspi/accessibility_thread.h"

#include "a11y/atspi/bus_timing.h"
#include "a11y/atspi/device_event_controller.h"
#include "a11y/atspi/session_watch.h"
#include "a11y/atspi/status_follower.h"
#include "a11y/atspi/tree_server.h"
#include "a11y/change_inbox.h"

#include "platform/bus_connection.h"
#include "platform/bus_thread.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>

#ifndef LARK_VERSION
#define LARK_VERSION "0"
#endif

namespace lark::detail {

struct AccessibilityThread::Shared {
    explicit Shared(std::chrono::milliseconds keyAnswerBound) : keys(keyAnswerBound) {}

    a11y::ChangeInbox inbox;
    a11y::KeyRelay keys;
    std::mutex lock;          // guards place; a leaf (lock order: widgets/scene.h)
    a11y::WindowPlace place;  // lock

    // Sets what `change` changes of the place under the lock, then posts it.
    template <typename Change>
    void changePlace(Change change)
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            change(place);
        }
        inbox.post();
    }
};

namespace {

using a11y::StatusFollower;
using platform::BusLink;
using platform::BusWait;

// Snapshots no closer together than this, so that a label rewritten many
// times a second reaches readers as at most twenty changes a second.
constexpr std::uint64_t kRefreshGapUsec = 50'000;
// A connection whose outgoing queue stays full this long is given up.
constexpr std::uint64_t kCongestionLimitUsec = 10'000'000;

// Reads the locale of the program's messages as the environment sets it,
// without codeset or modifier ("en_US"); "C" when none is set.
std::string messagesLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        std::string locale(value);
        locale = locale.substr(0, locale.find_first_of(".@"));
        return locale.empty() ? "C" : locale;
    }
    return "C";
}

}  // namespace

// Everything the accessibility thread does: follows the status on the
// session bus and, while the desktop wants it, publishes the window on the
// accessibility bus. Lives on the thread.
class AccessibilityThread::Loop {
public:
    Loop(Window window, std::shared_ptr<Shared> shared, std::string locale, int stopFd)
        : window_(std::move(window)), shared_(std::move(shared)), locale_(std::move(locale)), stopFd_(stopFd)
    {
    }
    ~Loop()
    {
        disconnect();
        closeSession();
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Runs until the stop eventfd is readable, or poll() fails.
    void run(const std::string& sessionAddress);

private:
    void openSession(const std::string& address);
    void loseSession();
    void apply(StatusFollower::Steps steps);
    std::optional<StatusFollower::Steps> connect(const std::string& address);
    void disconnect();
    void closeSession();
    void loseAccessibilityBus();
    void serviceBuses();
    void refreshWhenDue();
    a11y::Snapshot snapshot();
    std::uint64_t nextWake() const;

    Window window_;
    std::shared_ptr<Shared> shared_;
    const std::string locale_;
    const int stopFd_;
    StatusFollower follower_;
    a11y::IdTable ids_;

    BusLink session_;
    std::unique_ptr<a11y::SessionWatch> watch_;
    a11y::Backoff sessionDelay_;
    std::uint64_t sessionRetryAt_ = 0;  // open the session connection then

    BusLink a11yBus_;
    std::unique_ptr<a11y::TreeServer> server_;
    std::unique_ptr<a11y::DeviceEventSender> keySender_;
    bool registered_ = false;           // the server's registered(), as acted on
    std::uint64_t congestedSince_ = 0;  // 0: not congested

    std::uint64_t retryAt_ = UINT64_MAX;      // the follower's link retry
    std::uint64_t readAgainAt_ = UINT64_MAX;  // the follower's status read
    std::uint64_t lastRefresh_ = 0;
};

void AccessibilityThread::Loop::run(const std::string& sessionAddress)
{
    for (;;) {
        if (!session_.isOpen() && sessionRetryAt_ <= platform::monotonicUsec())
            openSession(sessionAddress);
        serviceBuses();
        refreshWhenDue();

        BusWait wait(stopFd_);
        if (shared_->inbox.valid())
            wait.watch(shared_->inbox.fd());
        if (keySender_)
            wait.watch(shared_->keys.fd());
        wait.watch(session_);
        wait.watch(a11yBus_);
        wait.wakeBy(nextWake());
        if (wait.wait() != BusWait::Outcome::Woken)
            return;
        if (wait.ready(shared_->inbox.fd()))
            shared_->inbox.drainWakeup();  // the inbox's flag says what is to do
        if (keySender_ && wait.ready(shared_->keys.fd()))
            keySender_->sendWaiting();
        const std::uint64_t now = platform::monotonicUsec();
        if (retryAt_ <= now) {
            retryAt_ = UINT64_MAX;
            apply(follower_.retryDue());
        }
        if (readAgainAt_ <= now) {
            readAgainAt_ = UINT64_MAX;
            apply(follower_.readAgainDue());
        }
    }
}

// Opens the session connection and follows the status there from the
// start; a connection that cannot even start is tried again later.
void AccessibilityThread::Loop::openSession(const std::string& address)
{
    if (!session_.open(address, stopFd_, a11y::kConnectTimeoutUsec, a11y::kCallTimeoutUsec)) {
        sessionRetryAt_ = sessionDelay_.nextDue();
        return;
    }
    follower_ = StatusFollower();
    watch_ = std::make_unique<a11y::SessionWatch>(
        session_.bus(), a11y::SessionWatch::Callbacks{
                            [this] { apply(follower_.statusChanged()); },
                            [this](std::optional<bool> on) { apply(follower_.statusRead(on)); },
                            [this] { apply(follower_.statusReadFailed()); },
                            [this](const std::optional<std::string>& busAddress) {
                                apply(follower_.addressFound(busAddress));
                            }});
    apply(follower_.start());
}

// Closes a session connection that did not come up in time, or broke, with
// everything that followed it, and has it opened again after a delay (a
// desktop's bus may be slow at login, or restart).
void AccessibilityThread::Loop::loseSession()
{
    disconnect();
    closeSession();
    retryAt_ = UINT64_MAX;
    readAgainAt_ = UINT64_MAX;
    sessionRetryAt_ = sessionDelay_.nextDue();
}

// Handles what both connections have ready, and gives up on a connection
// that has not come up in time, has broken or stays congested.
void AccessibilityThread::Loop::serviceBuses()
{
    if (!session_.service()) {
        loseSession();
        return;
    }
    if (session_.up())
        sessionDelay_.reset();
    if (!a11yBus_.isOpen())
        return;
    if (!a11yBus_.service()) {
        loseAccessibilityBus();
        return;
    }
    server_->registerWhenReady();
    if (server_->registered() != registered_) {
        // Keys are passed on while the registry has the application.
        registered_ = server_->registered();
        shared_->keys.setListening(registered_);
        if (registered_)
            apply(follower_.registered());
    }
    const std::uint64_t now = platform::monotonicUsec();
    if (!server_->congested()) {
        congestedSince_ = 0;
    } else if (congestedSince_ == 0) {
        congestedSince_ = now;
    } else if (now - congestedSince_ >= kCongestionLimitUsec) {
        loseAccessibilityBus();
    }
}

// Does what the follower asks, connecting last. When the accessibility bus
// cannot be opened or served, connect() returns the follower's answer to
// that failure, which is done in turn; the follower never answers a lost
// connection with another connect, so this ends there.
void AccessibilityThread::Loop::apply(StatusFollower::Steps steps)
{
    for (;;) {
        if (steps.disconnect)
            disconnect();
        if (steps.cancelRetry)
            retryAt_ = UINT64_MAX;
        if (steps.retryIn)
            retryAt_ = a11y::Backoff::dueIn(*steps.retryIn);
        if (steps.readAgainIn)
            readAgainAt_ = a11y::Backoff::dueIn(*steps.readAgainIn);
        if (steps.readStatus && watch_)
            watch_->readStatus();
        if (steps.askAddress && watch_)
            watch_->askAddress();
        if (!steps.connect)
            return;
        std::optional<StatusFollower::Steps> next = connect(*steps.connect);
        if (!next)
            return;
        steps = std::move(*next);
    }
}

// Opens the accessibility bus and serves the tree there. A bus that cannot
// be opened or served counts as lost: closed again, and the follower's
// answer to that returned for the caller to do.
std::optional<StatusFollower::Steps> AccessibilityThread::Loop::connect(const std::string& address)
{
    disconnect();
    if (!a11yBus_.open(address, stopFd_, a11y::kConnectTimeoutUsec, a11y::kCallTimeoutUsec))
        return follower_.connectionLost();
    a11y::ServedTree tree;
    {
        // From here on the scene posts its changes: none is missed between
        // this snapshot and the next.
        const std::lock_guard<std::mutex> hold(window_.scene->uiLock());
        window_.scene->setChangeSink(&shared_->inbox);
        tree.snapshot = snapshot();
    }
    tree.toolkitVersion = LARK_VERSION;
    tree.locale = locale_;
    tree.measure = [text = window_.text](std::string_view run, float size) {
        return text->measure(run, FontStyle::Regular, size);
    };
    tree.activate = window_.tap;
    tree.focus = window_.focus;
    server_ = std::make_unique<a11y::TreeServer>(a11yBus_.bus(), std::move(tree));
    keySender_ = std::make_unique<a11y::DeviceEventSender>(a11yBus_.bus(), shared_->keys,
                                                           a11y::TreeServer::kMaxQueuedMessages);
    if (server_->ok())
        return std::nullopt;
    disconnect();
    return follower_.connectionLost();
}

// Stops serving and closes the accessibility bus.
void AccessibilityThread::Loop::disconnect()
{
    if (server_) {
        const std::lock_guard<std::mutex> hold(window_.scene->uiLock());
        window_.scene->setChangeSink(nullptr);
    }
    shared_->keys.setListening(false);
    keySender_.reset();
    server_.reset();
    a11yBus_.close();
    registered_ = false;
    congestedSince_ = 0;
}

// Stops following the status and closes the session connection.
void AccessibilityThread::Loop::closeSession()
{
    watch_.reset();
    session_.close();
}

// Closes the accessibility bus, which failed, and lets the follower retry.
void AccessibilityThread::Loop::loseAccessibilityBus()
{
    disconnect();
    apply(follower_.connectionLost());
}

// Takes a new snapshot and sends what changed, once something was posted
// and the last snapshot is old enough.
void AccessibilityThread::Loop::refreshWhenDue()
{
    if (!shared_->inbox.pending())
        return;
    const std::uint64_t now = platform::monotonicUsec();
    if (server_ && now < lastRefresh_ + kRefreshGapUsec)
        return;  // nextWake() comes back for it
    shared_->inbox.take();
    if (!server_)
        return;
    lastRefresh_ = now;
    a11y::Snapshot next;
    {
        const std::lock_guard<std::mutex> hold(window_.scene->uiLock());
        next = snapshot();
    }
    server_->update(std::move(next));
}

// Takes a snapshot of the window; the caller holds the scene's UI lock.
a11y::Snapshot AccessibilityThread::Loop::snapshot()
{
    Scene& scene = *window_.scene;
    a11y::SnapshotSource source;
    source.appName = program_invocation_short_name;
    source.title = window_.title;
    source.root = scene.root();
    source.scale = scene.scale();
    source.width = scene.width();
    source.height = scene.height();
    source.metrics = scene.metrics();
    source.line = scene.line();
    {
        const std::lock_guard<std::mutex> hold(shared_->lock);
        source.place = shared_->place;
    }
    return a11y::takeSnapshot(source, ids_);
}

// Finds when the loop must wake for a time of its own; the connections'
// times are the wait's.
std::uint64_t AccessibilityThread::Loop::nextWake() const
{
    std::uint64_t wake = UINT64_MAX;
    if (!session_.isOpen())
        wake = std::min(wake, sessionRetryAt_);
    if (congestedSince_ != 0)
        wake = std::min(wake, congestedSince_ + kCongestionLimitUsec);
    if (server_ && shared_->inbox.pending())
        wake = std::min(wake, lastRefresh_ + kRefreshGapUsec);
    if (server_)
        wake = std::min(wake, server_->nextWake());
    return std::min({wake, retryAt_, readAgainAt_});
}

AccessibilityThread::AccessibilityThread(Window window, platform::BusAddressSource findSessionBus)
    : shared_(std::make_shared<Shared>(window.keyAnswerBound))
{
    shared_->place = window.place;
    if (!shared_->inbox.valid() || !shared_->keys.valid())
        return;  // without a way to wake it, no thread: no accessibility
    // The accessibility thread; what it owns is told at the top of this file.
    // Without an eventfd to stop it or a thread to be had, nothing runs: no
    // accessibility.
    thread_ = std::make_unique<platform::BusThread>(
        "lark-a11y", [window = std::move(window), shared = shared_, locale = messagesLocale(),
                      find = std::move(findSessionBus)](int stopFd) mutable {
            const std::optional<std::string> address = find ? find() : std::nullopt;
            if (!address)
                return;  // no session bus: nobody can ask for accessibility
            Loop loop(std::move(window), std::move(shared), std::move(locale), stopFd);
            loop.run(*address);
        });
}

AccessibilityThread::~AccessibilityThread() = default;

void AccessibilityThread::windowMoved(int x, int y)
{
    shared_->changePlace([&](a11y::WindowPlace& place) {
        place.x = x;
        place.y = y;
    });
}

void AccessibilityThread::windowActivated(bool active)
{
    shared_->changePlace([&](a11y::WindowPlace& place) { place.active = active; });
}

void AccessibilityThread::windowScaled(float pixelsPerCoordinate)
{
    shared_->changePlace([&](a11y::WindowPlace& place) { place.pixelsPerCoordinate = pixelsPerCoordinate; });
}

bool AccessibilityThread::hearsKeys() const
{
    return shared_->keys.listening();
}

bool AccessibilityThread::sendKeyAndWaitForVerdict(a11y::KeyEvent key)
{
    return shared_->keys.sendAndWaitForVerdict(std::move(key));
}

}  // namespace lark::detail
