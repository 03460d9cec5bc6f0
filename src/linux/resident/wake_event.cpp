/*
 * Wraps a non-blocking eventfd whose counter carries wake-ups: signal adds one, and drain reads
 * the counter, which resets it to zero.
 */
#include "linux/resident/wake_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace qv {

Result<WakeEvent> WakeEvent::create() {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return fail(Error::from_errno("cannot create an event descriptor"));
    return WakeEvent(fd);
}

WakeEvent::WakeEvent(WakeEvent&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WakeEvent::~WakeEvent() {
    if (fd_ >= 0) ::close(fd_);
}

void WakeEvent::signal() const {
    const std::uint64_t one = 1;
    // The counter only saturates after 2^64 - 2 wake-ups without a drain.
    [[maybe_unused]] ssize_t written = ::write(fd_, &one, sizeof one);
}

void WakeEvent::drain() const {
    std::uint64_t count;
    // On a zero counter the non-blocking read fails at once instead of waiting.
    [[maybe_unused]] ssize_t got = ::read(fd_, &count, sizeof count);
}

}  // namespace qv
