#include "ym2413/playback.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "resample/resample.h"
#include "ym2413/ym2413.h"

namespace ym2413 {
namespace {
// The chip takes a write as an address and then a data byte, and needs time
// after each (12 and 84 master clocks at least) before the next. Writes of
// one instant therefore land one after another, not at once: the references
// put the key-on that ends ten setup writes 14 chip samples late, and the
// staggered key-ons of a nine-channel chord fit 101..107 clocks a write.
constexpr std::uint64_t kCyclesPerSample = 72;
constexpr std::uint64_t kWriteCycles = 104;
}  // namespace

std::vector<float> RenderWrites(std::span<const TimedWrite> writes, std::uint64_t samples,
                                double masterClockHz, double outputRate) {
  Chip chip(masterClockHz);
  const double chipRate = chip.sampleRate();
  resample::Resampler resampler(chipRate, outputRate);
  const auto chipSampleAt = [&](std::uint64_t t) {
    return static_cast<std::uint64_t>(std::llround(static_cast<double>(t) * chipRate / outputRate));
  };
  // The chip runs a little past the end so the converter's last outputs see
  // the chip's sound rather than an edge.
  const std::uint64_t chipSamples = chipSampleAt(samples) + 64;
  std::vector<float> native;
  native.reserve(chipSamples);
  std::vector<std::int16_t> block;
  auto renderTo = [&](std::uint64_t end) {
    if (end <= native.size()) return;
    block.resize(end - native.size());
    chip.generate(block.data(), block.size());
    for (std::int16_t s : block) native.push_back(static_cast<float>(s * kOutputPerUnit));
  };
  std::uint64_t previous = 0;
  std::uint64_t busyUntil = 0;  // master clock at which the chip takes the next write
  for (const TimedWrite& w : writes) {
    if (w.sample < previous) throw std::runtime_error("register writes out of time order");
    previous = w.sample;
    if (w.sample > samples) break;
    const std::uint64_t at = std::max(chipSampleAt(w.sample) * kCyclesPerSample, busyUntil);
    busyUntil = at + kWriteCycles;
    renderTo(at / kCyclesPerSample);
    chip.write(w.address, w.data);
  }
  renderTo(chipSamples);
  std::vector<float> out = resampler.convertBlock(native.data(), native.size());
  out.resize(samples, 0.0f);
  return out;
}

}  // namespace ym2413
