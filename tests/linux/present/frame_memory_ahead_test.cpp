/*
 * Checks FrameMemoryAhead, which prepares frame buffers ahead of time once start(width, height)
 * has been called. It prepares a zeroed byte vector, a vector of words and a shared memory mapping
 * backed by a descriptor. Each is handed out at most once, and only to a request whose size
 * matches. A later start with another size replaces the earlier forecast, and a start whose third
 * argument is false makes no word buffer. A moved object carries the pending work with it.
 */
#include "linux/present/frame_memory_ahead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace {

using qv::FrameMemoryAhead;

constexpr std::uint32_t width = 64, height = 32;
// 64 × 32 × 4 = 8192 bytes, or 2048 four-byte words.
constexpr std::size_t bytes = std::size_t{width} * height * 4;

TEST(FrameMemoryAhead, HandsEachBufferOnceAtTheFramesSize) {
    FrameMemoryAhead ahead;
    ahead.start(width, height);
    ahead.start(width, height);  // the same size again changes nothing

    std::vector<std::uint8_t> pixels = ahead.take_pixels(bytes);
    EXPECT_EQ(pixels.size(), bytes);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b == 0; }));
    // A second take of the same size gets nothing, because the buffer was already handed over.
    EXPECT_TRUE(ahead.take_pixels(bytes).empty());

    EXPECT_EQ(ahead.take_words(bytes / 4).size(), bytes / 4);
    EXPECT_TRUE(ahead.take_words(bytes / 4).empty());

    std::optional<qv::SharedFrameMemory> shared = ahead.take_shared(bytes);
    ASSERT_TRUE(shared);
    // Once the shared memory is taken, nothing of that size is pending any more.
    EXPECT_FALSE(ahead.shared_pending(bytes));
    EXPECT_FALSE(ahead.take_shared(bytes));
    ASSERT_EQ(shared->bytes(), bytes);
    // The memory file holds what the mapping holds: it is what a display server reads.
    std::memset(shared->memory(), 0x5a, bytes);
    // The descriptor now belongs to the test, which closes it at the end.
    const int fd = shared->release_fd();
    ASSERT_GE(fd, 0);
    struct stat file {};
    ASSERT_EQ(fstat(fd, &file), 0);
    EXPECT_EQ(std::size_t(file.st_size), bytes);
    std::uint8_t last = 0;
    // Reading the last byte through the file proves that the file is as long as the mapping and
    // sees what was written into it.
    EXPECT_EQ(pread(fd, &last, 1, off_t(bytes - 1)), 1);
    EXPECT_EQ(last, 0x5a);
    close(fd);
}

TEST(FrameMemoryAhead, ASizeLearntAfterTheForecastReplacesIt) {
    FrameMemoryAhead ahead;
    // Foreseen on one thread while the real size is learnt on another.
    std::thread foresee([&] { ahead.start(width * 2, height, false); });
    // The join makes the forecast of double width finish before the real size is started.
    foresee.join();
    ahead.start(width, height, false);
    // The forecast's size gets nothing, because the later start replaced it.
    EXPECT_TRUE(ahead.take_pixels(bytes * 2).empty());
    EXPECT_EQ(ahead.take_pixels(bytes).size(), bytes);
    EXPECT_TRUE(ahead.take_words(bytes / 4).empty());  // a Wayland frame's: none made
    EXPECT_FALSE(ahead.take_shared(bytes * 2));
    std::optional<qv::SharedFrameMemory> shared = ahead.take_shared(bytes);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->bytes(), bytes);
}

// Without start, or for any size other than the started one, each take comes back empty. The
// started buffers stay for the right size, as the moved object's take_pixels shows.
TEST(FrameMemoryAhead, OtherSizesAndUnstartedWorkGetNothing) {
    FrameMemoryAhead idle;
    EXPECT_TRUE(idle.take_pixels(bytes).empty());
    EXPECT_TRUE(idle.take_words(bytes / 4).empty());
    EXPECT_FALSE(idle.shared_pending(bytes));
    EXPECT_FALSE(idle.take_shared(bytes));

    FrameMemoryAhead ahead;
    ahead.start(width, height);
    EXPECT_FALSE(ahead.shared_pending(bytes + 4));
    EXPECT_TRUE(ahead.take_pixels(bytes + 4).empty());
    EXPECT_TRUE(ahead.take_words(bytes / 4 - 1).empty());
    EXPECT_FALSE(ahead.take_shared(bytes * 2));
    // Moved, the work goes along and is joined by its new owner.
    FrameMemoryAhead moved = std::move(ahead);
    EXPECT_EQ(moved.take_pixels(bytes).size(), bytes);
}

}  // namespace
