// Timing of each frame's writes at the main channel's period starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "voice/chip/chipprogram.h"
#include "voice/chip/schedule.h"

namespace {

constexpr double kChipRate = 3579545.0 / 72.0;

voice::InstrumentBytes Instrument(int tone) {
  return {0x21, static_cast<std::uint8_t>(0x20 | (tone & 0xF)), static_cast<std::uint8_t>(tone >> 8),
          0, 0xA0, 0xA0, 0x09, 0x09};
}

// A schedule as each frame's instants in order (a frame without writes has
// none): the writes of one instant, at an offset into the frame.
struct Instant {
  int offset = 0;
  std::vector<ym2413::RegisterWrite> writes;
};
std::vector<std::vector<Instant>> Frames(const ym2413::WriteSequence& sequence) {
  std::vector<std::vector<Instant>> frames(sequence.samples / 735);
  for (const ym2413::TimedWrite& t : sequence.writes) {
    std::vector<Instant>& frame = frames.at(t.sample / 735);
    const int offset = static_cast<int>(t.sample % 735);
    if (frame.empty() || frame.back().offset != offset) frame.push_back({offset, {}});
    frame.back().writes.push_back(t.write);
  }
  return frames;
}

TEST(ScheduleAtPeriodStarts, KeyOnSilenceAndEmptyFramesStayAtTheFrameStart) {
  std::vector<formats::FrameChoice> frames = {
      {1, 120, 4096, 0},  // key-on
      {1, 120, 4096, 0},  // nothing changes
      {1, 0, 0, 0},       // key-off
      {1, 0, 0, 0},       // silence
      {2, 130, 4096, 0},  // key-on again
  };
  const voice::ChipProgram program = voice::BuildChipProgram(frames, Instrument, {});
  ASSERT_EQ(program[1], program[0]);
  for (const std::vector<Instant>& frame : Frames(voice::ScheduleAtPeriodStarts(program, kChipRate))) {
    ASSERT_LE(frame.size(), 1u);
    for (const Instant& t : frame) EXPECT_EQ(t.offset, 0);
  }
}

TEST(ScheduleAtPeriodStarts, ChangesWhileSoundingLandJustAfterThePhaseWraps) {
  // A sounding main channel whose pitch, instrument and volume change every
  // frame, pitches from 60 to 600 Hz.
  std::vector<formats::FrameChoice> frames;
  for (int n = 0; n < 120; ++n) {
    const int pitch = 60 + (n * 97) % 541;
    frames.push_back({n % 7 + 1, pitch, 1000 + 300 * (n % 5), 0});
  }
  voice::MappingSettings s;
  s.referenceGain = 2200;
  const voice::ChipProgram program = voice::BuildChipProgram(frames, Instrument, s);
  const std::vector<std::vector<Instant>> timed = Frames(voice::ScheduleAtPeriodStarts(program, kChipRate));
  ASSERT_EQ(timed.size(), program.size());

  // Follow the main channel's phase one chip sample at a time, as the chip does.
  voice::RegisterImage regs{};
  std::uint32_t phase = 0;
  std::int64_t chipSample = 0;
  std::size_t spread = 0;
  for (std::size_t n = 0; n < timed.size(); ++n) {
    // Every frame here changes something, at one instant or spread over
    // several; together they make the frame's change.
    ASSERT_GE(timed[n].size(), 1u) << n;
    spread += timed[n].size() > 1;
    const voice::RegisterImage& expected = program[n];
    int lastOffset = -1;
    for (const Instant& instant : timed[n]) {
      ASSERT_GT(instant.offset, lastOffset) << n;
      ASSERT_LT(instant.offset, 735);
      lastOffset = instant.offset;
      const std::int64_t writeAt =
          voice::ChipSampleAt(static_cast<std::int64_t>(n) * 735 + instant.offset, kChipRate);
      const std::uint32_t step =
          (regs[0x10] | ((regs[0x20] & 1u) << 8)) << ((regs[0x20] >> 1) & 7);
      std::int64_t lastWrap = -1;
      for (; chipSample < writeAt; ++chipSample) {
        phase += step;
        if (phase >= (1u << 19)) {
          phase -= 1u << 19;
          lastWrap = chipSample + 1;  // the first sample of the new period
        }
      }
      if (n > 0) {
        if (&instant == &timed[n][0]) {
          const double period44100 = 44100.0 * (1 << 19) / (step * kChipRate);
          // Not later than one period into the frame.
          EXPECT_LE(instant.offset, std::ceil(period44100)) << n;
        }
        // Within a 44100 Hz sample of a wrap.
        ASSERT_GE(lastWrap, 0) << n;
        EXPECT_LE(writeAt - lastWrap, 1) << "frame " << n << " writes " << writeAt - lastWrap
                                         << " chip samples after the period start";
      }
      const bool keyOn = !(regs[0x20] & 0x10);
      for (const ym2413::RegisterWrite& w : instant.writes) regs[w.address] = w.data;
      if (keyOn && (regs[0x20] & 0x10)) phase = 0;
    }
    EXPECT_EQ(regs, expected) << n;
  }
  // Volume jumps of two steps come often, and most frames have room for
  // two period starts: a good share of the frames is spread.
  EXPECT_GT(spread, timed.size() / 8);
}

TEST(GlideImages, VolumesMoveAStepAtATimeAndTheModulatorLevelOnlyWithinOneInstrument) {
  voice::RegisterImage a{}, b{};
  const voice::InstrumentBytes one = Instrument(1), other = Instrument(2);
  std::copy(one.begin(), one.end(), a.begin());
  std::copy(one.begin(), one.end(), b.begin());
  a[0x02] = 0x05, b[0x02] = 0x15;   // modulator level 5 -> 21
  a[0x20] = b[0x20] = 0x18;         // channel 0 keyed, block 4
  a[0x10] = 0x40, b[0x10] = 0x48;   // new pitch
  a[0x30] = 0x02, b[0x30] = 0x08;   // volume 2 -> 8
  a[0x21] = 0x1A, b[0x21] = 0x0A;   // channel 1 keyed off: no glide there
  a[0x31] = 0x05, b[0x31] = 0x0F;
  const std::vector<voice::RegisterImage> glide = voice::GlideImages(a, b, 10);
  ASSERT_EQ(glide.size(), 6u);  // six volume steps, the level's 16 in four
  EXPECT_EQ(glide.back(), b);
  for (std::size_t i = 0; i < glide.size(); ++i) {
    EXPECT_EQ(glide[i][0x30], 0x02 + static_cast<int>(i) + 1) << i;
    EXPECT_EQ(glide[i][0x10], 0x48) << "the pitch changes at the first step";
    EXPECT_EQ(glide[i][0x31], 0x0F) << "a channel keyed off takes its volume at once";
    const int level = glide[i][0x02] & 0x3F;
    EXPECT_EQ(level, 5 + static_cast<int>(std::lround(16.0 * static_cast<double>(i + 1) / 6))) << i;
  }
  // Fewer period starts than steps: bigger steps.
  const std::vector<voice::RegisterImage> two = voice::GlideImages(a, b, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0][0x30], 0x05);
  EXPECT_EQ(two[1], b);
  // Another instrument: it changes at once, level included; only the volume glides.
  std::copy(other.begin(), other.end(), b.begin());
  b[0x02] = 0x15;
  const std::vector<voice::RegisterImage> swap = voice::GlideImages(a, b, 10);
  ASSERT_EQ(swap.size(), 6u);
  for (const voice::RegisterImage& image : swap) EXPECT_EQ(image[0x02], 0x15);
  // Nothing to spread: one step.
  EXPECT_EQ(voice::GlideImages(a, a, 10).size(), 1u);
}

TEST(ChipProgram, ParksAChannelSilentForLongerThanItsRelease) {
  std::vector<formats::FrameChoice> frames = {{1, 120, 4096, 1}};
  for (int n = 0; n < voice::kFramesBeforeParking + 3; ++n) frames.push_back({1, 0, 0, 0});
  frames.push_back({1, 150, 4096, 0});
  const int parked = 1 + voice::kFramesBeforeParking;  // the first frame parked
  const int again = static_cast<int>(frames.size()) - 1;
  const voice::ChipProgram program = voice::BuildChipProgram(frames, Instrument, {});
  const std::vector<voice::RegisterImage>& images = program;
  // Frame 1 keys off; the frames up to kFramesBeforeParking release at the
  // old pitch; the next parks.
  for (int n = 1; n < parked; ++n) {
    EXPECT_EQ(images[n][0x10], images[0][0x10]) << n;
    EXPECT_EQ(images[n][0x30] & 0xF, images[0][0x30] & 0xF) << n;
  }
  for (int n = parked; n < again; ++n) {
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(images[n][0x30 + ch] & 0xF, 15) << n;
      EXPECT_EQ(images[n][0x10 + ch], 0) << n;
      EXPECT_EQ(images[n][0x20 + ch], 0) << n;
    }
  }
  // Sounding again: the volume and frequency are set with the key-on.
  EXPECT_EQ(images[again][0x30] & 0xF, 0);
  EXPECT_EQ(images[again][0x20] & 0x10, 0x10);
  EXPECT_NE(images[again][0x10], 0);
  // Channels 2-8 are never touched.
  for (const auto& image : images) {
    for (int ch = 2; ch < 9; ++ch) EXPECT_EQ(image[0x30 + ch] | image[0x20 + ch] | image[0x10 + ch], 0);
  }
}

}  // namespace
