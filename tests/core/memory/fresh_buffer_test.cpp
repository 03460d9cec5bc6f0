#include "core/memory/fresh_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/threads/worker_pool.h"

namespace qv {
namespace {

TEST(FreshBuffer, StartsOnAHugePageAndHoldsEveryElement) {
    for (std::size_t count : {std::size_t{1}, std::size_t{3} << 20}) {
        FreshBuffer<std::uint16_t> buffer(count);
        ASSERT_NE(buffer.data(), nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % (std::uintptr_t{2} << 20), 0u);
        EXPECT_EQ(buffer.size(), count);
        buffer.data()[0] = 1;
        buffer.data()[count - 1] = 2;
        EXPECT_EQ(buffer.data()[count - 1], 2);
    }
    EXPECT_EQ(FreshBuffer<std::uint8_t>(0).data(), nullptr);
}

// Making pages present must never change what they hold: ranges that start and end
// inside pages, over memory already written, on one thread and on several.
TEST(FreshBuffer, PrefaultingKeepsWhatTheMemoryHolds) {
    std::vector<std::uint8_t> memory((std::size_t{5} << 20) + 777);
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i * 131 + 7);
    const std::vector<std::uint8_t> before = memory;
    WorkerPool pool(3);
    prefault_for_writing(memory.data() + 5, memory.size() - 10);
    prefault_for_writing(pool, 4, memory.data() + 4095, memory.size() - 5000);
    prefault_for_writing(pool, 4, memory.data() + 1, 3);  // no whole page
    EXPECT_TRUE(memory == before);
}

}  // namespace
}  // namespace qv
