#include "core/threads/available_cpus.h"

#include <sched.h>

#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/numbers.h"
#include "core/text/split.h"
#include "core/text/white_space.h"

namespace qv {
namespace {

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// A number of a cgroup file: "-1" (no quota in v1) is no number, and so no limit.
std::optional<std::uint64_t> parse_count(std::string_view text) { return parse_u64(trim_white_space(text)); }

// mountinfo escapes blanks and backslashes in paths as \ooo.
std::string unescape_mount_path(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            int value = 0;
            bool octal = true;
            for (std::size_t k = 1; k <= 3; ++k) {
                char c = text[i + k];
                if (c < '0' || c > '7') octal = false;
                value = value * 8 + (c - '0');
            }
            if (octal) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

struct CgroupMount {
    std::string root;         // the part of the hierarchy mounted there
    std::string mount_point;  // where it is mounted
};

// Finds the cgroup2 mount (`v2`) or the v1 mount whose options name the cpu controller.
std::optional<CgroupMount> find_mount(std::string_view mountinfo, bool v2) {
    for (auto line : split(mountinfo, '\n')) {
        auto fields = split(line, ' ');
        std::size_t dash = 0;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        if (dash < 5 || dash + 3 > fields.size()) continue;
        std::string_view type = fields[dash + 1];
        if (v2) {
            if (type != "cgroup2") continue;
        } else {
            if (type != "cgroup") continue;
            bool has_cpu = false;
            for (auto option : split(fields[dash + 3], ','))
                if (option == "cpu") has_cpu = true;
            if (!has_cpu) continue;
        }
        return CgroupMount{unescape_mount_path(fields[3]), unescape_mount_path(fields[4])};
    }
    return std::nullopt;
}

// The process's path in the v2 hierarchy ("0::/path") or in the v1 hierarchy holding cpu.
std::optional<std::string> find_cgroup_path(std::string_view proc_cgroup, bool v2) {
    for (auto line : split(proc_cgroup, '\n')) {
        auto first = line.find(':');
        if (first == std::string_view::npos) continue;
        auto second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        std::string_view controllers = line.substr(first + 1, second - first - 1);
        std::string_view path = line.substr(second + 1);
        if (v2) {
            if (line.substr(0, first) == "0" && controllers.empty()) return std::string(path);
        } else {
            for (auto controller : split(controllers, ','))
                if (controller == "cpu") return std::string(path);
        }
    }
    return std::nullopt;
}

// The folders from the process's own cgroup up to the mount point, innermost first. Inside
// a container the mount's root may be the process's own cgroup, or the path may not be
// visible at all; then only the mount point itself is left.
std::vector<std::filesystem::path> cgroup_levels(const CgroupMount& mount, std::string_view path) {
    std::vector<std::filesystem::path> levels;
    std::string_view relative = path;
    const bool below_root = relative.substr(0, mount.root.size()) == mount.root &&
                            (relative.size() == mount.root.size() || relative[mount.root.size()] == '/');
    if (mount.root != "/" && below_root) relative.remove_prefix(mount.root.size());
    std::filesystem::path base(mount.mount_point);
    std::filesystem::path here = base;
    std::vector<std::string_view> parts;
    for (auto part : split(relative, '/'))
        if (!part.empty() && part != "." && part != "..") parts.push_back(part);
    std::vector<std::filesystem::path> chain{base};
    for (auto part : parts) {
        here /= std::string(part);
        chain.push_back(here);
    }
    std::error_code ec;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (std::filesystem::is_directory(*it, ec)) levels.push_back(*it);
    return levels;
}

// CPUs allowed by one quota, rounded up: 150000 of 100000 µs is two CPUs.
std::optional<double> quota_cpus(std::uint64_t quota, std::uint64_t period) {
    if (quota == 0 || period == 0) return std::nullopt;
    return static_cast<double>(quota) / static_cast<double>(period);
}

std::optional<double> v2_level_limit(const std::filesystem::path& folder) {
    auto text = read_small_file(folder / "cpu.max");
    if (!text) return std::nullopt;
    auto fields = split(trim_white_space(*text), ' ');
    if (fields.size() != 2 || fields[0] == "max") return std::nullopt;
    auto quota = parse_count(fields[0]);
    auto period = parse_count(fields[1]);
    if (!quota || !period) return std::nullopt;
    return quota_cpus(*quota, *period);
}

std::optional<double> v1_level_limit(const std::filesystem::path& folder) {
    auto quota_text = read_small_file(folder / "cpu.cfs_quota_us");
    auto period_text = read_small_file(folder / "cpu.cfs_period_us");
    if (!quota_text || !period_text) return std::nullopt;
    auto quota = parse_count(*quota_text);
    auto period = parse_count(*period_text);
    if (!quota || !period) return std::nullopt;
    return quota_cpus(*quota, *period);
}

std::optional<unsigned> whole_cpus(double cpus) {
    if (!(cpus > 0)) return std::nullopt;
    if (cpus > 65536) return 65536u;
    double rounded = static_cast<double>(static_cast<std::uint64_t>(cpus));
    unsigned count = static_cast<unsigned>(rounded) + (rounded < cpus ? 1 : 0);
    return count < 1 ? 1 : count;
}

}  // namespace

std::optional<unsigned> affinity_cpu_count() {
    // Masks grow until the kernel's CPU count fits; 1024 CPUs cover nearly every machine.
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return std::nullopt;
        std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            if (count <= 0) return std::nullopt;
            return static_cast<unsigned>(count);
        }
        int error = errno;
        CPU_FREE(set);
        if (error != EINVAL) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<unsigned> cgroup_cpu_limit(const std::filesystem::path& mountinfo_path,
                                         const std::filesystem::path& proc_cgroup_path) {
    auto mountinfo = read_small_file(mountinfo_path);
    auto proc_cgroup = read_small_file(proc_cgroup_path);
    if (!mountinfo || !proc_cgroup) return std::nullopt;

    std::optional<double> tightest;
    auto consider = [&](std::optional<double> limit) {
        if (limit && (!tightest || *limit < *tightest)) tightest = limit;
    };
    // Hybrid systems mount both hierarchies; a quota set in either one applies.
    for (bool v2 : {true, false}) {
        auto mount = find_mount(*mountinfo, v2);
        auto path = find_cgroup_path(*proc_cgroup, v2);
        if (!mount || !path) continue;
        for (const auto& level : cgroup_levels(*mount, *path))
            consider(v2 ? v2_level_limit(level) : v1_level_limit(level));
    }
    if (!tightest) return std::nullopt;
    return whole_cpus(*tightest);
}

std::optional<unsigned> available_cpu_count() {
    // The quota is read from files once; the affinity mask is one cheap system call and may
    // differ between threads, so it is asked every time.
    static const std::optional<unsigned> quota = cgroup_cpu_limit("/proc/self/mountinfo", "/proc/self/cgroup");
    auto affinity = affinity_cpu_count();
    if (!affinity) return std::nullopt;
    if (quota && *quota < *affinity) return quota;
    return affinity;
}

}  // namespace qv
