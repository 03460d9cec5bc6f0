/*
 * Checks prepare_frame_memory, which sizes a frame at 4 bytes per pixel and prepares a zeroed
 * pixel buffer and a shared memory file for it. take_pixels hands the buffer out once, only for
 * the exact size, and presenter.shared.take() hands out the shared memory once. A zero width or
 * height prepares nothing. A moved FrameMemory carries its preparation, and a default one holds
 * nothing.
 */
#include "linux/present/frame_memory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include <gtest/gtest.h>

namespace {

using qv::FrameMemory;

constexpr std::uint32_t width = 64, height = 32;
// 64 × 32 × 4 = 8192 bytes.
constexpr std::size_t bytes = std::size_t{width} * height * 4;

TEST(FrameMemory, HandsEachBufferOnceAtTheFramesSize) {
    FrameMemory memory = qv::prepare_frame_memory(width, height);
    EXPECT_EQ(memory.bytes, bytes);
    EXPECT_EQ(memory.presenter.bytes, bytes);
    EXPECT_TRUE(memory.take_pixels(bytes + 4).empty());  // another size: kept for the right one
    std::vector<std::uint8_t> pixels = memory.take_pixels(bytes);
    EXPECT_EQ(pixels.size(), bytes);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b == 0; }));
    // The buffer went out on the previous call, so a second request of the right size is empty.
    EXPECT_TRUE(memory.take_pixels(bytes).empty());

    qv::Result<qv::SharedFrameMemory> shared = memory.presenter.shared.take();
    ASSERT_TRUE(shared) << shared.error().display();
    // A second take of the shared memory fails, because it was already handed over.
    EXPECT_FALSE(memory.presenter.shared.take());
    ASSERT_EQ(shared->bytes(), bytes);
    // The memory file holds what the mapping holds: it is what a display server reads.
    std::memset(shared->memory(), 0x5a, bytes);
    const int fd = shared->release_fd();
    ASSERT_GE(fd, 0);
    struct stat file {};
    ASSERT_EQ(fstat(fd, &file), 0);
    EXPECT_EQ(std::size_t(file.st_size), bytes);
    std::uint8_t last = 0;
    EXPECT_EQ(pread(fd, &last, 1, off_t(bytes - 1)), 1);
    EXPECT_EQ(last, 0x5a);
    close(fd);
}

TEST(FrameMemory, AnEmptySizeOrNothingPreparedGivesNothing) {
    // With either side zero the byte count is 0, and no shared memory is pending.
    for (auto [w, h] : {std::pair{0u, height}, std::pair{width, 0u}}) {
        FrameMemory memory = qv::prepare_frame_memory(w, h);
        EXPECT_EQ(memory.bytes, 0u);
        EXPECT_TRUE(memory.take_pixels(0).empty());
        EXPECT_FALSE(memory.presenter.shared.pending());
    }
    FrameMemory none;
    EXPECT_TRUE(none.take_pixels(bytes).empty());
    // Moved, the work goes along and is waited for by its new owner.
    FrameMemory moved = qv::prepare_frame_memory(width, height);
    FrameMemory owner = std::move(moved);
    // The new owner still hands out the prepared buffer at the right size.
    EXPECT_EQ(owner.take_pixels(bytes).size(), bytes);
}

}  // namespace
