// Timed writes played on the chip: the streamed performance is the held one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "ym2413/playback.h"
#include "ym2413/registers.h"
#include "resample/resample.h"
#include "ym2413/ym2413.h"

namespace {

// A few notes and a rhythm hit, as a VGM would time them (44100 Hz samples).
std::vector<ym2413::TimedWrite> Melody() {
  std::vector<ym2413::TimedWrite> writes;
  auto at = [&](std::uint64_t t, ym2413::RegisterWrite w) { writes.push_back({t, w.address, w.data}); };
  at(0, ym2413::InstrumentVolume(0, 3, 0));
  at(0, ym2413::InstrumentVolume(1, 12, 2));
  for (int n = 0; n < 12; ++n) {
    for (auto w : ym2413::FnumRegisters(n % 2, 200 + 23 * n, 4, true)) at(3000u * n + 10, w);
    for (auto w : ym2413::FnumRegisters(n % 2, 200 + 23 * n, 4, false)) at(3000u * n + 2500, w);
  }
  at(5000, ym2413::EncodeRhythm({.rhythmMode = true, .snareDrum = true, .hiHat = true}));
  std::stable_sort(writes.begin(), writes.end(),
                   [](const auto& a, const auto& b) { return a.sample < b.sample; });
  return writes;
}

// The performance held whole, written plainly: every chip sample generated
// into one buffer, then converted as one block and cut to length.
std::vector<float> HeldRendering(const std::vector<ym2413::TimedWrite>& writes, std::uint64_t samples) {
  ym2413::Chip chip;
  const double ratio = chip.sampleRate() / 44100.0;
  auto chipSample = [&](std::uint64_t t) {
    return static_cast<std::uint64_t>(std::llround(static_cast<double>(t) * ratio));
  };
  std::vector<float> native;
  auto renderTo = [&](std::uint64_t end) {
    while (native.size() < end) {
      std::int16_t s;
      chip.generate(&s, 1);
      native.push_back(static_cast<float>(s * ym2413::kOutputPerUnit));
    }
  };
  std::uint64_t busy = 0;  // master clock when the chip takes the next write (104 a write)
  for (const auto& w : writes) {
    if (w.sample > samples) break;
    const std::uint64_t clock = std::max(chipSample(w.sample) * 72, busy);
    busy = clock + 104;
    renderTo(clock / 72);
    chip.write(w.write.address, w.write.data);
  }
  renderTo(chipSample(samples) + 64);
  resample::Resampler resampler(chip.sampleRate(), 44100);
  std::vector<float> out = resampler.convertBlock(native.data(), native.size());
  out.resize(samples, 0.0f);
  return out;
}

// Lengths shorter than the writes, between pieces and past the last write;
// pieces stay small whatever the length.
TEST(Ym2413Playback, StreamedIsHeldSampleForSample) {
  const auto writes = Melody();
  for (std::uint64_t samples : {std::uint64_t{1}, std::uint64_t{4000}, std::uint64_t{7233},
                                std::uint64_t{44100}, std::uint64_t{100000}}) {
    const std::vector<float> held = HeldRendering(writes, samples);
    EXPECT_EQ(ym2413::RenderWrites(writes, samples, ym2413::kStandardClockHz), held);
    std::vector<float> streamed;
    std::size_t largest = 0, next = 0;
    ym2413::StreamWrites(
        [&](ym2413::TimedWrite* w) {
          if (next == writes.size()) return false;
          *w = writes[next++];
          return true;
        },
        samples, ym2413::kStandardClockHz, 44100.0,
        [&](std::span<const float> piece) {
          largest = std::max(largest, piece.size());
          streamed.insert(streamed.end(), piece.begin(), piece.end());
        });
    ASSERT_EQ(held.size(), samples);
    EXPECT_EQ(streamed, held) << samples << " samples";
    EXPECT_LE(largest, 16384u) << samples << " samples";
  }
}

// The converter runs on a thread of its own: what the sink throws there (a
// full disk, a stop) comes back to the caller, early or on the last piece,
// and nothing is delivered after it.
TEST(Ym2413Playback, WhatTheSinkThrowsComesBackToTheCaller) {
  const auto writes = Melody();
  for (int throwAt : {0, 3, 12}) {
    int pieces = 0;
    std::size_t next = 0;
    EXPECT_THROW(ym2413::StreamWrites(
                     [&](ym2413::TimedWrite* w) {
                       if (next == writes.size()) return false;
                       *w = writes[next++];
                       return true;
                     },
                     100000, ym2413::kStandardClockHz, 44100.0,
                     [&](std::span<const float>) {
                       if (pieces++ == throwAt) throw std::runtime_error("sink");
                     }),
                 std::runtime_error)
        << throwAt;
    EXPECT_EQ(pieces, throwAt + 1) << throwAt;
  }
}

TEST(Ym2413Playback, RefusesWritesOutOfOrder) {
  const std::vector<ym2413::TimedWrite> writes = {{100, 0x30, 0x10}, {50, 0x30, 0x20}};
  EXPECT_THROW(ym2413::RenderWrites(writes, 1000, ym2413::kStandardClockHz), std::runtime_error);
}

}  // namespace
