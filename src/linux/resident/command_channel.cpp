/*
 * Carries command bytes from any number of CommandSender copies to one CommandReceiver through a
 * shared CommandQueue. Senders push under the mutex, then signal the eventfd; the receiver checks
 * the deque under the same mutex and polls only when it is empty, so a signal that lands between
 * that check and the poll still leaves the eventfd readable and is not lost.
 */
#include "linux/resident/command_channel.h"

#include "linux/resident/wake_event.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>

namespace qv {
namespace detail {

// The queue is guarded by a mutex; the eventfd only wakes the receiver, so the receiver
// can also wait for another descriptor (the resident's signals) in the same poll.
struct CommandQueue {
    explicit CommandQueue(WakeEvent event) : wake(std::move(event)) {}
    std::mutex mutex;
    std::deque<std::uint8_t> commands;
    // Live senders holding this queue; the receiver reports Closed once this is zero and the deque
    // is empty.
    std::size_t senders = 0;
    bool receiver_alive = true;
    WakeEvent wake;
};

}  // namespace detail

CommandSender::CommandSender(std::shared_ptr<detail::CommandQueue> queue) : queue_(std::move(queue)) {
    // A default or moved-from sender carries no queue and is not counted.
    if (!queue_) return;
    std::lock_guard lock(queue_->mutex);
    ++queue_->senders;
}

CommandSender::CommandSender(const CommandSender& other) : CommandSender(other.queue_) {}

// No count change: the moved-from sender ends empty, and its destructor skips the decrement.
CommandSender::CommandSender(CommandSender&& other) noexcept : queue_(std::move(other.queue_)) {}

// Taken by value: the old queue lands in `other`, whose destructor gives back its count.
CommandSender& CommandSender::operator=(CommandSender other) noexcept {
    std::swap(queue_, other.queue_);
    return *this;
}

CommandSender::~CommandSender() {
    if (!queue_) return;
    bool last;
    {
        std::lock_guard lock(queue_->mutex);
        last = --queue_->senders == 0;
    }
    // The last sender wakes the receiver so that it sees the zero count and returns Closed.
    if (last) queue_->wake.signal();
}

bool CommandSender::send(std::uint8_t command) const {
    if (!queue_) return false;
    {
        std::lock_guard lock(queue_->mutex);
        if (!queue_->receiver_alive) return false;
        queue_->commands.push_back(command);
    }
    queue_->wake.signal();
    return true;
}

CommandReceiver::CommandReceiver(std::shared_ptr<detail::CommandQueue> queue) : queue_(std::move(queue)) {}

CommandReceiver::~CommandReceiver() {
    if (!queue_) return;
    std::lock_guard lock(queue_->mutex);
    queue_->receiver_alive = false;
    // Queued bytes are dropped; later sends see receiver_alive false and return false.
    queue_->commands.clear();
}

Received CommandReceiver::receive(int other_fd) {
    for (;;) {
        {
            std::lock_guard lock(queue_->mutex);
            if (!queue_->commands.empty()) {
                const std::uint8_t command = queue_->commands.front();
                queue_->commands.pop_front();
                return {Received::Kind::Command, command};
            }
            if (queue_->senders == 0) return {Received::Kind::Closed};
        }
        pollfd fds[2] = {{queue_->wake.fd(), POLLIN, 0}, {other_fd, POLLIN, 0}};
        // -1 waits with no timeout; with no other descriptor, only the eventfd is polled.
        const int count = poll(fds, other_fd >= 0 ? 2 : 1, -1);
        // An interrupted poll just loops back and checks the queue again.
        if (count < 0 && errno != EINTR) return {Received::Kind::Closed};
        if (count > 0 && (fds[0].revents & POLLIN)) queue_->wake.drain();
        if (other_fd >= 0 && count > 0 && fds[1].revents != 0) {
            // A command already queued still comes first, in arrival order.
            std::lock_guard lock(queue_->mutex);
            if (queue_->commands.empty()) return {Received::Kind::Other};
        }
    }
}

Result<std::pair<CommandSender, CommandReceiver>> make_command_channel() {
    auto wake = WakeEvent::create();
    if (!wake) return fail(wake.error().context("cannot create the command channel"));
    auto queue = std::make_shared<detail::CommandQueue>(std::move(*wake));
    return std::pair{CommandSender(queue), CommandReceiver(queue)};
}

}  // namespace qv
