// How many CPUs this process may keep busy: the CPUs its affinity mask
// allows (taskset, a batch system's binding), held to the CPU time its
// control groups grant (a container's or a systemd unit's quota). Not the
// machine's count: a process held to 2 of 64 CPUs that started 64 threads
// would only make them queue.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cpu {

// The CPUs the process may use: at least 1. Measured once (the first call)
// and then kept, as the threads of a run are sized from it.
int UsableCpus();

// The same, measured now.
int MeasureUsableCpus();

// The parts of the measurement, exposed so that the parsing can be tested
// on the files' contents.
namespace detail {

// CPUs in the calling thread's affinity mask; 0 if it cannot be read.
int AffinityCpus();

// A cgroup v2 cpu.max ("max 100000", "150000 100000"): the CPUs its quota
// is worth, or none when unlimited or unreadable.
std::optional<double> QuotaOfCpuMax(std::string_view contents);

// A cgroup v1 pair, cpu.cfs_quota_us ("-1", "50000") and cpu.cfs_period_us.
std::optional<double> QuotaOfCfs(std::string_view quota, std::string_view period);

// The folders whose CPU quota holds this process, innermost first, from
// /proc/self/cgroup and /proc/self/mountinfo: its own cgroup and every
// ancestor up to the hierarchy's mount point (each one's quota applies).
// v2 folders hold cpu.max; v1 folders cpu.cfs_quota_us and cpu.cfs_period_us.
struct QuotaFolder {
  std::string path;
  bool v2 = true;
};
std::vector<QuotaFolder> QuotaFolders(std::string_view procSelfCgroup, std::string_view mountInfo);

// The CPU count from its parts: the affinity count (0: unknown, taken as 1)
// held to the smallest quota, rounded up (a quota of 1.5 CPUs keeps two
// threads busy for three quarters of the time), and at least 1.
int CombineCpus(int affinity, const std::vector<double>& quotas);

}  // namespace detail
}  // namespace cpu
