#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "core/error.h"

namespace qv {

namespace detail {
struct CommandQueue;
}

// The sending end of the resident's command channel. Copies share the channel; when the
// last copy is gone the receiver learns that nothing will come any more. Sending never
// waits.
class CommandSender {
public:
    CommandSender() = default;
    explicit CommandSender(std::shared_ptr<detail::CommandQueue> queue);
    CommandSender(const CommandSender& other);
    CommandSender(CommandSender&& other) noexcept;
    CommandSender& operator=(CommandSender other) noexcept;
    ~CommandSender();

    // False when the receiver is gone (the byte is dropped) or this sender is empty.
    bool send(std::uint8_t command) const;

private:
    std::shared_ptr<detail::CommandQueue> queue_;
};

// What one wait of the receiver saw.
struct Received {
    enum class Kind { Command, Closed, Other };
    Kind kind;
    std::uint8_t command = 0;  // for Command
};

// The receiving end: one thread waits on it. Dropping it discards what is still queued
// and makes later sends fail.
class CommandReceiver {
public:
    explicit CommandReceiver(std::shared_ptr<detail::CommandQueue> queue);
    CommandReceiver(CommandReceiver&&) noexcept = default;
    CommandReceiver& operator=(CommandReceiver&&) noexcept = default;
    ~CommandReceiver();

    // Waits for the next command in arrival order, or for every sender to be gone
    // (Closed, only once the queue is empty), or for `other_fd` (when not negative) to
    // become readable (Other), whichever comes first.
    Received receive(int other_fd = -1);

private:
    std::shared_ptr<detail::CommandQueue> queue_;
};

// An unbounded queue of command bytes with any number of senders and one receiver.
Result<std::pair<CommandSender, CommandReceiver>> make_command_channel();

}  // namespace qv
