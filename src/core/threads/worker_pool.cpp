#include "core/threads/worker_pool.h"

#include <algorithm>
#include <system_error>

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

void WorkerPool::drain(std::size_t count, void* context, Trampoline call) {
    std::size_t done = 0;
    for (std::size_t index; (index = next_.fetch_add(1, std::memory_order_relaxed)) < count; ++done)
        call(context, index);
    if (done == 0) return;
    std::lock_guard guard(lock_);
    finished_ += done;
    if (finished_ == count) idle_.notify_all();
}

void WorkerPool::work() {
    std::uint64_t seen = 0;
    std::unique_lock guard(lock_);
    while (true) {
        wake_.wait(guard, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        std::size_t count = count_;
        void* context = context_;
        Trampoline call = call_;
        ++busy_workers_;
        guard.unlock();
        drain(count, context, call);
        guard.lock();
        if (--busy_workers_ == 0) idle_.notify_all();
    }
}

void WorkerPool::run_erased(std::size_t count, void* context, Trampoline call) {
    if (count == 0) return;
    if (workers_.empty() || count == 1) {
        for (std::size_t i = 0; i < count; ++i) call(context, i);
        return;
    }
    std::lock_guard one_run(run_lock_);
    {
        std::unique_lock guard(lock_);
        // A worker that woke too late for the previous run may still be leaving it.
        idle_.wait(guard, [&] { return busy_workers_ == 0; });
        count_ = count;
        context_ = context;
        call_ = call;
        finished_ = 0;
        next_.store(0, std::memory_order_relaxed);
        ++generation_;
    }
    // Only as many workers as there are tasks besides the caller's own are woken; the
    // others sleep on, and the caller picks up whatever nobody took.
    const std::size_t helpers = std::min<std::size_t>(count - 1, workers_.size());
    for (std::size_t i = 0; i < helpers; ++i) wake_.notify_one();
    drain(count, context, call);
    std::unique_lock guard(lock_);
    idle_.wait(guard, [&] { return finished_ == count && busy_workers_ == 0; });
}

WorkerPool& shared_worker_pool() {
    static WorkerPool pool(7);
    return pool;
}

}  // namespace qv
