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
// Chip samples rendered and converted at a time.
constexpr std::size_t kPiece = 8192;
}  // namespace

void StreamWrites(const std::function<bool(TimedWrite*)>& nextWrite, std::uint64_t samples,
                  double masterClockHz, double outputRate,
                  const std::function<void(std::span<const float>)>& sink) {
  Chip chip(masterClockHz);
  const double chipRate = chip.sampleRate();
  resample::Resampler resampler(chipRate, outputRate);
  resampler.start();
  const auto chipSampleAt = [&](std::uint64_t t) {
    return static_cast<std::uint64_t>(std::llround(static_cast<double>(t) * chipRate / outputRate));
  };
  // The chip runs a little past the end so the converter's last outputs see
  // the chip's sound rather than an edge.
  const std::uint64_t chipSamples = chipSampleAt(samples) + 64;
  std::uint64_t rendered = 0;   // chip samples generated
  std::uint64_t delivered = 0;  // output samples handed to sink
  std::vector<std::int16_t> block;
  std::vector<float> native, converted;
  native.reserve(kPiece);
  auto deliver = [&](bool last) {
    converted.clear();
    resampler.convert(native.data(), native.size(), last, &converted);
    native.clear();
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(converted.size(), samples - delivered));
    if (n > 0) sink(std::span<const float>(converted.data(), n));
    delivered += n;
  };
  // Generates the chip's output up to chip sample `end`, converting it a
  // piece at a time.
  auto renderTo = [&](std::uint64_t end) {
    while (rendered < end) {
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>(end - rendered, kPiece - native.size()));
      block.resize(n);
      chip.generate(block.data(), n);
      for (std::int16_t s : block) native.push_back(static_cast<float>(s * kOutputPerUnit));
      rendered += n;
      if (native.size() == kPiece) deliver(false);
    }
  };
  std::uint64_t previous = 0;
  std::uint64_t busyUntil = 0;  // master clock at which the chip takes the next write
  TimedWrite w;
  while (nextWrite(&w)) {
    if (w.sample < previous) throw std::runtime_error("register writes out of time order");
    previous = w.sample;
    if (w.sample > samples) break;
    const std::uint64_t at = std::max(chipSampleAt(w.sample) * kCyclesPerSample, busyUntil);
    busyUntil = at + kWriteCycles;
    renderTo(at / kCyclesPerSample);
    chip.write(w.write.address, w.write.data);
  }
  renderTo(chipSamples);
  deliver(true);
  // The converter's output falls a few samples short of the length at most;
  // silence makes it up.
  const std::vector<float> silence(4096, 0.0f);
  while (delivered < samples) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(silence.size(), samples - delivered));
    sink(std::span<const float>(silence.data(), n));
    delivered += n;
  }
}

std::vector<float> RenderWrites(std::span<const TimedWrite> writes, std::uint64_t samples,
                                double masterClockHz, double outputRate) {
  std::vector<float> out;
  out.reserve(samples);
  std::size_t next = 0;
  StreamWrites(
      [&](TimedWrite* w) {
        if (next == writes.size()) return false;
        *w = writes[next++];
        return true;
      },
      samples, masterClockHz, outputRate,
      [&](std::span<const float> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
  return out;
}

}  // namespace ym2413
