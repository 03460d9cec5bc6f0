#include "core/threads/job_threads.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/threads/available_cpus.h"

namespace qv {
namespace {

TEST(JobThreads, OnePerProcessorWithinTheJobsPiecesAndThePool) {
    const unsigned cpus = std::clamp(available_cpu_count().value_or(1), 1u, max_job_threads);
    struct Case {
        std::uint64_t units, min_to_share;
        unsigned want;
    };
    const Case cases[] = {
        {0, 2, 1},
        {1, 2, 1},
        {1, 0, 1},                   // one piece is never shared out
        {999, 1000, 1},              // below the size worth sharing
        {1000, 1000, cpus},          // from it on, one per processor
        {3, 2, std::min(cpus, 3u)},  // never more than the pieces
        {1'000'000'000, 2, cpus},    // never more than the pool runs
        {std::uint64_t(-1), 2, cpus},
    };
    for (const Case& c : cases)
        EXPECT_EQ(job_threads(c.units, c.min_to_share), c.want) << c.units << " " << c.min_to_share;
}

}  // namespace
}  // namespace qv
