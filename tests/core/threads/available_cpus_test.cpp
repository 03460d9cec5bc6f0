/*
 * Checks cgroup_cpu_limit against a scratch tree holding a mountinfo file, a cgroup file and the
 * cpu control files they lead to. The limit comes from quota divided by period, with the tightest
 * level along the process's cgroup path winning and the result rounded up. A quota of max or -1 at
 * every level, an unparsable file or a missing cgroup file gives nullopt. The last test pins the
 * process to two CPUs to see that both counts follow the affinity mask.
 */
#include "core/threads/available_cpus.h"

#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qv {
namespace {

namespace fs = std::filesystem;

// A scratch folder standing in for /proc/self and the cgroup mounts.
class CgroupTree : public testing::Test {
protected:
    void SetUp() override {
        // The pid and test name make the folder distinct per process and per test, and remove_all
        // first clears anything left by an earlier run.
        root_ = fs::temp_directory_path() / ("qv-cgroup-" + std::to_string(getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& relative, const std::string& text) {
        fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the next read.
        std::ofstream(path) << text;
    }
    // A mountinfo line mounting `hierarchy_root` of a cgroup hierarchy at root_/`where`.
    std::string mount_line(int id, const std::string& hierarchy_root, const std::string& where, bool v2,
                           const std::string& options = "rw,cpu,cpuacct") {
        // Fields follow the mountinfo layout: mount id, parent id, major:minor, hierarchy root,
        // mount point, mount options, an optional field, the dash separator, then filesystem type,
        // source and super options, where a v1 mount names its controllers.
        return std::to_string(id) + " 23 0:" + std::to_string(id) + " " + hierarchy_root + " " +
               (root_ / where).string() + " rw,relatime shared:9 - " +
               (v2 ? "cgroup2 cgroup2 rw" : "cgroup cgroup " + options) + "\n";
    }
    // Points the parser at the scratch copies rather than at the process's own files.
    std::optional<unsigned> limit() { return cgroup_cpu_limit(root_ / "mountinfo", root_ / "cgroup"); }

    fs::path root_;
};

TEST_F(CgroupTree, V2QuotaIsTheTightestLevelRoundedUp) {
    write("mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n" + mount_line(30, "/", "unified", true));
    write("cgroup", "0::/user.slice/app.scope\n");
    write("unified/cpu.max", "max 100000\n");
    write("unified/user.slice/cpu.max", "250000 100000\n");
    write("unified/user.slice/app.scope/cpu.max", "max 100000\n");
    // The levels allow max, 2.5 and max CPUs; the tightest, 2.5, rounds up to 3. Capping the leaf
    // at 0.5 then makes it the tightest, and it rounds up to 1.
    EXPECT_EQ(limit(), 3u);
    write("unified/user.slice/app.scope/cpu.max", "50000 100000\n");
    EXPECT_EQ(limit(), 1u);
}

TEST_F(CgroupTree, V2WithoutQuotaOrFilesGivesNothing) {
    write("mountinfo", mount_line(30, "/", "unified", true));
    write("cgroup", "0::/a\n");
    write("unified/a/cpu.max", "max 100000\n");
    EXPECT_EQ(limit(), std::nullopt);
    // An unparsable cpu.max counts as no limit rather than as an error.
    write("unified/a/cpu.max", "garbage\n");
    EXPECT_EQ(limit(), std::nullopt);
    fs::remove(root_ / "cgroup");
    EXPECT_EQ(limit(), std::nullopt);
}

TEST_F(CgroupTree, V1CpuControllerQuota) {
    // The cgroup file's cpu,cpuacct line gives /docker/abc, which is looked up below the mount
    // whose options name the cpu controller.
    write("mountinfo", mount_line(33, "/", "cpu,cpuacct", false) + mount_line(35, "/", "memory", false, "rw,memory"));
    write("cgroup", "4:memory:/docker/abc\n3:cpu,cpuacct:/docker/abc\n0::/\n");
    write("cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
    write("cpu,cpuacct/cpu.cfs_period_us", "100000\n");
    write("cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "400000\n");
    write("cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n");
    // The root's -1 sets no limit, and the leaf's 400000 / 100000 gives 4.
    EXPECT_EQ(limit(), 4u);
    write("cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "-1\n");
    // With -1 at both levels there is no quota anywhere.
    EXPECT_EQ(limit(), std::nullopt);
}

TEST_F(CgroupTree, ContainerMountsItsOwnCgroupAsRoot) {
    // Inside a container the mount's root is the container's cgroup and /proc/self/cgroup
    // names a path that is not visible below the mount point.
    write("mountinfo", mount_line(40, "/docker/abc", "cpu", false, "rw,cpu"));
    write("cgroup", "2:cpu:/docker/abc\n");
    write("cpu/cpu.cfs_quota_us", "150000\n");
    write("cpu/cpu.cfs_period_us", "100000\n");
    // The mount root is already /docker/abc, so the mount point's own files apply: 150000 / 100000
    // = 1.5, rounded up to 2.
    EXPECT_EQ(limit(), 2u);
    write("cgroup", "2:cpu:/elsewhere/xyz\n");
    // A cgroup path outside the mount root still gets the limit at the mount point.
    EXPECT_EQ(limit(), 2u);
    // A sibling whose name merely starts like the root is not below it.
    write("cpu/def/cpu.cfs_quota_us", "100000\n");
    write("cpu/def/cpu.cfs_period_us", "100000\n");
    // /docker/abcdef matches only a character prefix of /docker/abc, so cpu/def is not reached and
    // the limit stays 2. /docker/abc/def is truly below the root, and its 1 CPU is tighter.
    write("cgroup", "2:cpu:/docker/abcdef\n");
    EXPECT_EQ(limit(), 2u);
    write("cgroup", "2:cpu:/docker/abc/def\n");
    EXPECT_EQ(limit(), 1u);
}

TEST_F(CgroupTree, HybridSystemTakesTheTighterOfBothHierarchies) {
    write("mountinfo", mount_line(33, "/", "cpu", false, "rw,cpu") + mount_line(42, "/", "unified", true));
    write("cgroup", "1:cpu:/\n0::/svc\n");
    write("cpu/cpu.cfs_quota_us", "600000\n");
    write("cpu/cpu.cfs_period_us", "100000\n");
    write("unified/svc/cpu.max", "200000 100000\n");
    // The v1 cpu hierarchy allows 6 CPUs at its root and the v2 one allows 2 at /svc; the smaller,
    // 2, wins.
    EXPECT_EQ(limit(), 2u);
}

TEST(AvailableCpus, FollowsTheAffinityMask) {
    auto all = available_cpu_count();
    ASSERT_TRUE(all.has_value());
    EXPECT_GE(*all, 1u);

    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    // Narrowing needs at least two usable CPUs; with fewer, the mask checks are skipped.
    if (CPU_COUNT(&saved) >= 2) {
        cpu_set_t two;
        CPU_ZERO(&two);
        int set = 0;
        // Picks the first two CPUs of the current mask, so the new mask holds only CPUs the
        // process could already use.
        for (int cpu = 0; cpu < CPU_SETSIZE && set < 2; ++cpu)
            if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &two), ++set;
        ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
        auto pinned = affinity_cpu_count();
        auto available = available_cpu_count();
        // Restoring right after the two reads keeps the pinning limited to the calls under test.
        ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
        EXPECT_EQ(pinned, 2u);
        // available_cpu_count may come out below the affinity count, so only the range 1 to 2 is
        // required.
        EXPECT_LE(available.value_or(0), 2u);
        EXPECT_GE(available.value_or(0), 1u);
    }
}

}  // namespace
}  // namespace qv
