// Thread scaling in the benchmarks: the counts measured (1, 2, 4, 8 and all
// the CPUs this process may use, those it has), timing by the best of a few
// runs, and the table with each count's speed-up and scaling efficiency
// (speed-up over one thread divided by the count).
#pragma once

#include <algorithm>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "cpu/cpucount.h"

namespace bench {

inline std::vector<int> ThreadCounts() {
  const int usable = cpu::UsableCpus();
  std::vector<int> counts;
  for (int n : {1, 2, 4, 8}) {
    if (n <= usable) counts.push_back(n);
  }
  if (counts.back() != usable) counts.push_back(usable);
  return counts;
}

// CPU time of the whole process so far (every thread), in seconds.
inline double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The CPU time (all threads) of the run BestSeconds found fastest: on a
// busy machine, where the wall times cannot show what more threads give,
// it still shows whether they add work (spinning, repeated effort).
inline double& LastBestCpuSeconds() {
  static double cpu = 0;
  return cpu;
}

// The best wall time of `runs` calls of body, in seconds.
inline double BestSeconds(int runs, const std::function<void()>& body) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const double cpu0 = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    body();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (wall < best) {
      best = wall;
      LastBestCpuSeconds() = ProcessCpuSeconds() - cpu0;
    }
  }
  return best;
}

// Prints one line per count: seconds[i] is the time at counts[i]; `scale`
// turns a time into the figure shown (1 for the time itself). cpuSeconds,
// when given, is each count's CPU time of all threads, shown against one
// thread's ("work": 1.00 when more threads do no more work in all).
inline void PrintScaling(const char* title, const std::vector<int>& counts, const std::vector<double>& seconds,
                         double scale, const char* unit, const std::vector<double>& cpuSeconds = {}) {
  double load[3] = {0, 0, 0};
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (f != nullptr) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = 0;
    std::fclose(f);
  }
  std::printf("\n%s (%d CPUs usable by this process; load average %.1f):\n", title, cpu::UsableCpus(), load[0]);
  std::printf("  threads  %12s  speed-up  efficiency%s\n", unit, cpuSeconds.empty() ? "" : "   work");
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double speedUp = seconds[0] / seconds[i];
    std::printf("  %7d  %12.3f  %7.2fx  %9.2f", counts[i], seconds[i] * scale, speedUp, speedUp / counts[i]);
    if (!cpuSeconds.empty()) std::printf("  %6.2f", cpuSeconds[i] / cpuSeconds[0]);
    std::printf("\n");
  }
}

}  // namespace bench
