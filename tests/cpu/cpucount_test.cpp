/*
 * Checks how a CPU count is worked out from cgroup quotas and the thread's affinity mask. The
 * quota tests feed file contents in as strings and compare parsed quotas, folder lists and
 * combined counts against tables, so their results do not depend on the machine. The last test
 * uses the real scheduler calls and narrows a thread's own mask to see the count follow it.
 */
#include "cpu/cpucount.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace cpu::detail;

TEST(CpuQuota, CgroupV2CpuMax) {
  struct Case {
    const char* contents;
    std::optional<double> cpus;
  };
  // The count is quota over period, so 150000 over 100000 gives 1.5. Text that does not parse in
  // full, a zero period, a negative quota or a third field gives no limit rather than an error.
  const Case cases[] = {
      {"max 100000\n", std::nullopt},  // no quota
      {"max\n", std::nullopt},
      {"200000 100000\n", 2.0},
      {"150000 100000\n", 1.5},
      {"50000 100000", 0.5},
      {"  400000   100000  \n", 4.0},  // any spacing
      {"100000\n", 1.0},               // the default period
      {"", std::nullopt},              // unreadable: no limit assumed
      {"abc 100000\n", std::nullopt},
      {"100000 0\n", std::nullopt},
      {"-1 100000\n", std::nullopt},
      {"100000 100000 7\n", std::nullopt},
      {"12x 100000\n", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.cpus, QuotaOfCpuMax(c.contents)) << "'" << c.contents << "'";
  }
}

TEST(CpuQuota, CgroupV1CfsQuotaAndPeriod) {
  struct Case {
    const char* quota;
    const char* period;
    std::optional<double> cpus;
  };
  // Quota and period come from two separate files here, and -1 means unlimited. Either text may
  // lack its newline, as in 250000 over 100000, which gives 2.5.
  const Case cases[] = {
      {"-1\n", "100000\n", std::nullopt},  // no quota
      {"300000\n", "100000\n", 3.0},
      {"50000\n", "100000\n", 0.5},
      {"250000", "100000", 2.5},
      {"100000\n", "0\n", std::nullopt},
      {"\n", "100000\n", std::nullopt},
      {"x\n", "100000\n", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.cpus, QuotaOfCfs(c.quota, c.period)) << "'" << c.quota << "' / '" << c.period << "'";
  }
}

// The process's cgroup in each hierarchy, found under the hierarchy's mount
// point, with every ancestor up to that point.
TEST(CpuQuota, FoldersFromProcSelfCgroupAndMountInfo) {
  const std::string v2Mount = "30 24 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
  const std::string v1Mounts =
      "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
      "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
      "39 36 0:35 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
      "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
  struct Case {
    const char* what;
    std::string cgroup, mounts;
    std::vector<std::string> v2, v1;  // folders, innermost first
  };
  // The mount's root is taken off the cgroup path and the rest goes behind the mount point: root
  // /docker/abc with cgroup /docker/abc leaves just /sys/fs/cgroup. The root must match whole path
  // components, so /docker/abcd is not under it. A v1 controller list must hold cpu as an entry of
  // its own.
  const Case cases[] = {
      {"v2, a systemd unit", "0::/system.slice/build.service\n", v2Mount,
       {"/sys/fs/cgroup/system.slice/build.service", "/sys/fs/cgroup/system.slice", "/sys/fs/cgroup"}, {}},
      {"v2, in a cgroup namespace (a container)", "0::/\n", v2Mount, {"/sys/fs/cgroup"}, {}},
      {"v2 mount showing a subtree", "0::/docker/abc\n",
       "30 24 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", {"/sys/fs/cgroup"}, {}},
      {"v2 mount that does not show our cgroup", "0::/other\n",
       "30 24 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", {}, {}},
      {"a prefix of a name is not a parent", "0::/docker/abcd\n",
       "30 24 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", {}, {}},
      {"v1 with the cpu controller, and an empty v2 line",
       "12:cpuset:/\n4:cpu,cpuacct:/docker/abc\n0::/\n", v1Mounts,
       {"/sys/fs/cgroup/unified"},
       {"/sys/fs/cgroup/cpu,cpuacct/docker/abc", "/sys/fs/cgroup/cpu,cpuacct/docker", "/sys/fs/cgroup/cpu,cpuacct"}},
      {"cpuacct alone is not cpu", "4:cpuacct:/a\n", v1Mounts, {}, {}},
      {"nothing readable", "", "", {}, {}},
      {"garbage", "no colons here\n::\n", "short line\n- - -\n", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> v2, v1;
    // Splitting by version keeps the order within each list, so innermost first is checked too.
    for (const QuotaFolder& f : QuotaFolders(c.cgroup, c.mounts)) (f.v2 ? v2 : v1).push_back(f.path);
    EXPECT_EQ(c.v2, v2) << c.what;
    EXPECT_EQ(c.v1, v1) << c.what;
  }
}

TEST(CpuQuota, CountIsTheAffinityHeldToTheSmallestQuotaRoundedUp) {
  struct Case {
    int affinity;
    std::vector<double> quotas;
    int cpus;
  };
  // The smallest quota is rounded up, capped by the affinity and never let below 1: quotas 4.0 and
  // 2.5 on 15 CPUs give 2.5, then 3. An affinity of 0 still gives 1.
  const Case cases[] = {
      {15, {}, 15},       {15, {2.0}, 2},    {15, {1.5}, 2},   {15, {0.5}, 1},  {15, {4.0, 2.5}, 3},
      {2, {8.0}, 2},      {0, {}, 1},        {0, {4.0}, 1},    {1, {}, 1},      {64, {63.01}, 64},
  };
  for (const Case& c : cases) {
    std::string what = std::to_string(c.affinity) + " CPUs, quotas";
    for (double q : c.quotas) what.append(" ").append(std::to_string(q));
    EXPECT_EQ(c.cpus, CombineCpus(c.affinity, c.quotas)) << what;
  }
}

// The affinity mask counts: a thread held to one CPU sees one.
TEST(CpuCount, AffinityMaskIsCounted) {
  const int all = AffinityCpus();
  ASSERT_GE(all, 1);
  EXPECT_LE(cpu::MeasureUsableCpus(), all);
  EXPECT_GE(cpu::UsableCpus(), 1);
  int held = -1, measured = -1;
  // Affinity set with pid 0 applies to the calling thread alone, so a thread of its own keeps the
  // narrowed mask away from the test's main thread. A failed ASSERT only leaves the lambda; held
  // and measured then stay -1 and fail the checks after the join.
  std::thread t([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(0, sched_getaffinity(0, sizeof set, &set));
    // CPU 0 may be outside the allowed mask, so the lowest permitted CPU is searched for.
    int first = 0;
    while (!CPU_ISSET(first, &set)) ++first;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    ASSERT_EQ(0, sched_setaffinity(0, sizeof set, &set));
    held = AffinityCpus();
    measured = cpu::MeasureUsableCpus();
  });
  t.join();
  EXPECT_EQ(1, held);
  EXPECT_EQ(1, measured);
}

}  // namespace
