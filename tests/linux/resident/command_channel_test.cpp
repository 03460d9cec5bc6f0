/*
 * Checks the command channel. make_command_channel gives a sender and a receiver. Copies of the
 * sender send single bytes, which receive() returns in sending order. receive() reports Closed
 * once no sender copy is left. Sends fail once the receiver is destroyed, and a default sender
 * fails at once. receive(fd) also watches another descriptor, returning Other when it is readable,
 * but only after the queued commands.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "linux/resident/command_channel.h"

namespace qv {
namespace {

TEST(CommandChannel, DeliversInOrderThenReportsTheLastSenderGone) {
    auto channel = make_command_channel();
    ASSERT_TRUE(channel.has_value());
    auto [sender, receiver] = std::move(*channel);
    // The lambda captures its own copy, so two senders exist while the thread sends 0..99.
    std::thread other([copy = sender] {
        for (std::uint8_t b = 0; b < 100; ++b) copy.send(b);
    });
    other.join();
    sender.send(19);
    // Replacing the last sender with an empty one leaves no sender, so the loop ends on Closed
    // after 101 commands.
    sender = CommandSender();
    std::vector<std::uint8_t> got;
    Received r;
    while ((r = receiver.receive()).kind == Received::Kind::Command) got.push_back(r.command);
    EXPECT_EQ(r.kind, Received::Kind::Closed);
    ASSERT_EQ(got.size(), 101u);
    for (std::uint8_t b = 0; b < 100; ++b) EXPECT_EQ(got[b], b);
    EXPECT_EQ(got.back(), 19);
}

TEST(CommandChannel, ReceiverWaitsForASenderOnAnotherThread) {
    auto channel = make_command_channel();
    ASSERT_TRUE(channel.has_value());
    auto [sender, receiver] = std::move(*channel);
    // The thread owns the only sender. When the thread finishes, that sender is gone, so the
    // second receive reports Closed.
    std::thread later([s = std::move(sender)] { s.send(15); });
    Received r = receiver.receive();
    later.join();
    EXPECT_EQ(r.kind, Received::Kind::Command);
    EXPECT_EQ(r.command, 15);
    EXPECT_EQ(receiver.receive().kind, Received::Kind::Closed);
}

TEST(CommandChannel, SendsFailOnceTheReceiverIsGone) {
    auto channel = make_command_channel();
    ASSERT_TRUE(channel.has_value());
    CommandSender sender = channel->first;
    EXPECT_TRUE(sender.send(1));
    { CommandReceiver gone = std::move(channel->second); }
    EXPECT_FALSE(sender.send(2));
    // A default-constructed sender is tied to no channel.
    EXPECT_FALSE(CommandSender().send(3));
}

TEST(CommandChannel, AnotherDescriptorWakesTheReceiverAfterQueuedCommands) {
    auto channel = make_command_channel();
    ASSERT_TRUE(channel.has_value());
    auto& [sender, receiver] = *channel;
    // An eventfd created with count 1 is readable at once.
    const int other = eventfd(1, EFD_CLOEXEC);
    ASSERT_GE(other, 0);
    sender.send(16);
    Received first = receiver.receive(other);
    EXPECT_EQ(first.kind, Received::Kind::Command);
    // The queued 16 comes first, even though the other descriptor is already readable; only then
    // is Other reported.
    EXPECT_EQ(receiver.receive(other).kind, Received::Kind::Other);
    ::close(other);
}

}  // namespace
}  // namespace qv
