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
  auto at = [&](std::uint64_t t, ym2413::RegisterWrite w) {
    writes.push_back({t, w.address, w.data});
  };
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

// The chip's samples of a performance, held whole and written plainly: a
// write lands at its own sample's start or 104 master clocks after the
// one before, whichever is later; a write to a channel's F-number or
// instrument register reaches it a sample later when it lands 56 or more
// clocks into a sample (channels 0 and 1), 64 or more (channels 2-5) or 16
// or more (channels 6-8). Writes landing at or after the end are not
// played.
std::vector<std::int16_t> HeldChipSamples(const std::vector<ym2413::TimedWrite>& writes,
                                          std::uint64_t samples, std::uint64_t chipSamples) {
  ym2413::Chip chip;
  const double ratio = chip.sampleRate() / 44100.0;
  std::vector<std::int16_t> native;
  auto renderTo = [&](std::uint64_t end) {
    while (native.size() < std::min(end, chipSamples)) {
      std::int16_t s;
      chip.generate(&s, 1);
      native.push_back(s);
    }
  };
  std::uint64_t busy = 0;  // master clock when the chip takes the next write
  for (const auto& w : writes) {
    if (w.sample > samples) break;
    const std::uint64_t given =
        static_cast<std::uint64_t>(std::llround(static_cast<double>(w.sample) * ratio));
    const std::uint64_t clock = std::max(given * 72, busy);
    busy = clock + 104;
    const int a = w.write.address;
    const bool channel =
        (a >= 0x10 && a <= 0x18) || (a >= 0x20 && a <= 0x28) || (a >= 0x30 && a <= 0x38);
    const std::uint64_t takenBy = (a & 0x0F) < 2 ? 56 : (a & 0x0F) < 6 ? 64 : 16;
    const std::uint64_t reaches = clock / 72 + (channel && clock % 72 >= takenBy ? 1 : 0);
    if (reaches >= chipSamples) break;
    renderTo(reaches);
    chip.write(w.write.address, w.write.data);
  }
  renderTo(chipSamples);
  return native;
}

// The whole rendering, held: the chip's samples converted as one block and
// cut to length.
std::vector<float> HeldRendering(const std::vector<ym2413::TimedWrite>& writes,
                                 std::uint64_t samples) {
  const double chipRate = ym2413::Chip().sampleRate();
  const std::vector<std::int16_t> chip = HeldChipSamples(
      writes, samples, static_cast<std::uint64_t>(std::llround(samples * chipRate / 44100.0)) + 64);
  std::vector<float> native;
  for (std::int16_t s : chip) native.push_back(static_cast<float>(s * ym2413::kOutputPerUnit));
  resample::Resampler resampler(chipRate, 44100);
  std::vector<float> out = resampler.convertBlock(native.data(), native.size());
  out.resize(samples, 0.0f);
  return out;
}

// A burst of 28 writes at one instant (the speech's largest) to all nine
// channels, landing at every place in a sample that a write can (multiples
// of 8 clocks), so both groups of channels take some a sample later; a
// chord keyed at its end; a burst at the very end whose last writes land
// after it.
std::vector<ym2413::TimedWrite> Burst() {
  std::vector<ym2413::TimedWrite> writes;
  auto at = [&](std::uint64_t t, ym2413::RegisterWrite w) {
    writes.push_back({t, w.address, w.data});
  };
  for (int c = 0; c < 9; ++c) at(100, ym2413::InstrumentVolume(c, 1 + c, c % 4));
  for (int c = 0; c < 9; ++c) {
    for (auto w : ym2413::FnumRegisters(c, 180 + 37 * c, 4, true)) at(100, w);
  }
  at(100, ym2413::InstrumentVolume(0, 4, 0));
  for (int c = 0; c < 9; ++c) {
    for (auto w : ym2413::FnumRegisters(c, 200 + 11 * c, 3, c % 2 == 0)) at(3999, w);
  }
  return writes;
}

// Lengths shorter than the writes, between pieces and past the last write;
// pieces stay small whatever the length.
TEST(Ym2413Playback, StreamedIsHeldSampleForSample) {
  for (const auto& writes : {Melody(), Burst()}) {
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

// The chip's half alone: its samples are the plain held rendering's, the
// landing of every write of a burst included, whatever the pieces.
TEST(Ym2413Playback, ChipSamplesLandEveryWriteOfABurst) {
  for (const auto& writes : {Burst(), Melody()}) {
    for (std::uint64_t chipSamples :
         {std::uint64_t{50}, std::uint64_t{4520}, std::uint64_t{30000}}) {
      std::vector<std::int16_t> played;
      std::size_t next = 0;
      ym2413::PlayWrites(
          [&](ym2413::TimedWrite* w) {
            if (next == writes.size()) return false;
            *w = writes[next++];
            return true;
          },
          4000, ym2413::kStandardClockHz, 44100.0, chipSamples,
          [&](std::span<const std::int16_t> piece) {
            played.insert(played.end(), piece.begin(), piece.end());
          });
      EXPECT_EQ(played, HeldChipSamples(writes, 4000, chipSamples))
          << chipSamples << " chip samples";
    }
  }
}

TEST(Ym2413Playback, RefusesWritesOutOfOrder) {
  const std::vector<ym2413::TimedWrite> writes = {{100, 0x30, 0x10}, {50, 0x30, 0x20}};
  EXPECT_THROW(ym2413::RenderWrites(writes, 1000, ym2413::kStandardClockHz), std::runtime_error);
}

}  // namespace
