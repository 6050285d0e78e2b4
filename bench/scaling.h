// Thread scaling in the benchmarks: the counts measured (1, 2, 4, 8 and all
// the CPUs this process may use, those it has), timing by the best of a few
// runs, and the table with each count's speed-up and scaling efficiency
// (speed-up over one thread divided by the count).
#pragma once

#include <algorithm>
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

// The best wall time of `runs` calls of body, in seconds.
inline double BestSeconds(int runs, const std::function<void()>& body) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Prints one line per count: seconds[i] is the time at counts[i]; `scale`
// turns a time into the figure shown (1 for the time itself).
inline void PrintScaling(const char* title, const std::vector<int>& counts, const std::vector<double>& seconds,
                         double scale, const char* unit) {
  std::printf("\n%s (%d CPUs usable by this process):\n", title, cpu::UsableCpus());
  std::printf("  threads  %12s  speed-up  efficiency\n", unit);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double speedUp = seconds[0] / seconds[i];
    std::printf("  %7d  %12.3f  %7.2fx  %9.2f\n", counts[i], seconds[i] * scale, speedUp, speedUp / counts[i]);
  }
}

}  // namespace bench
