// Times the literal computation and every path of ComputeToneSpectra per
// tone in the same run, then prints each path's speed-up over the literal
// computation and the time of a full 16384-tone table, both extrapolated from
// the per-tone time and measured over a synthetic recording; then the full
// table at 1, 2, 4, 8 and all usable threads, with the scaling efficiency.
//
//   tonespectra_bench [--benchmark_filter=...] [--benchmark_min_time=...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/scaling.h"
#include "cpu/workerpool.h"
#include "literal_tonespectra.h"
#include "tone_cases.h"
#include "tonetable/layout.h"
#include "tonetable/tonespectra.h"
#include "tonetable/tonespectra_paths.h"

namespace {

using tonetable::kBinCount;
using tonetable::kVariantCount;

// A mix of noise, square waves, sines and mixtures, as a recording holds.
const std::vector<tonetable::testing::ToneCase>& Tones() {
  static const std::vector<tonetable::testing::ToneCase> tones = [] {
    std::vector<tonetable::testing::ToneCase> all;
    for (int part = 0; part < tonetable::testing::kWidePartCount; ++part) {
      for (auto& t : tonetable::testing::WideRandomTones(part)) all.push_back(std::move(t));
    }
    std::vector<tonetable::testing::ToneCase> some;
    for (std::size_t i = 0; i < all.size(); i += 11) some.push_back(all[i]);
    return some;
  }();
  return tones;
}

void BM_Literal(benchmark::State& state) {
  std::vector<std::uint16_t> out(kVariantCount * kBinCount);
  std::size_t i = 0;
  for (auto _ : state) {
    tonetable::testing::LiteralToneSpectra(Tones()[i].samples.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    i = (i + 1) % Tones().size();
  }
}
BENCHMARK(BM_Literal)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Path(benchmark::State& state, tonetable::SpectraPath path) {
  std::vector<std::uint16_t> out(kVariantCount * kBinCount);
  std::size_t i = 0;
  for (auto _ : state) {
    tonetable::ComputeToneSpectraOn(path, Tones()[i].samples.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    i = (i + 1) % Tones().size();
  }
}

void BM_ComputeToneSpectra(benchmark::State& state) {
  std::vector<std::uint16_t> out(kVariantCount * kBinCount);
  std::size_t i = 0;
  for (auto _ : state) {
    tonetable::ComputeToneSpectra(Tones()[i].samples.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    i = (i + 1) % Tones().size();
  }
}
BENCHMARK(BM_ComputeToneSpectra)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A synthetic recording of 16384 tones.
const std::vector<std::int16_t>& Recording() {
  static const std::vector<std::int16_t> recording = [] {
    std::vector<std::int16_t> r(std::size_t{tonetable::kToneCount} * tonetable::kSamplesPerTone);
    for (int h = 0; h < tonetable::kToneCount; ++h) {
      const auto& tone = Tones()[h % Tones().size()].samples;
      for (int i = 0; i < tonetable::kSamplesPerTone; ++i) {
        // Vary the tones so that no two in a row are the same.
        r[static_cast<std::size_t>(h) * tonetable::kSamplesPerTone + i] = static_cast<std::int16_t>(tone[i] ^ (h & 7));
      }
    }
    return r;
  }();
  return recording;
}

// The whole table, tone after tone, as the build run computes it.
void BM_FullTable(benchmark::State& state) {
  const std::vector<std::int16_t>& recording = Recording();
  std::vector<std::uint16_t> table(tonetable::kTableElements);
  for (auto _ : state) {
    for (int h = 0; h < tonetable::kToneCount; ++h) {
      tonetable::ComputeToneSpectra(&recording[static_cast<std::size_t>(h) * tonetable::kSamplesPerTone],
                                    &table[static_cast<std::size_t>(h) * kVariantCount * kBinCount]);
    }
    benchmark::DoNotOptimize(table.data());
  }
}
BENCHMARK(BM_FullTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Keeps the console output and remembers the real time per tone of each run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      seconds_[run.benchmark_name()] = run.real_accumulated_time / run.iterations;
      cpuSeconds_[run.benchmark_name()] = run.cpu_accumulated_time / run.iterations;
    }
  }
  const std::map<std::string, double>& Seconds() const { return seconds_; }
  const std::map<std::string, double>& CpuSeconds() const { return cpuSeconds_; }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, double> cpuSeconds_;
};

// The whole table at each thread count, the tones dealt out as the build
// run deals them (batches of 256 tones per thread); the table is checked to
// be the same at every count.
void ThreadScaling() {
  const std::vector<std::int16_t>& recording = Recording();
  const std::vector<int> counts = bench::ThreadCounts();
  std::vector<double> seconds, cpuSeconds;
  std::vector<std::uint16_t> first;
  for (int threads : counts) {
    std::vector<std::uint16_t> table(tonetable::kTableElements);
    cpu::WorkerPool pool(threads);
    seconds.push_back(bench::BestSeconds(3, [&] {
      const int batch = 256 * pool.Size();
      for (int h0 = 0; h0 < tonetable::kToneCount; h0 += batch) {
        const int count = std::min(batch, tonetable::kToneCount - h0);
        cpu::ForEach(&pool, count, 1, [&](std::int64_t from, std::int64_t to) {
          for (auto i = from; i < to; ++i) {
            const std::size_t h = static_cast<std::size_t>(h0 + i);
            tonetable::ComputeToneSpectra(&recording[h * tonetable::kSamplesPerTone],
                                          &table[h * kVariantCount * kBinCount]);
          }
        });
      }
    }));
    cpuSeconds.push_back(bench::LastBestCpuSeconds());
    if (first.empty()) first = table;
    if (table != first) {
      std::fprintf(stderr, "MISMATCH: the table differs at %d threads\n", threads);
      std::exit(1);
    }
  }
  bench::PrintScaling("full table (16384 tones) over threads, the same bytes at every count, best of 3", counts,
                      seconds, 1, "s", cpuSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  for (tonetable::SpectraPath path : tonetable::AvailableSpectraPaths()) {
    benchmark::RegisterBenchmark(
        (std::string("BM_Path/") + tonetable::SpectraPathName(path)).c_str(),
        [path](benchmark::State& state) { BM_Path(state, path); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Wall time is what a table build takes; CPU time of the calling thread
  // shows the same ratio when other work shares the machine.
  const auto& seconds = reporter.Seconds();
  const auto& cpuSeconds = reporter.CpuSeconds();
  const auto literal = seconds.find("BM_Literal/real_time");
  const auto literalCpu = cpuSeconds.find("BM_Literal/real_time");
  std::printf("\nper tone, %zu test tones in rotation:\n", Tones().size());
  for (const auto& [name, perTone] : seconds) {
    if (name.rfind("BM_FullTable", 0) == 0) {
      std::printf("  %-34s full table measured: %7.3f s wall, %7.3f s cpu\n", name.c_str(),
                  perTone, cpuSeconds.at(name));
      continue;
    }
    const double cpu = cpuSeconds.at(name);
    std::printf("  %-34s %10.1f us/tone wall (%9.1f cpu)  full table %8.2f s wall", name.c_str(),
                perTone * 1e6, cpu * 1e6, perTone * tonetable::kToneCount);
    if (literal != seconds.end()) {
      std::printf("  speed-up over literal %7.1fx wall, %7.1fx cpu", literal->second / perTone,
                  literalCpu->second / cpu);
    }
    std::printf("\n");
  }
  ThreadScaling();
  return 0;
}
