#pragma once

#include <filesystem>
#include <optional>

namespace qv {

// How many processors this process may really keep busy: the CPUs of its affinity mask,
// lowered to the CPU quota of its control group (cgroup v2 `cpu.max`, v1
// `cpu.cfs_quota_us`/`cpu.cfs_period_us`, the tightest level of the hierarchy). Nothing
// when the affinity mask cannot be read. Unlike hardware_concurrency() this follows
// `taskset` and container limits.
std::optional<unsigned> available_cpu_count();

// The number of CPUs in the calling thread's affinity mask.
std::optional<unsigned> affinity_cpu_count();

// The CPU quota of the control group described by a mountinfo file and a
// /proc/<pid>/cgroup file, rounded up to whole CPUs (at least 1); nothing when no
// level of the hierarchy sets a quota or the files cannot be read.
std::optional<unsigned> cgroup_cpu_limit(const std::filesystem::path& mountinfo,
                                         const std::filesystem::path& proc_cgroup);

}  // namespace qv
