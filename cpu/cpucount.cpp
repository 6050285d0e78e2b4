/*
 * Finds how many threads are worth running from two limits: the scheduler's affinity mask and the
 * CPU quotas of the process's control groups. MeasureUsableCpus reads the process's cgroup and
 * mount tables, QuotaFolders turns the two texts into folders to look in, the quota files found
 * there are parsed into a number of CPUs, and CombineCpus takes the smallest limit. A quota that
 * cannot be read or parsed adds no limit, so the result falls back towards the affinity count.
 * UsableCpus keeps the first result for the life of the process.
 */
#include "cpu/cpucount.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

namespace cpu {
namespace detail {

namespace {

// The result is a view into the caller's text, not a copy. Kernel files end in a newline, which
// WholeNumber would otherwise refuse as a stray character.
std::string_view Trim(std::string_view s) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A whole decimal integer, sign allowed, nothing else.
std::optional<long long> WholeNumber(std::string_view s) {
  s = Trim(s);
  long long v = 0;
  // from_chars takes a minus but no plus, and stops at the first character that does not fit:
  // "12x" parses as 12, and the check of `end` below is what refuses it. A number too large for
  // long long comes back as an error.
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Quota and period share a unit, so their ratio is in CPUs: 150000 over 100000 is 1.5. A quota of
// zero or less, such as v1's -1, counts as no limit.
std::optional<double> Ratio(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<double>(quota) / static_cast<double>(period);
}

// Splits on any run of spaces or tabs.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A newline at the very end yields no extra empty line, as the text is then used up; blank lines
// in between are kept.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    out.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// Compares whole items, so "cpu" is found in "cpu,cpuacct" but not in "cpuset".
bool HasItem(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == item) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Where a cgroup of a hierarchy mounted at `mountPoint` (showing the
// hierarchy from `root` down) lies; empty when the mount does not show it.
std::string FolderOf(std::string_view cgroup, std::string_view root, std::string_view mountPoint) {
  // With "/" left as the prefix, "/a/b" would be cut to "a/b" and refused two lines below for
  // lacking its slash.
  if (root == "/") root = "";
  if (cgroup.substr(0, root.size()) != root) return {};
  std::string_view rest = cgroup.substr(root.size());
  if (!rest.empty() && rest.front() != '/') return {};  // /a is not under /ab
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  return std::string(mountPoint) + std::string(rest);
}

// The folder and its ancestors down to the mount point, innermost first.
void AddWithAncestors(const std::string& folder, std::string_view mountPoint, bool v2, std::vector<QuotaFolder>* out) {
  std::string p = folder;
  for (;;) {
    out->push_back({p, v2});
    // For a mount at /sys/fs/cgroup and the folder /sys/fs/cgroup/a/b the turns give .../a/b,
    // .../a and the mount point itself, where the walk ends.
    if (p.size() <= mountPoint.size()) break;
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash < mountPoint.size()) {
      p = std::string(mountPoint);
    } else {
      p.resize(slash);
    }
    if (p.size() < mountPoint.size()) break;
  }
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream f(path);
  if (!f) return std::nullopt;
  std::string s;
  // These files hold a line; a bounded read keeps a strange mount harmless.
  char buf[65536];
  // Reaching the end of the file before the buffer is full marks the stream as failed, which is
  // the normal case here; gcount still tells how much arrived.
  f.read(buf, sizeof buf);
  s.assign(buf, static_cast<std::size_t>(f.gcount()));
  return s;
}

}  // namespace

int AffinityCpus() {
  // The mask can be wider than cpu_set_t on machines of over 1024 CPUs:
  // grow it until the call fits.
  for (int cpus = 1024; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 0;
    // In bytes, rounded up to whole mask words; the _S macros and the system call take this size,
    // not the number of CPUs.
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int r = sched_getaffinity(0, size, set);
    const int count = r == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (r == 0) return count;
    // EINVAL is how the kernel says that the mask is too small for it, so only that error is worth
    // another, doubled try.
    if (errno != EINVAL) return 0;
  }
  return 0;
}

std::optional<double> QuotaOfCpuMax(std::string_view contents) {
  const auto f = Fields(Trim(contents));
  if (f.empty() || f.size() > 2 || f[0] == "max") return std::nullopt;
  const auto quota = WholeNumber(f[0]);
  // The period may be left out (the kernel's default of 100 ms).
  const auto period = f.size() == 2 ? WholeNumber(f[1]) : std::optional<long long>(100000);
  if (!quota || !period) return std::nullopt;
  return Ratio(*quota, *period);
}

std::optional<double> QuotaOfCfs(std::string_view quota, std::string_view period) {
  const auto q = WholeNumber(quota), p = WholeNumber(period);
  if (!q || !p) return std::nullopt;
  return Ratio(*q, *p);  // -1: no quota
}

std::vector<QuotaFolder> QuotaFolders(std::string_view procSelfCgroup, std::string_view mountInfo) {
  // This process's cgroup in each hierarchy: "0::/path" (v2) or
  // "4:cpu,cpuacct:/path" (a v1 hierarchy with the cpu controller).
  std::optional<std::string_view> v2Group, v1Group;
  for (std::string_view line : Lines(procSelfCgroup)) {
    const std::size_t a = line.find(':');
    // Only the first two colons split the line, so a path that holds a colon stays whole.
    const std::size_t b = a == std::string_view::npos ? a : line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(a + 1, b - a - 1);
    const std::string_view path = Trim(line.substr(b + 1));
    if (line.substr(0, a) == "0" && controllers.empty()) {
      v2Group = path;
    } else if (HasItem(controllers, "cpu")) {
      v1Group = path;
    }
  }
  std::vector<QuotaFolder> out;
  // mountinfo: id parent dev root mountpoint options [optional...] - type source superoptions
  for (std::string_view line : Lines(mountInfo)) {
    const auto f = Fields(line);
    // The number of optional fields varies, so the type is found by its place after the lone dash,
    // not by a fixed index.
    const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
    if (f.size() < 5 || dash == f.end() || dash + 1 == f.end()) continue;
    const std::string_view root = f[3], mountPoint = f[4], type = *(dash + 1);
    // For v1 the super options name the controllers a mount carries. Where they are absent the
    // list is empty and the mount does not match.
    const std::string_view superOptions = dash + 3 < f.end() ? *(dash + 3) : std::string_view();
    std::optional<std::string_view> group;
    bool v2 = false;
    if (type == "cgroup2" && v2Group) {
      group = v2Group;
      v2 = true;
    } else if (type == "cgroup" && v1Group && HasItem(superOptions, "cpu")) {
      group = v1Group;
    }
    if (!group) continue;
    const std::string folder = FolderOf(*group, root, mountPoint);
    if (folder.empty()) continue;
    // A hierarchy mounted twice may list the same folders twice, which does not matter to
    // CombineCpus, as it takes a minimum.
    AddWithAncestors(folder, mountPoint, v2, &out);
  }
  return out;
}

// With an affinity of 8 and quotas of 2.5 and 4 the result is 3: 2.5 rounds up to 3, and 4 does
// not lower it further. A quota of 0.5 gives 1.
int CombineCpus(int affinity, const std::vector<double>& quotas) {
  int n = std::max(1, affinity);
  for (double q : quotas) {
    if (q > 0) n = std::min(n, std::max(1, static_cast<int>(std::ceil(q))));
  }
  return n;
}

}  // namespace detail

int MeasureUsableCpus() {
  using namespace detail;
  const auto cgroup = ReadSmallFile("/proc/self/cgroup");
  std::vector<double> quotas;
  if (cgroup) {
    // The table grows with the number of mounts, so it is read whole, not through ReadSmallFile,
    // which cuts at 64 KiB.
    std::ifstream m("/proc/self/mountinfo");
    const std::string mountInfo{std::istreambuf_iterator<char>(m), {}};
    for (const QuotaFolder& folder : QuotaFolders(*cgroup, mountInfo)) {
      std::optional<double> q;
      if (folder.v2) {
        // A folder without this file, such as the root cgroup, simply adds no limit.
        if (const auto max = ReadSmallFile(folder.path + "/cpu.max")) q = QuotaOfCpuMax(*max);
      } else {
        const auto quota = ReadSmallFile(folder.path + "/cpu.cfs_quota_us");
        const auto period = ReadSmallFile(folder.path + "/cpu.cfs_period_us");
        if (quota && period) q = QuotaOfCfs(*quota, *period);
      }
      if (q) quotas.push_back(*q);
    }
  }
  return CombineCpus(AffinityCpus(), quotas);
}

int UsableCpus() {
  // The language runs this initialiser once even if several threads arrive together. A later
  // change of affinity or quota is not seen here.
  static const int cpus = MeasureUsableCpus();
  return cpus;
}

}  // namespace cpu
