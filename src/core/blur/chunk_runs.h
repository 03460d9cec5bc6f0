#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>

#include "core/threads/worker_pool.h"

namespace qv {

// Hands the chunks of a pass to its jobs as runs: job j owns a segment of consecutive
// chunks and works through it in order, so work that carries state down the chunks (the
// window sums of a vertical box pass) carries it from one chunk into the next instead of
// building it afresh at every chunk. A job done with its own segment takes chunks from
// the ends of the others', where their owners come last, so a thread the system runs late
// still only takes less.
class ChunkRuns {
public:
    static constexpr std::size_t max_chunks = 32;

    // `chunks` must be 1 to max_chunks. As many jobs as `jobs`, but at most one a chunk.
    ChunkRuns(std::size_t chunks, unsigned jobs)
        : chunks_(std::max<std::size_t>(chunks, 1)), jobs_(std::clamp<std::size_t>(jobs, 1, chunks_)) {}

    unsigned jobs() const { return static_cast<unsigned>(jobs_); }

    // Calls chunk(index, job, continuing) once for every chunk and returns when all calls
    // have returned; `continuing` when the same job's previous call was for the chunk just
    // before. One job's calls never overlap, so state kept per job needs no lock.
    template <class Chunk>
    void run(WorkerPool& pool, unsigned threads, Chunk&& chunk) {
        for (std::size_t i = 0; i < chunks_; ++i) claimed_[i].store(false, std::memory_order_relaxed);
        pool.run(
            jobs_,
            [&](std::size_t job) {
                const std::size_t begin = segment_begin(job), end = segment_begin(job + 1);
                for (std::size_t i = begin; i < end && claim(i); ++i) chunk(i, job, i != begin);
                for (std::size_t other = 1; other < jobs_; ++other) {
                    const std::size_t segment = (job + other) % jobs_;
                    const std::size_t first = segment_begin(segment);
                    for (std::size_t i = segment_begin(segment + 1); i-- > first;)
                        if (!claimed_[i].load(std::memory_order_relaxed) && claim(i)) chunk(i, job, false);
                }
            },
            threads);
    }

private:
    std::size_t segment_begin(std::size_t job) const { return job * chunks_ / jobs_; }
    bool claim(std::size_t i) { return !claimed_[i].exchange(true, std::memory_order_relaxed); }

    std::size_t chunks_, jobs_;
    std::array<std::atomic<bool>, max_chunks> claimed_{};
};

}  // namespace qv
