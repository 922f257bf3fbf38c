// A wake-up one thread gives another that sleeps in poll(): an eventfd that
// becomes readable when signalled and stays so until drained. Signals given
// before a drain count as one.
#pragma once

namespace platform {

class Wakeup {
public:
    Wakeup();  // without an eventfd, valid() is false and signal() does nothing
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    bool valid() const { return fd_ != -1; }
    // The descriptor to poll for input.
    int fd() const { return fd_; }

    // Makes the descriptor readable. Any thread; never blocks.
    void signal();
    // Reads what was signalled, so that the descriptor is no longer
    // readable. The thread that polls it.
    void drain();

private:
    int fd_ = -1;
};

}  // namespace platform
