// Threads: each Accessibility starts one thread, "lark-a11y", and joins it
// on destruction. That thread alone owns both bus connections (the session
// bus, where it follows org.a11y.Status, and the accessibility bus, where it
// serves the tree), the status follower, the served snapshot and the
// widgets' ids. What it shares with the rest of the shell:
//  - the scene: read under the scene's UI lock only as long as taking a
//    snapshot takes, never while talking to a bus. While the thread serves
//    the accessibility bus, the scene holds a pointer to Shared::inbox (set
//    and cleared under the UI lock) and posts to it as the focus moves and
//    layouts run;
//  - Shared::place, guarded by Shared::lock, a leaf lock (taken inside the
//    UI lock when a snapshot is taken);
//  - Shared::inbox: an atomic flag and an eventfd, no lock;
//  - the stop eventfd, written once by the destructor.
// Taps and focus moves asked for over the bus are handed to the main thread
// through Window::tap and Window::focus, never run here. While the desktop
// wants no accessibility, the thread sleeps in poll() on the session
// connection and the stop eventfd; without a session bus it ends at once.
#include "accessibility.h"

#include "a11y_bus.h"
#include "a11y_server.h"
#include "a11y_session.h"
#include "a11y_status.h"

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

    void run(const std::optional<std::string>& sessionAddress);

private:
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

    sd_bus* bus_ = nullptr;  // the accessibility bus
    std::unique_ptr<a11y::A11yServer> server_;
    std::uint64_t busDeadline_ = UINT64_MAX;  // to be up by then
    bool noted_ = false;                      // the follower knows it is registered
    std::uint64_t congestedSince_ = 0;        // 0: not congested

    std::uint64_t retryAt_ = UINT64_MAX;
    std::uint64_t lastRefresh_ = 0;
};

void Loop::run(const std::optional<std::string>& sessionAddress)
{
    if (!sessionAddress || !(session_ = a11y::openBusConnection(*sessionAddress, stopFd_)))
        return;  // no session bus: nobody can ask for accessibility
    sessionDeadline_ = platform::monotonicUsec() + a11y::kConnectTimeoutUsec;
    watch_ = std::make_unique<a11y::SessionWatch>(
        session_, a11y::SessionWatch::Callbacks{
                      [this] { apply(follower_.statusChanged()); },
                      [this](std::optional<bool> on) { apply(follower_.statusRead(on)); },
                      [this](const std::optional<std::string>& address) {
                          apply(follower_.addressFound(address));
                      }});
    apply(follower_.start());

    for (;;) {
        serviceBuses();
        if (!session_)
            return;  // the session has ended: nothing left to follow
        refreshWhenDue();

        pollfd fds[4] = {{stopFd_, POLLIN, 0}, {shared_->inbox.fd(), POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
        nfds_t count = shared_->inbox.valid() ? 2 : 1;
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
        if (n > 0 && count > 1 && fds[1].fd == shared_->inbox.fd() && fds[1].revents != 0)
            shared_->inbox.quiet();  // the inbox's flag says what is to do
        if (retryAt_ <= platform::monotonicUsec()) {
            retryAt_ = UINT64_MAX;
            apply(follower_.retryDue());
        }
    }
}

// Handles what both connections have ready, and gives up on a connection
// that has not come up in time, has broken or stays congested.
void Loop::serviceBuses()
{
    const std::uint64_t now = platform::monotonicUsec();
    if (session_ && (!platform::processAll(session_) ||
                     (sd_bus_is_ready(session_) <= 0 && now >= sessionDeadline_))) {
        disconnect();
        closeSession();
        return;
    }
    if (!bus_)
        return;
    if (!platform::processAll(bus_) || (sd_bus_is_ready(bus_) <= 0 && now >= busDeadline_)) {
        lose();
        return;
    }
    server_->registerWhenReady();
    if (server_->registered() && !noted_) {
        noted_ = true;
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
        retryAt_ = platform::monotonicUsec() +
                   static_cast<std::uint64_t>(std::chrono::microseconds(*steps.retryIn).count());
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
    tree.shaper = window_.text;
    tree.activate = window_.tap;
    tree.focus = window_.focus;
    server_ = std::make_unique<a11y::A11yServer>(bus_, std::move(tree));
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
    if (session_ && sd_bus_is_ready(session_) <= 0)
        wake = std::min(wake, sessionDeadline_);
    if (bus_ && sd_bus_is_ready(bus_) <= 0)
        wake = std::min(wake, busDeadline_);
    if (congestedSince_ != 0)
        wake = std::min(wake, congestedSince_ + kCongestionLimitUsec);
    if (server_ && shared_->inbox.pending())
        wake = std::min(wake, lastRefresh_ + kRefreshGapUsec);
    return std::min(wake, retryAt_);
}

}  // namespace

Accessibility::Accessibility(Window window, platform::BusAddressSource findSessionBus)
    : shared_(std::make_shared<Shared>())
{
    shared_->place = window.place;
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ == -1 || !shared_->inbox.valid())
        return;  // without a way to stop or wake it, no thread: no accessibility
    try {
        // The accessibility thread; what it owns is told at the top of this file.
        thread_ = std::thread([window = std::move(window), shared = shared_, locale = messagesLocale(),
                               find = std::move(findSessionBus), stopFd = stopFd_]() mutable {
            pthread_setname_np(pthread_self(), "lark-a11y");
            const std::optional<std::string> address = find ? find() : std::nullopt;
            Loop loop(std::move(window), std::move(shared), std::move(locale), stopFd);
            loop.run(address);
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

}  // namespace lark::detail
