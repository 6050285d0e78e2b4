// Timing of each frame's writes at the main channel's period starts.
#include <gtest/gtest.h>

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

TEST(ScheduleAtPeriodStarts, KeyOnSilenceAndEmptyFramesStayAtTheFrameStart) {
  std::vector<voice::FrameChoice> frames = {
      {1, 120, 4096, 0},  // key-on
      {1, 120, 4096, 0},  // nothing changes
      {1, 0, 0, 0},       // key-off
      {1, 0, 0, 0},       // silence
      {2, 130, 4096, 0},  // key-on again
  };
  const voice::ChipProgram program = voice::BuildChipProgram(frames, Instrument, {});
  ASSERT_TRUE(program[1].empty());
  for (const voice::FrameWrites& frame : voice::ScheduleAtPeriodStarts(program, kChipRate)) {
    ASSERT_LE(frame.size(), 1u);
    for (const voice::TimedWrites& t : frame) EXPECT_EQ(t.offset, 0);
  }
}

TEST(ScheduleAtPeriodStarts, ChangesWhileSoundingLandJustAfterThePhaseWraps) {
  // A sounding main channel whose pitch, instrument and volume change every
  // frame, pitches from 60 to 600 Hz.
  std::vector<voice::FrameChoice> frames;
  for (int n = 0; n < 120; ++n) {
    const int pitch = 60 + (n * 97) % 541;
    frames.push_back({n % 7 + 1, pitch, 1000 + 300 * (n % 5), 0});
  }
  voice::MappingSettings s;
  s.referenceGain = 2200;
  const voice::ChipProgram program = voice::BuildChipProgram(frames, Instrument, s);
  const voice::TimedProgram timed = voice::ScheduleAtPeriodStarts(program, kChipRate);
  ASSERT_EQ(timed.size(), program.size());

  // Follow the main channel's phase one chip sample at a time, as the chip does.
  voice::RegisterImage regs{};
  std::uint32_t phase = 0;
  std::int64_t chipSample = 0;
  for (std::size_t n = 0; n < timed.size(); ++n) {
    // Every frame here changes something, all of it at one instant.
    ASSERT_EQ(timed[n].size(), 1u) << n;
    const voice::TimedWrites& instant = timed[n][0];
    EXPECT_EQ(instant.writes, program[n]);
    ASSERT_GE(instant.offset, 0);
    ASSERT_LT(instant.offset, 735);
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
      const double period44100 = 44100.0 * (1 << 19) / (step * kChipRate);
      // Not later than one period into the frame, and within a 44100 Hz
      // sample of the wrap.
      EXPECT_LE(instant.offset, std::ceil(period44100)) << n;
      ASSERT_GE(lastWrap, 0) << n;
      EXPECT_LE(writeAt - lastWrap, 1) << "frame " << n << " writes " << writeAt - lastWrap
                                       << " chip samples after the period start";
    }
    const bool keyOn = !(regs[0x20] & 0x10);
    for (const voice::RegisterWrite& w : instant.writes) regs[w.address] = w.data;
    if (keyOn && (regs[0x20] & 0x10)) phase = 0;
  }
}

TEST(ChipProgram, ParksAChannelSilentForLongerThanItsRelease) {
  std::vector<voice::FrameChoice> frames = {{1, 120, 4096, 1}};
  for (int n = 0; n < 6; ++n) frames.push_back({1, 0, 0, 0});
  frames.push_back({1, 150, 4096, 0});
  const voice::ChipProgram program = voice::BuildChipProgram(frames, Instrument, {});
  voice::RegisterImage regs{};
  std::vector<voice::RegisterImage> images;
  for (const auto& writes : program) {
    for (const voice::RegisterWrite& w : writes) regs[w.address] = w.data;
    images.push_back(regs);
  }
  // Frame 1 keys off; frames 1-3 release at the old pitch; frame 4 parks.
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(images[n][0x10], images[0][0x10]) << n;
    EXPECT_EQ(images[n][0x30] & 0xF, images[0][0x30] & 0xF) << n;
  }
  for (int n = 4; n <= 6; ++n) {
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(images[n][0x30 + ch] & 0xF, 15) << n;
      EXPECT_EQ(images[n][0x10 + ch], 0) << n;
      EXPECT_EQ(images[n][0x20 + ch], 0) << n;
    }
  }
  // Sounding again: the volume and frequency are set with the key-on.
  EXPECT_EQ(images[7][0x30] & 0xF, 0);
  EXPECT_EQ(images[7][0x20] & 0x10, 0x10);
  EXPECT_NE(images[7][0x10], 0);
  // Channels 2-8 are never touched.
  for (const auto& image : images) {
    for (int ch = 2; ch < 9; ++ch) EXPECT_EQ(image[0x30 + ch] | image[0x20 + ch] | image[0x10 + ch], 0);
  }
}

}  // namespace
