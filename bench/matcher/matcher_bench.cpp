// Frame spectra and best-match search: the fast kernels against their literal
// twins, in one run, on a table built from FM tones and on speech frames.
// Prints the ratios and the time 3 minutes of audio (10800 frames) would take.
// Then the same conversion at 1, 2, 4, 8 and all usable threads, with each
// count's scaling efficiency.
//   matcher_bench [--table=PATH] [--threads-only] [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/scaling.h"
#include "benchdata.h"
#include "literal.h"
#include "matcher/framespectra.h"
#include "cpu/isa.h"
#include "matcher/prepare.h"
#include "matcher/search.h"

namespace {

constexpr int kSampleFrames = 16;  // frames for the literal search, spread over the speech

struct Prepared {
  std::vector<std::uint16_t> table;
  std::vector<std::int32_t> odd, total;
  std::vector<matcher::FrameSpectra> spectra;  // every frame, in order
  std::vector<std::int64_t> sample;            // frame numbers for the literal search
};

const Prepared& Get() {
  static const Prepared p = [] {
    const auto& in = benchdata::Get();
    Prepared p;
    p.table = in.rawTable;
    p.odd.resize(262144);
    p.total.resize(262144);
    matcher::PrepareToneTable(p.table.data(), 262144, p.odd.data(), p.total.data());
    matcher::FrameAnalyzer analyzer;
    std::int64_t voiced = 0;
    for (std::int64_t n = 0; n < in.frames; ++n) {
      const auto pitch = matcher::PitchOfFrame(in.pitchTrack.data(), in.pitchTrack.size(), n);
      voiced += pitch != 0;
      p.spectra.push_back(analyzer.Analyze(in.speech.data() + n * 1470, pitch));
    }
    for (int i = 0; i < kSampleFrames; ++i) p.sample.push_back((2 * i + 1) * in.frames / (2 * kSampleFrames));
    std::fprintf(stderr, "inputs: %lld frames of speech (%lld voiced), %zu flagged entries\n",
                 static_cast<long long>(in.frames), static_cast<long long>(voiced),
                 static_cast<std::size_t>(std::count(p.odd.begin(), p.odd.end(), 1)));
    return p;
  }();
  return p;
}

cpu::Isa IsaArg(const benchmark::State& state) { return static_cast<cpu::Isa>(state.range(0)); }

void SpectraLiteral(benchmark::State& state) {
  const auto& in = benchdata::Get();
  std::int64_t n = 0;
  for (auto _ : state) {
    const std::int64_t f = (n++ * 37) % in.frames;
    const auto pitch = matcher::PitchOfFrame(in.pitchTrack.data(), in.pitchTrack.size(), f);
    benchmark::DoNotOptimize(literal::FrameSpectra(in.speech.data() + f * 1470, pitch));
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations()));
}

// A run's whole sequence of frames, with a fresh analyzer as a run has.
void SpectraFast(benchmark::State& state) {
  const auto& in = benchdata::Get();
  for (auto _ : state) {
    matcher::FrameAnalyzer analyzer(IsaArg(state));
    for (std::int64_t n = 0; n < in.frames; ++n) {
      const auto pitch = matcher::PitchOfFrame(in.pitchTrack.data(), in.pitchTrack.size(), n);
      benchmark::DoNotOptimize(analyzer.Analyze(in.speech.data() + n * 1470, pitch));
    }
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations() * in.frames));
}

void SearchLiteral(benchmark::State& state) {
  const auto& p = Get();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& f = p.spectra[p.sample[i++ % p.sample.size()]];
    benchmark::DoNotOptimize(literal::FindBestMatch(f, p.table.data(), p.odd.data(), p.total.data(), 262144));
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations()));
}

std::unique_ptr<matcher::Searcher> MakeSearcher(cpu::Isa isa) {
  const auto& p = Get();
  return std::make_unique<matcher::Searcher>(p.table.data(), p.odd.data(), p.total.data(), 262144, isa);
}

void SearcherBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MakeSearcher(IsaArg(state)));
}

// The literal search's frames, so the two can be compared frame for frame.
void SearchFastSample(benchmark::State& state) {
  const auto& p = Get();
  auto s = MakeSearcher(IsaArg(state));
  std::size_t i = 0;
  for (auto _ : state) {
    s->ForgetFrames();  // a repeated sample frame must be searched again
    benchmark::DoNotOptimize(s->FindBestMatch(p.spectra[p.sample[i++ % p.sample.size()]]));
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations()));
}

// Every frame in order, one call per frame: each search shares its own work
// among the threads.
void SearchFastAll(benchmark::State& state) {
  const auto& p = Get();
  auto s = MakeSearcher(IsaArg(state));
  for (auto _ : state) {
    for (const auto& f : p.spectra) benchmark::DoNotOptimize(s->FindBestMatch(f));
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations() * p.spectra.size()));
}

// What the conversion run does: runs of frames analysed and searched
// together, the threads sharing out the frames. out: a match per frame.
void ConvertAll(const matcher::Searcher& s, cpu::Isa isa, matcher::Match* out) {
  const auto& in = benchdata::Get();
  const auto run = static_cast<std::int64_t>(s.FramesPerCall());
  const matcher::FrameAnalyzer analyzer(isa);
  for (std::int64_t first = 0; first < in.frames; first += run) {
    const auto count = static_cast<std::size_t>(std::min(run, in.frames - first));
    s.FindBestMatches(
        count,
        [&](std::size_t i) {
          const std::int64_t n = first + static_cast<std::int64_t>(i);
          const auto pitch = matcher::PitchOfFrame(in.pitchTrack.data(), in.pitchTrack.size(), n);
          return analyzer.Analyze(in.speech.data() + n * 1470, pitch);
        },
        out + first);
  }
}

void ConvertFast(benchmark::State& state) {
  const auto& in = benchdata::Get();
  auto s = MakeSearcher(IsaArg(state));
  std::vector<matcher::Match> out(static_cast<std::size_t>(in.frames));
  for (auto _ : state) {
    ConvertAll(*s, IsaArg(state), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations() * in.frames));
}

// Checks the sample frames before timing anything: a fast result that differs
// from the literal one makes the figures meaningless.
void Verify() {
  const auto& p = Get();
  std::vector<std::unique_ptr<matcher::Searcher>> searchers;
  for (auto isa : cpu::AvailableIsas()) searchers.push_back(MakeSearcher(isa));
  for (auto n : p.sample) {
    const auto want = literal::FindBestMatch(p.spectra[n], p.table.data(), p.odd.data(), p.total.data(), 262144);
    for (std::size_t k = 0; k < searchers.size(); ++k) {
      const auto got = searchers[k]->FindBestMatch(p.spectra[n]);
      if (want.entry != got.entry || want.gainIndex != got.gainIndex || want.pitch != got.pitch) {
        std::fprintf(stderr, "MISMATCH frame %lld path %s\n", static_cast<long long>(n),
                     cpu::IsaName(cpu::AvailableIsas()[k]));
        std::exit(1);
      }
    }
  }
  std::fprintf(stderr, "verified: %d sample frames, every path equals the literal search\n", kSampleFrames);
}

// Keeps the time per frame of each benchmark for the summary.
class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const auto it = r.counters.find("frames");
      const double frames = it == r.counters.end() ? r.iterations : it->second.value;
      // Keyed by the name without the iteration and time settings.
      std::string name = r.benchmark_name();
      for (const char* cut : {"/iterations:", "/min_time:", "/real_time"}) {
        const auto at = name.find(cut);
        if (at != std::string::npos) name.resize(at);
      }
      perFrameMs[name] = r.real_accumulated_time * 1e3 / frames;
    }
  }
  std::map<std::string, double> perFrameMs;
};

void Register() {
  using benchmark::RegisterBenchmark;
  const auto ms = benchmark::kMillisecond;
  RegisterBenchmark("SpectraLiteral", SpectraLiteral)->Unit(ms)->Iterations(64)->UseRealTime();
  RegisterBenchmark("SearchLiteral", SearchLiteral)->Unit(ms)->Iterations(kSampleFrames)->UseRealTime();
  for (auto isa : cpu::AvailableIsas()) {
    const std::string tag = std::string("/") + cpu::IsaName(isa);
    const auto arg = static_cast<std::int64_t>(isa);
    RegisterBenchmark(("SpectraFast" + tag).c_str(), SpectraFast)->Arg(arg)->Unit(ms)->Iterations(1)->UseRealTime();
    RegisterBenchmark(("SearcherBuild" + tag).c_str(), SearcherBuild)->Arg(arg)->Unit(ms)->Iterations(1)->UseRealTime();
    RegisterBenchmark(("SearchFastSample" + tag).c_str(), SearchFastSample)->Arg(arg)->Unit(ms)->MinTime(0.5)->UseRealTime();
    RegisterBenchmark(("SearchFastAll" + tag).c_str(), SearchFastAll)->Arg(arg)->Unit(ms)->Iterations(1)->UseRealTime();
    RegisterBenchmark(("ConvertFast" + tag).c_str(), ConvertFast)->Arg(arg)->Unit(ms)->Iterations(1)->UseRealTime();
  }
}

// What the conversion does at each thread count, on the best vector width:
// the searcher's making (its index) and the analysis and search of every
// frame in runs, as the run does them. Each count gets a searcher of its own,
// so that no count finds frames remembered from another's.
void ThreadScaling() {
  const auto& in = benchdata::Get();
  const auto& p = Get();
  const std::vector<int> counts = bench::ThreadCounts();
  std::vector<double> build, convert, buildCpu, convertCpu;
  std::vector<matcher::Match> reference;
  for (int threads : counts) {
    std::unique_ptr<matcher::Searcher> s;
    build.push_back(bench::BestSeconds(3, [&] {
      s.reset();
      s = std::make_unique<matcher::Searcher>(p.table.data(), p.odd.data(), p.total.data(), 262144,
                                              cpu::Isa::kAuto, threads);
    }));
    buildCpu.push_back(bench::LastBestCpuSeconds());
    std::vector<matcher::Match> out(static_cast<std::size_t>(in.frames));
    convert.push_back(bench::BestSeconds(3, [&] {
      s->ForgetFrames();  // every run searches its frames afresh
      ConvertAll(*s, cpu::Isa::kAuto, out.data());
    }));
    convertCpu.push_back(bench::LastBestCpuSeconds());
    if (reference.empty()) reference = out;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i].entry != reference[i].entry || out[i].gainIndex != reference[i].gainIndex ||
          out[i].pitch != reference[i].pitch) {
        std::fprintf(stderr, "MISMATCH: frame %zu differs at %d threads\n", i, threads);
        std::exit(1);
      }
    }
  }
  const double perFrame = 1.0 / static_cast<double>(in.frames);
  std::printf("\nthreads (%s; %lld frames, the same matches at every count; best of 3):\n",
              cpu::IsaName(cpu::BestIsa()), static_cast<long long>(in.frames));
  bench::PrintScaling("searcher's index", counts, build, 1e3, "ms", buildCpu);
  bench::PrintScaling("spectra + search, all frames, scaled to 10800 frames (3 minutes)", counts, convert,
                      perFrame * 10800, "s", convertCpu);
  std::vector<double> whole;
  std::vector<double> wholeCpu;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    whole.push_back(build[i] + convert[i] * perFrame * 10800);
    wholeCpu.push_back(buildCpu[i] + convertCpu[i] * perFrame * 10800);
  }
  bench::PrintScaling("index + 10800 frames (korvel's work on 3 minutes, without the files)", counts, whole, 1,
                      "s", wholeCpu);
}

}  // namespace

int main(int argc, char** argv) {
  // --table=PATH: time another tone table (another tone set's) instead of
  // the default recording's.
  bool scalingOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--threads-only") {
      // Only the thread scaling, not the per-width benchmarks.
      scalingOnly = true;
      for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
      --argc;
      --i;
    } else if (arg.rfind("--table=", 0) == 0) {
      benchdata::UseTable(arg.substr(8));
      for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  Get();
  Verify();
  if (scalingOnly) {
    ThreadScaling();
    return 0;
  }
  Register();
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  auto& t = summary.perFrameMs;
  const auto has = [&](const std::string& k) { return t.count(k) != 0; };
  std::printf("\nper frame, ms (fast = every available path):\n");
  for (auto isa : cpu::AvailableIsas()) {
    const std::string tag = std::string("/") + cpu::IsaName(isa) + "/" + std::to_string(static_cast<int>(isa));
    if (!has("SpectraFast" + tag) || !has("SearchFastSample" + tag)) continue;
    const double sf = t["SpectraFast" + tag], ss = t["SearchFastSample" + tag];
    std::printf("  %-8s spectra %.4f", cpu::IsaName(isa), sf);
    if (has("SpectraLiteral")) std::printf(" (literal %.3f, ratio %.0fx)", t["SpectraLiteral"], t["SpectraLiteral"] / sf);
    std::printf("; search on the sample frames %.3f", ss);
    if (has("SearchLiteral")) std::printf(" (literal %.2f, ratio %.0fx)", t["SearchLiteral"], t["SearchLiteral"] / ss);
    std::printf("\n");
    if (has("SearchFastAll" + tag)) std::printf("           search over all frames %.3f\n", t["SearchFastAll" + tag]);
    if (has("ConvertFast" + tag)) {
      const double c = t["ConvertFast" + tag];
      std::printf("           spectra + search, all frames in order %.3f -> 10800 frames in %.2f s", c, c * 10.8);
      if (has("SpectraLiteral") && has("SearchLiteral"))
        std::printf(" (literal %.0f s, ratio %.0fx)", (t["SpectraLiteral"] + t["SearchLiteral"]) * 10.8,
                    (t["SpectraLiteral"] + t["SearchLiteral"]) / c);
      std::printf("\n");
    }
  }
  ThreadScaling();
  benchmark::Shutdown();
  return 0;
}
