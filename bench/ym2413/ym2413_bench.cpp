// How fast the chip emulation plays speech: ym2413::Chip against its literal
// twin (tests/ym2413/literal), one core, in the same run, on 3 minutes of
// the speech items' register writes played one after another; and the whole
// playback of yv_render (chip plus conversion to 44100 Hz) on the same.
// Times are the process's CPU time (a busy machine's other processes do not
// count; its shared caches still do): the playback converts on a thread of
// its own, whose time counts too.
//
//   ym2413_bench [RUNS]      (default 3; each figure is the fastest run)
#include <algorithm>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/vgmreader.h"
#include "tests/ym2413/literal/literalchip.h"
#include "ym2413/playback.h"
#include "ym2413/ym2413.h"

namespace {

constexpr double kOutputRate = 44100.0;
constexpr double kSeconds = 180.0;

using Performance = ym2413::WriteSequence;  // at 44100 Hz samples

// The speech items, in name order, again and again until 3 minutes are full.
Performance SpeechPerformance() {
  std::vector<std::filesystem::path> items;
  for (const auto& e : std::filesystem::directory_iterator(YV_YM2413_REFERENCE "/speech/cases")) {
    if (e.path().extension() == ".vgm") items.push_back(e.path());
  }
  std::sort(items.begin(), items.end());
  if (items.empty()) {
    std::fprintf(stderr, "ym2413_bench: no speech items in %s\n", YV_YM2413_REFERENCE "/speech/cases");
    std::exit(1);
  }
  Performance p;
  while (static_cast<double>(p.samples) < kSeconds * kOutputRate) {
    for (const auto& path : items) {
      std::ifstream in(path, std::ios::binary);
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
      const formats::VgmSong song = formats::ReadVgm(bytes);
      for (const auto& w : song.writes) p.writes.push_back({p.samples + w.sample, w.write});
      p.samples += song.totalSamples;
    }
  }
  return p;
}

// The chip alone at its own rate, with playback's timing of the writes
// (104 master clocks apart at least); returns the output.
template <typename ChipType>
std::vector<std::int16_t> PlayChip(const Performance& p) {
  ChipType chip;
  const double ratio = chip.sampleRate() / kOutputRate;
  const auto length = static_cast<std::uint64_t>(std::llround(static_cast<double>(p.samples) * ratio));
  std::vector<std::int16_t> out(length);
  std::uint64_t done = 0, busy = 0;
  for (const auto& w : p.writes) {
    const std::uint64_t clock =
        std::max<std::uint64_t>(std::llround(static_cast<double>(w.sample) * ratio) * 72, busy);
    busy = clock + 104;
    const std::uint64_t at = std::min(clock / 72, length);
    chip.generate(out.data() + done, at - done);
    done = at;
    chip.write(w.write.address, w.write.data);
  }
  chip.generate(out.data() + done, length - done);
  return out;
}

// The process's CPU time, every thread of it (the playback's converter
// thread too), so that other processes on a busy machine do not count.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <typename F>
double Fastest(int runs, F&& f) {
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    const double start = CpuSeconds();
    f();
    best = std::min(best, CpuSeconds() - start);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const Performance p = SpeechPerformance();
  const double seconds = static_cast<double>(p.samples) / kOutputRate;
  std::vector<std::int16_t> literal, fast;
  const double literalTime = Fastest(runs, [&] { literal = PlayChip<ym2413::literal::Chip>(p); });
  const double fastTime = Fastest(runs, [&] { fast = PlayChip<ym2413::Chip>(p); });
  std::size_t samplesOut = 0;
  const double playbackTime = Fastest(runs, [&] {
    std::size_t next = 0;
    samplesOut = 0;
    ym2413::StreamWrites(
        [&](ym2413::TimedWrite* w) {
          if (next == p.writes.size()) return false;
          *w = p.writes[next++];
          return true;
        },
        p.samples, ym2413::kStandardClockHz, kOutputRate,
        [&](std::span<const float> piece) { samplesOut += piece.size(); });
  });
  std::printf("%.1f s of speech (%zu register writes), CPU time, fastest of %d runs\n", seconds,
              p.writes.size(), runs);
  std::printf("%-34s %9s %14s\n", "", "CPU s", "x real time");
  std::printf("%-34s %9.3f %14.0f\n", "chip, literal twin", literalTime, seconds / literalTime);
  std::printf("%-34s %9.3f %14.0f\n", "chip (ym2413::Chip)", fastTime, seconds / fastTime);
  std::printf("%-34s %9.3f %14.0f\n", "playback: chip + conversion", playbackTime,
              seconds / playbackTime);
  std::printf("chip speed-up over the literal twin: %.2fx; same output: %s\n", literalTime / fastTime,
              fast == literal ? "yes" : "NO");
  return fast == literal && samplesOut == p.samples ? 0 : 1;
}
