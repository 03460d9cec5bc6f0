#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace qv {

// A fixed set of threads that run numbered tasks for one caller at a time. The caller
// takes part in every run, so a pool whose threads could not all be started (or one
// with none) still finishes every task, only on fewer threads.
class WorkerPool {
public:
    // Starts up to `threads` workers; stops at the first that the system refuses.
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned thread_count() const { return static_cast<unsigned>(workers_.size()); }

    // Calls task(i) for every i in [0, count) and returns when all calls have returned,
    // on at most `max_threads` threads counting the caller. Threads take the next index
    // as they finish one, so a worker that the system schedules late only takes less.
    // Which thread runs which index is unspecified. Concurrent runs wait for each other;
    // a task must not start a run on the same pool.
    template <class Task>
    void run(std::size_t count, Task&& task, unsigned max_threads = ~0u) {
        using Callable = std::remove_reference_t<Task>;
        run_erased(count, max_threads, const_cast<void*>(static_cast<const void*>(&task)),
                   [](void* context, std::size_t index) { (*static_cast<Callable*>(context))(index); });
    }

private:
    using Trampoline = void (*)(void*, std::size_t);
    void run_erased(std::size_t count, unsigned max_threads, void* context, Trampoline call);
    void work();
    void drain(std::size_t count, void* context, Trampoline call);

    std::mutex run_lock_;  // one run at a time
    // The state of the current run. Written under lock_; the counters are atomic as well
    // so that threads waiting briefly can watch them without taking the lock.
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::atomic<std::uint64_t> generation_{0};
    std::size_t count_ = 0;
    void* context_ = nullptr;
    Trampoline call_ = nullptr;
    std::size_t helpers_wanted_ = 0;  // workers that may still join the current run
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> finished_{0};
    std::atomic<unsigned> busy_workers_{0};
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// The pool the pixel work of the whole process shares: its workers and the caller make the
// most threads a job runs on. Started on first use.
WorkerPool& shared_worker_pool();

// Calls task(slot, i) for every i in [0, count) on up to `slots` threads of `pool`, each
// with a slot number of its own below `slots`, so that a caller can give each thread tools
// of its own; a thread takes `batch` items at a time. With one slot the caller runs them
// all. The first exception a task throws stops the items not yet begun and is thrown again
// here, as if the caller had run that item itself.
template <class Task>
void run_in_slots(WorkerPool& pool, std::size_t count, unsigned slots, Task&& task, std::size_t batch = 1) {
    if (slots < 2) {
        for (std::size_t i = 0; i < count; ++i) task(0u, i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::mutex failure_lock;
    std::exception_ptr failure;
    pool.run(
        slots,
        [&](std::size_t slot) {
            try {
                for (std::size_t from; (from = next.fetch_add(batch, std::memory_order_relaxed)) < count;)
                    for (std::size_t i = from; i < std::min(from + batch, count); ++i)
                        task(static_cast<unsigned>(slot), i);
            } catch (...) {
                next.store(count, std::memory_order_relaxed);
                const std::lock_guard guard(failure_lock);
                if (!failure) failure = std::current_exception();
            }
        },
        slots);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace qv
