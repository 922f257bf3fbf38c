// Threads: the event-dispatch thread is started by the constructor and
// detached at once. It shares only the Queue with the rest of the shell
// (guarded by Queue::lock) and sleeps on Queue::wake while the queue is
// empty. An action may block (a full pipe on standard output), so closing
// never waits for it; the thread holds its own reference to the Queue and
// ends after the action, or with the process.
#include "input/dispatcher.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace lark::detail {

struct Dispatcher::Queue {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;  // lock
    bool closed = false;                     // lock

    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> hold(lock);
                wake.wait(hold, [this] { return closed || !jobs.empty(); });
                if (closed)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

Dispatcher::Dispatcher() : queue_(std::make_shared<Queue>())
{
    std::thread([queue = queue_] {
        pthread_setname_np(pthread_self(), "lark-dispatch");
        queue->run();
    }).detach();
}

Dispatcher::~Dispatcher()
{
    close();
}

void Dispatcher::post(std::function<void()> job)
{
    post(std::move(job), SIZE_MAX);
}

bool Dispatcher::post(std::function<void()> job, std::size_t limit)
{
    {
        const std::lock_guard<std::mutex> hold(queue_->lock);
        if (queue_->closed || queue_->jobs.size() >= limit)
            return false;
        queue_->jobs.push_back(std::move(job));
    }
    queue_->wake.notify_one();
    return true;
}

void Dispatcher::close()
{
    {
        const std::lock_guard<std::mutex> hold(queue_->lock);
        queue_->closed = true;
        queue_->jobs.clear();
    }
    queue_->wake.notify_one();
}

}  // namespace lark::detail
