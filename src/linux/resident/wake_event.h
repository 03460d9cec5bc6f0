#pragma once

#include "core/error.h"

namespace qv {

// An eventfd that one thread signals and another polls: how work posted under a mutex
// wakes a thread that also waits for other descriptors.
class WakeEvent {
public:
    static Result<WakeEvent> create();
    WakeEvent(WakeEvent&& other) noexcept;
    WakeEvent& operator=(WakeEvent&&) = delete;
    ~WakeEvent();

    int fd() const { return fd_; }
    // Never blocks; wake-ups before the next drain merge into one.
    void signal() const;
    void drain() const;

private:
    explicit WakeEvent(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace qv
