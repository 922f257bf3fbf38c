// The event-dispatch thread: runs every button action, one at a time, in the
// order the taps were posted.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace lark::detail {

class Dispatcher {
public:
    Dispatcher();
    ~Dispatcher();  // close()s; never waits for an action that is still running
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Queues a job; any thread.
    void post(std::function<void()> job);
    // Queues a job unless `limit` jobs already wait (the one running does not
    // count); false when it was refused, or the dispatcher is closed. For
    // work asked for by other programs, which may ask faster than actions
    // run: while an action blocks, what waits stays bounded. Any thread.
    bool post(std::function<void()> job, std::size_t limit);
    // Drops the jobs not yet started and lets the thread end after the one
    // it runs, if any. Any thread.
    void close();

private:
    struct Queue;
    std::shared_ptr<Queue> queue_;
};

}  // namespace lark::detail
