#pragma once

#include <cstdint>
#include <limits>

namespace qv {

// The most threads one job runs on: the shared pool's workers and the caller.
inline constexpr unsigned max_job_threads = 8;

// How many threads a job of `units` independent pieces (rows, strips, pixels) runs on: one
// when it has fewer than `min_units_to_share` (too small to be worth waking others), else one
// per processor this process may keep busy, at most one per piece and max_job_threads.
unsigned job_threads(std::uint64_t units = std::numeric_limits<std::uint64_t>::max(),
                     std::uint64_t min_units_to_share = 2);

}  // namespace qv
