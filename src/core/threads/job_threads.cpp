/*
 * Sizes a job's threads from its unit count and the processors available, taking one processor
 * when their count can't be read.
 */
#include "core/threads/job_threads.h"

#include <algorithm>

#include "core/threads/available_cpus.h"

namespace qv {

unsigned job_threads(std::uint64_t units, std::uint64_t min_units_to_share) {
    // The floor of 2 keeps a single unit on one thread.
    if (units < std::max<std::uint64_t>(min_units_to_share, 2)) return 1;
    const std::uint64_t cpus = available_cpu_count().value_or(1);
    return static_cast<unsigned>(std::clamp<std::uint64_t>(std::min(cpus, units), 1, max_job_threads));
}

}  // namespace qv
