#include "core/threads/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "core/threads/job_threads.h"
#include "core/threads/spin_wait.h"

namespace qv {

WorkerPool::WorkerPool(unsigned threads) {
    try {
        workers_.reserve(threads);
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Whatever could not be started is covered by the caller's own share of each run.
    } catch (const std::bad_alloc&) {
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

namespace {

// Runs follow each other closely (the passes of one blur, the strips of one image), so a
// thread that has just finished one waits a little for the next before it sleeps: being
// woken again costs more, and on a busy machine can take longer than a whole pass.
constexpr auto spin_time = std::chrono::microseconds(50);

}  // namespace

void WorkerPool::drain(std::size_t count, void* context, Trampoline call) {
    std::size_t done = 0;
    for (std::size_t index; (index = next_.fetch_add(1, std::memory_order_relaxed)) < count; ++done)
        call(context, index);
    if (done == 0) return;
    std::lock_guard guard(lock_);
    finished_.store(finished_.load(std::memory_order_relaxed) + done, std::memory_order_release);
    if (finished_.load(std::memory_order_relaxed) == count) idle_.notify_all();
}

void WorkerPool::work() {
    std::uint64_t seen = 0;
    while (true) {
        spin_until([&] { return generation_.load(std::memory_order_acquire) != seen; }, spin_time);
        std::unique_lock guard(lock_);
        wake_.wait(guard, [&] { return stopping_ || generation_.load(std::memory_order_relaxed) != seen; });
        if (stopping_) return;
        seen = generation_.load(std::memory_order_relaxed);
        // The run may already have all the threads its caller allows.
        if (helpers_wanted_ == 0) continue;
        --helpers_wanted_;
        const std::size_t count = count_;
        void* const context = context_;
        const Trampoline call = call_;
        busy_workers_.fetch_add(1, std::memory_order_relaxed);
        guard.unlock();
        drain(count, context, call);
        guard.lock();
        if (busy_workers_.fetch_sub(1, std::memory_order_acq_rel) == 1) idle_.notify_all();
    }
}

void WorkerPool::run_erased(std::size_t count, unsigned max_threads, void* context, Trampoline call) {
    if (count == 0) return;
    if (workers_.empty() || count == 1 || max_threads < 2) {
        for (std::size_t i = 0; i < count; ++i) call(context, i);
        return;
    }
    std::lock_guard one_run(run_lock_);
    // Only as many workers as there are tasks besides the caller's own join in; the caller
    // picks up whatever nobody took.
    const std::size_t helpers = std::min<std::size_t>({count - 1, workers_.size(), max_threads - 1u});
    {
        std::unique_lock guard(lock_);
        // A worker that woke too late for the previous run may still be leaving it.
        idle_.wait(guard, [&] { return busy_workers_.load(std::memory_order_relaxed) == 0; });
        count_ = count;
        context_ = context;
        call_ = call;
        helpers_wanted_ = helpers;
        finished_.store(0, std::memory_order_relaxed);
        next_.store(0, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
    }
    for (std::size_t i = 0; i < helpers; ++i) wake_.notify_one();
    drain(count, context, call);
    auto all_done = [&] {
        return finished_.load(std::memory_order_acquire) == count && busy_workers_.load(std::memory_order_acquire) == 0;
    };
    if (spin_until(all_done, spin_time)) {
        // Taking the lock once orders this return after the workers' last writes.
        std::lock_guard guard(lock_);
        return;
    }
    std::unique_lock guard(lock_);
    idle_.wait(guard, all_done);
}

WorkerPool& shared_worker_pool() {
    static WorkerPool pool(max_job_threads - 1);
    return pool;
}

}  // namespace qv
