#include "core/blur/chunk_runs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "core/threads/worker_pool.h"
#include "support/wait.h"

namespace qv {
namespace {

// What one run did: how often each chunk was called, and whether any call broke the
// promises made to per-job state.
struct RunRecord {
    std::mutex lock;
    std::vector<int> calls;
    std::vector<long> last_chunk;  // per job, -1 before its first call
    std::vector<bool> in_call;     // per job
    int overlapping = 0;           // calls of one job that overlapped
    int wrongly_continuing = 0;    // continuing, but the job's previous call was not the chunk before
    int continuing = 0;

    RunRecord(std::size_t chunks, unsigned jobs) : calls(chunks), last_chunk(jobs, -1), in_call(jobs) {}

    void enter(std::size_t chunk, std::size_t job, bool carries_on) {
        std::lock_guard guard(lock);
        ++calls[chunk];
        if (in_call[job]) ++overlapping;
        in_call[job] = true;
        if (carries_on) {
            ++continuing;
            if (last_chunk[job] != static_cast<long>(chunk) - 1) ++wrongly_continuing;
        }
        last_chunk[job] = static_cast<long>(chunk);
    }
    void leave(std::size_t job) {
        std::lock_guard guard(lock);
        in_call[job] = false;
    }
};

TEST(ChunkRuns, EveryChunkOnceAndContinuingOnlyAfterTheChunkBefore) {
    WorkerPool caller_only(0);
    struct Case {
        std::size_t chunks;
        unsigned jobs;
        bool workers;
    };
    const Case cases[] = {
        {1, 1, false}, {1, 8, true},  {12, 6, true}, {12, 6, false}, {7, 3, true},
        {7, 3, false}, {32, 8, true}, {5, 8, true},  {24, 6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chunks << " chunks, " << c.jobs << " jobs"
                                        << (c.workers ? "" : " on the caller alone"));
        WorkerPool& pool = c.workers ? shared_worker_pool() : caller_only;
        for (int round = 0; round < 20; ++round) {
            ChunkRuns runs(c.chunks, c.jobs);
            ASSERT_LE(runs.jobs(), c.chunks);
            RunRecord record(c.chunks, runs.jobs());
            runs.run(pool, c.jobs, [&](std::size_t chunk, std::size_t job, bool carries_on) {
                record.enter(chunk, job, carries_on);
                record.leave(job);
            });
            for (std::size_t i = 0; i < c.chunks; ++i) ASSERT_EQ(record.calls[i], 1) << "chunk " << i;
            EXPECT_EQ(record.overlapping, 0);
            EXPECT_EQ(record.wrongly_continuing, 0);
            if (!c.workers) {
                // The caller runs the first job's own segment through, then takes every other
                // chunk afresh from the segments' ends.
                EXPECT_EQ(record.continuing, static_cast<int>(c.chunks / runs.jobs()) - 1);
            }
        }
    }
}

// A job whose thread stops in its first chunk does not hold up the rest of its segment:
// the other jobs take it over.
TEST(ChunkRuns, OthersTakeOverTheSegmentOfAJobThatIsHeldUp) {
    constexpr std::size_t chunks = 12;
    constexpr unsigned jobs = 4;
    ChunkRuns runs(chunks, jobs);
    std::atomic<int> done{0};
    std::atomic<bool> others_finished{false};
    runs.run(shared_worker_pool(), jobs, [&](std::size_t chunk, std::size_t, bool) {
        if (chunk == 3) {  // the first chunk of job 1's segment
            others_finished = test::wait_for([&] { return done.load() == static_cast<int>(chunks) - 1; });
        }
        done.fetch_add(1);
    });
    EXPECT_TRUE(others_finished) << "the held-up segment's other chunks were never taken";
    EXPECT_EQ(done.load(), static_cast<int>(chunks));
}

}  // namespace
}  // namespace qv
