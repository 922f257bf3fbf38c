// Threads: each Accessibility starts one thread, "lark-a11y", and joins it
// on destruction. That thread alone owns both bus connections (the session
// bus, where it follows org.a11y.Status, and the accessibility bus, where it
// serves the tree and calls the device event controller), the status
// follower, the served snapshot and the widgets' ids. What it shares with the
// rest of the shell:
//  - the scene: read under the scene's UI lock only as long as taking a
//    snapshot takes, never while talking to a bus. While the thread serves
//    the accessibility bus, the scene holds a pointer to Shared::inbox (set
//    and cleared under the UI lock) and posts to it as the focus moves and
//    layouts run;
//  - Shared::place, guarded by Shared::lock, a leaf lock (taken inside the
//    UI lock when a snapshot is taken);
//  - Shared::inbox: an atomic flag and an eventfd, no lock;
//  - Shared::keys: the keys the main thread hands over and the answers it
//    waits for, under the relay's own leaf lock, with an eventfd that wakes
//    this thread; the main thread waits there without the UI lock;
//  - the stop eventfd, written once by the destructor.
// Taps asked for over the bus go to the window's event-dispatch thread and
// focus moves to the main thread, through Window::tap and Window::focus,
// never run here. While the desktop wants no accessibility, the thread
// sleeps in poll() on the session connection and the stop eventfd; without
// a session bus address it ends at once. A session bus that does not come up
// in time, or goes away, is connected to again after a delay.
#include "a11y/atspi/accessibility_thread.h"

#include "a11y/atspi/bus_link.h"
#include "a11y/atspi/bus_timing.h"
#include "a11y/atspi/session_watch.h"
#include "a11y/atspi/status_follower.h"
#include "a11y/atspi/tree_server.h"

#include "platform/bus_connection.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <system_error>

#ifndef LARK_VERSION
#define LARK_VERSION "0"
#endif

namespace lark::detail {

struct Accessibility::Shared {
    A11yInbox inbox;
    a11y::KeyRelay keys;
    std::mutex lock;         // guards place; a leaf
    a11y::WindowPlace place;  // lock
};

namespace {

using a11y::StatusFollower;

// Snapshots no closer together than this, so that a label rewritten many
// times a second reaches readers as at most twenty changes a second.
constexpr std::uint64_t kRefreshGapUsec = 50'000;
// A connection whose outgoing queue stays full this long is given up.
constexpr std::uint64_t kCongestionLimitUsec = 10'000'000;

// The locale of the program's messages as the environment sets it, without
// codeset or modifier ("en_US"); "C" when none is set.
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

// The deadline sd-bus wants to be woken at for `bus`; UINT64_MAX for none.
std::uint64_t busDeadline(sd_bus* bus)
{
    std::uint64_t until = UINT64_MAX;
    if (!bus || sd_bus_get_timeout(bus, &until) < 0)
        return UINT64_MAX;
    return until;
}

// Everything the accessibility thread does; lives on it.
class Loop {
public:
    Loop(Accessibility::Window window, std::shared_ptr<Accessibility::Shared> shared, std::string locale,
         int stopFd)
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

    void run(const std::string& sessionAddress);

private:
    void openSession(const std::string& address);
    void loseSession();
    void apply(const StatusFollower::Steps& steps);
    void connect(const std::string& address);
    void disconnect();
    void closeSession();
    void lose();
    void serviceBuses();
    void refreshWhenDue();
    a11y::Snapshot snapshot();
    std::uint64_t nextWake() const;

    Accessibility::Window window_;
    std::shared_ptr<Accessibility::Shared> shared_;
    const std::string locale_;
    const int stopFd_;
    StatusFollower follower_;
    a11y::IdTable ids_;

    sd_bus* session_ = nullptr;
    std::unique_ptr<a11y::SessionWatch> watch_;
    std::uint64_t sessionDeadline_ = UINT64_MAX;  // to be up by then
    bool sessionUp_ = false;
    a11y::Backoff sessionDelay_;
    std::uint64_t sessionRetryAt_ = 0;  // open the session connection then

    sd_bus* bus_ = nullptr;  // the accessibility bus
    std::unique_ptr<a11y::A11yServer> server_;
    std::unique_ptr<a11y::DeviceEventSender> keySender_;
    std::uint64_t busDeadline_ = UINT64_MAX;  // to be up by then
    bool noted_ = false;                      // the follower knows it is registered
    std::uint64_t congestedSince_ = 0;        // 0: not congested

    std::uint64_t retryAt_ = UINT64_MAX;      // the follower's link retry
    std::uint64_t readAgainAt_ = UINT64_MAX;  // the follower's status read
    std::uint64_t lastRefresh_ = 0;
};

void Loop::run(const std::string& sessionAddress)
{
    for (;;) {
        if (!session_ && sessionRetryAt_ <= platform::monotonicUsec())
            openSession(sessionAddress);
        serviceBuses();
        refreshWhenDue();

        pollfd fds[5] = {{stopFd_, POLLIN, 0}};
        nfds_t count = 1;
        if (shared_->inbox.valid())
            fds[count++] = {shared_->inbox.fd(), POLLIN, 0};
        if (keySender_)
            fds[count++] = {shared_->keys.fd(), POLLIN, 0};
        for (sd_bus* bus : {session_, bus_}) {
            if (!bus)
                continue;
            const int events = sd_bus_get_events(bus);
            fds[count++] = {sd_bus_get_fd(bus), static_cast<short>(events > 0 ? events : 0), 0};
        }
        const int n = poll(fds, count, platform::pollTimeoutMs(nextWake()));
        if (n == -1 && errno != EINTR)
            return;
        if (n > 0 && fds[0].revents != 0)
            return;
        for (nfds_t i = 1; n > 0 && i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == shared_->inbox.fd())
                shared_->inbox.quiet();  // the inbox's flag says what is to do
            else if (keySender_ && fds[i].fd == shared_->keys.fd())
                keySender_->sendWaiting();
        }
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
void Loop::openSession(const std::string& address)
{
    session_ = a11y::openBusConnection(address, stopFd_);
    if (!session_) {
        sessionRetryAt_ = sessionDelay_.nextDue();
        return;
    }
    sessionDeadline_ = platform::monotonicUsec() + a11y::kConnectTimeoutUsec;
    sessionUp_ = false;
    follower_ = StatusFollower();
    watch_ = std::make_unique<a11y::SessionWatch>(
        session_, a11y::SessionWatch::Callbacks{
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
void Loop::loseSession()
{
    disconnect();
    closeSession();
    retryAt_ = UINT64_MAX;
    readAgainAt_ = UINT64_MAX;
    sessionRetryAt_ = sessionDelay_.nextDue();
}

// Handles what both connections have ready, and gives up on a connection
// that has not come up in time, has broken or stays congested.
void Loop::serviceBuses()
{
    const std::uint64_t now = platform::monotonicUsec();
    if (session_ && (!platform::processAll(session_) ||
                     (!sessionUp_ && sd_bus_is_ready(session_) <= 0 && now >= sessionDeadline_))) {
        loseSession();
        return;
    }
    if (session_ && !sessionUp_ && sd_bus_is_ready(session_) > 0) {
        sessionUp_ = true;
        sessionDelay_.reset();
    }
    if (!bus_)
        return;
    if (!platform::processAll(bus_) || (sd_bus_is_ready(bus_) <= 0 && now >= busDeadline_)) {
        lose();
        return;
    }
    server_->registerWhenReady();
    if (server_->registered() != noted_) {
        // Keys are passed on while the registry has the application.
        noted_ = server_->registered();
        shared_->keys.setListening(noted_);
        if (noted_)
            apply(follower_.registered());
    }
    if (!server_->congested()) {
        congestedSince_ = 0;
    } else if (congestedSince_ == 0) {
        congestedSince_ = now;
    } else if (now - congestedSince_ >= kCongestionLimitUsec) {
        lose();
    }
}

void Loop::apply(const StatusFollower::Steps& steps)
{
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
    if (steps.connect)
        connect(*steps.connect);
}

// Opens the accessibility bus and serves the tree there; a bus that cannot
// be opened counts as lost.
void Loop::connect(const std::string& address)
{
    disconnect();
    bus_ = a11y::openBusConnection(address, stopFd_);
    if (!bus_) {
        apply(follower_.connectionLost());
        return;
    }
    busDeadline_ = platform::monotonicUsec() + a11y::kConnectTimeoutUsec;
    a11y::ServedTree tree;
    {
        // From here on the scene posts its changes: none is missed between
        // this snapshot and the next.
        const std::lock_guard<std::mutex> hold(window_.scene->uiLock());
        window_.scene->setA11yInbox(&shared_->inbox);
        tree.snapshot = snapshot();
    }
    tree.toolkitVersion = LARK_VERSION;
    tree.locale = locale_;
    tree.measure = [text = window_.text](std::string_view run, float size) {
        return text->measure(run, FontStyle::Regular, size);
    };
    tree.activate = window_.tap;
    tree.focus = window_.focus;
    server_ = std::make_unique<a11y::A11yServer>(bus_, std::move(tree));
    keySender_ = std::make_unique<a11y::DeviceEventSender>(bus_, shared_->keys,
                                                           a11y::A11yServer::kMaxQueuedMessages);
    if (!server_->ok())
        lose();
}

// Stops serving and closes the accessibility bus.
void Loop::disconnect()
{
    if (server_) {
        const std::lock_guard<std::mutex> hold(window_.scene->uiLock());
        window_.scene->setA11yInbox(nullptr);
    }
    shared_->keys.setListening(false);
    keySender_.reset();
    server_.reset();
    a11y::closeBusConnection(bus_);
    busDeadline_ = UINT64_MAX;
    noted_ = false;
    congestedSince_ = 0;
}

void Loop::closeSession()
{
    watch_.reset();
    a11y::closeBusConnection(session_);
    sessionDeadline_ = UINT64_MAX;
    sessionUp_ = false;
}

// The accessibility bus failed: close it and let the follower retry.
void Loop::lose()
{
    disconnect();
    apply(follower_.connectionLost());
}

// Takes a new snapshot and sends what changed, once something was posted
// and the last snapshot is old enough.
void Loop::refreshWhenDue()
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

// A snapshot of the window; the caller holds the scene's UI lock.
a11y::Snapshot Loop::snapshot()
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

std::uint64_t Loop::nextWake() const
{
    std::uint64_t wake = std::min(busDeadline(session_), busDeadline(bus_));
    if (!session_)
        wake = std::min(wake, sessionRetryAt_);
    if (session_ && !sessionUp_)
        wake = std::min(wake, sessionDeadline_);
    if (bus_ && sd_bus_is_ready(bus_) <= 0)
        wake = std::min(wake, busDeadline_);
    if (congestedSince_ != 0)
        wake = std::min(wake, congestedSince_ + kCongestionLimitUsec);
    if (server_ && shared_->inbox.pending())
        wake = std::min(wake, lastRefresh_ + kRefreshGapUsec);
    if (server_)
        wake = std::min(wake, server_->nextWake());
    return std::min({wake, retryAt_, readAgainAt_});
}

}  // namespace

Accessibility::Accessibility(Window window, platform::BusAddressSource findSessionBus)
    : shared_(std::make_shared<Shared>())
{
    shared_->place = window.place;
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ == -1 || !shared_->inbox.valid() || !shared_->keys.valid())
        return;  // without a way to stop or wake it, no thread: no accessibility
    try {
        // The accessibility thread; what it owns is told at the top of this file.
        thread_ = std::thread([window = std::move(window), shared = shared_, locale = messagesLocale(),
                               find = std::move(findSessionBus), stopFd = stopFd_]() mutable {
            pthread_setname_np(pthread_self(), "lark-a11y");
            const std::optional<std::string> address = find ? find() : std::nullopt;
            if (!address)
                return;  // no session bus: nobody can ask for accessibility
            Loop loop(std::move(window), std::move(shared), std::move(locale), stopFd);
            loop.run(*address);
        });
    } catch (const std::system_error&) {
        // No thread to be had: no accessibility.
    }
}

Accessibility::~Accessibility()
{
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        while (write(stopFd_, &one, sizeof one) == -1 && errno == EINTR) {
        }
        thread_.join();
    }
    if (stopFd_ != -1)
        close(stopFd_);
}

void Accessibility::windowMoved(int x, int y)
{
    {
        const std::lock_guard<std::mutex> hold(shared_->lock);
        shared_->place.x = x;
        shared_->place.y = y;
    }
    shared_->inbox.post();
}

void Accessibility::windowActivated(bool active)
{
    {
        const std::lock_guard<std::mutex> hold(shared_->lock);
        shared_->place.active = active;
    }
    shared_->inbox.post();
}

bool Accessibility::hearsKeys() const
{
    return shared_->keys.listening();
}

bool Accessibility::keyConsumed(a11y::DeviceEvent key)
{
    return shared_->keys.consumed(std::move(key));
}

}  // namespace lark::detail
