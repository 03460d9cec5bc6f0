/*
 * Checks WorkerPool and run_in_slots from outside. Each test hands run a task count and a callable
 * taking an index, then reads what the callable recorded. Per-index atomic counters show every
 * index ran exactly once, and sets of thread ids show which threads took part. All of this depends
 * on run returning only after every one of its tasks has finished.
 */
#include "core/threads/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

TEST(WorkerPool, RunsEveryIndexExactlyOnce) {
    WorkerPool pool(5);
    EXPECT_EQ(pool.thread_count(), 5u);
    // Zero and one task are the edge cases, and 100 gives each of the 5 threads many indices.
    // Twenty repeats give races a chance to show.
    for (std::size_t count : {0u, 1u, 3u, 8u, 100u}) {
        for (int repeat = 0; repeat < 20; ++repeat) {
            // One counter per index: a count of 0 means a skipped index, and 2 a doubled one.
            std::vector<std::atomic<int>> calls(count);
            pool.run(count, [&](std::size_t i) { calls[i].fetch_add(1); });
            for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(calls[i].load(), 1) << count << " tasks, index " << i;
        }
    }
}

TEST(WorkerPool, NeverUsesMoreThreadsThanAllowed) {
    WorkerPool pool(6);
    for (unsigned limit : {1u, 2u, 3u}) {
        for (int repeat = 0; repeat < 20; ++repeat) {
            std::mutex lock;
            std::set<std::thread::id> threads;
            std::atomic<int> calls{0};
            // The third argument caps the threads serving this run. With 64 sleeping tasks every
            // free thread has time to join, so an ignored cap would show as more ids than limit.
            pool.run(
                64,
                [&](std::size_t) {
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                    std::lock_guard guard(lock);
                    threads.insert(std::this_thread::get_id());
                    ++calls;
                },
                limit);
            ASSERT_EQ(calls.load(), 64);
            ASSERT_LE(threads.size(), limit);
        }
    }
}

TEST(WorkerPool, WithoutWorkersTheCallerRunsEverything) {
    // With no workers the caller must run every task itself, which is why threads and order are
    // used without a lock.
    WorkerPool pool(0);
    std::set<std::thread::id> threads;
    std::vector<int> order;
    pool.run(8, [&](std::size_t i) {
        threads.insert(std::this_thread::get_id());
        order.push_back(static_cast<int>(i));
    });
    EXPECT_EQ(threads, std::set{std::this_thread::get_id()});
    EXPECT_EQ(order.size(), 8u);
}

TEST(WorkerPool, ConcurrentCallersEachGetAllTheirTasks) {
    // Four callers share three workers, so runs overlap. Each run must still wait for its own
    // seven tasks, indices 0 to 6, whose i + 1 sum to 28.
    WorkerPool pool(3);
    std::atomic<long> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&] {
            for (int repeat = 0; repeat < 200; ++repeat) {
                std::atomic<long> mine{0};
                pool.run(7, [&](std::size_t i) { mine += static_cast<long>(i) + 1; });
                EXPECT_EQ(mine.load(), 28);
                total += mine.load();
            }
        });
    }
    for (auto& caller : callers) caller.join();
    // 4 callers × 200 runs × 28 = 22400.
    EXPECT_EQ(total.load(), 4L * 200 * 28);
}

// Slots are what a caller hangs per-thread tools on: no two threads may share one, every
// item runs once in any batch size, and a failure reaches the caller.
TEST(WorkerPool, SlotsRunEveryItemOnceAndNeverShareASlot) {
    WorkerPool pool(5);
    for (unsigned slots : {1u, 2u, 6u}) {
        for (std::size_t batch : {1u, 7u}) {
            SCOPED_TRACE(std::to_string(slots) + " slots in batches of " + std::to_string(batch));
            std::vector<std::atomic<int>> calls(200);
            std::vector<std::atomic<int>> inside(slots);
            std::atomic<bool> shared{false};
            run_in_slots(
                pool, calls.size(), slots,
                [&](unsigned slot, std::size_t i) {
                    ASSERT_LT(slot, slots);
                    // A non-zero value before fetch_add means another thread is inside the same
                    // slot right now.
                    if (inside[slot].fetch_add(1) != 0) shared = true;
                    calls[i].fetch_add(1);
                    inside[slot].fetch_sub(1);
                },
                batch);
            EXPECT_FALSE(shared);
            for (std::size_t i = 0; i < calls.size(); ++i) ASSERT_EQ(calls[i].load(), 1) << "item " << i;
        }
    }
    // A throw on item 3 of 1000 must come out of run_in_slots as the same exception type, with one
    // slot or several.
    for (unsigned slots : {1u, 4u})
        EXPECT_THROW(run_in_slots(pool, 1000, slots,
                                  [&](unsigned, std::size_t i) {
                                      if (i == 3) throw std::bad_alloc();
                                  }),
                     std::bad_alloc)
            << slots << " slots";
}

}  // namespace
}  // namespace qv
