// The preview's register mapping: frequency, volume steps, the frame's
// registers and the writes between frames.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "voice/chip/chipmapping.h"
#include "voice/chip/chipprogram.h"

namespace {

// The chip makes one sample every 72 clocks of its 3.579545 MHz master clock, about 49715.9 a
// second.
constexpr double kChipRate = 3579545.0 / 72.0;

// A higher block doubles the distance between neighbouring F-numbers, so the lowest block that can
// hold a frequency gives the finest tuning.
TEST(FrequencyFor, ChoosesTheLowestBlockThatHoldsTheFrequencyAndLandsWithinHalfAStep) {
  for (double hz : {20.0, 50.0, 96.0, 110.0, 220.0, 261.63, 440.0, 600.0, 1200.0, 2400.0, 4800.0}) {
    const voice::FrequencyRegisters f = voice::FrequencyFor(hz, kChipRate);
    // These are the register widths: nine bits of F-number and three of block.
    ASSERT_LE(f.fnum, 511);
    ASSERT_LE(f.block, 7);
    // F-number 1 sounds at exactly one step of its block. In block 4 that is 49715.9 * 16 / 2^19 =
    // 1.517 Hz, so 440 Hz may be missed by at most 0.76 Hz.
    const double step = voice::FrequencyOf({1, f.block}, kChipRate);
    EXPECT_LE(std::abs(voice::FrequencyOf(f, kChipRate) - hz), step / 2 + 1e-9) << hz;
    if (f.block > 0) {
      // One block lower would need an F-number above 511.
      EXPECT_GT(std::lround(hz * 524288.0 / (kChipRate * std::ldexp(1.0, f.block - 1))), 511) << hz;
    }
  }
  // 440 Hz: fnum = 440 * 2^19 / (49715.9 * 2^4) = 289.98 -> block 4, 290.
  const voice::FrequencyRegisters a = voice::FrequencyFor(440.0, kChipRate);
  EXPECT_EQ(a.block, 4);
  EXPECT_EQ(a.fnum, 290);
}

TEST(FrequencyFor, ClampsAtTheChipsLimits) {
  // Block 7 moves in steps of 12.14 Hz and ends at 511 * 12.14, about 6202 Hz; 20000 Hz would need
  // F-number 1648.
  const voice::FrequencyRegisters top = voice::FrequencyFor(20000.0, kChipRate);
  EXPECT_EQ(top.fnum, 511);
  EXPECT_EQ(top.block, 7);
  const voice::FrequencyRegisters zero = voice::FrequencyFor(0.0, kChipRate);
  EXPECT_EQ(zero.fnum, 0);
  EXPECT_EQ(zero.block, 0);
}

// With phase steps in an exact whole ratio the two channels never drift against each other;
// rounding each frequency on its own would let them beat slowly.
TEST(LockedFrequencies, TheCopysPhaseStepIsExactlyMTimesTheMainsOverTheVoicesRange) {
  // The phase advances per sample in proportion to this product: F-number 290 in block 4 gives
  // 4640. Three times that is 13920, which is 435 in block 5.
  auto step = [](voice::FrequencyRegisters f) { return f.fnum << f.block; };
  for (int m = 2; m <= 4; ++m) {
    for (double hz = 50.0; hz <= 600.0; hz += 1.0) {
      const voice::LockedPair pair = voice::LockedFrequencies(hz, m, kChipRate);
      ASSERT_EQ(step(pair.copy), m * step(pair.main)) << hz << " x" << m;
      // The main channel stays within 1 % of the asked pitch (and within
      // half a step when m is 2 or 4, which never move it).
      const double got = voice::FrequencyOf(pair.main, kChipRate);
      EXPECT_LT(std::abs(got / hz - 1), 0.01) << hz << " x" << m;
      // Doubling or quadrupling only raises the block by 1 or 2. For m = 3 the main may have to
      // move: F-number 291 would need 873, which is above 511 and odd, so no higher block can
      // express it.
      if (m != 3) {
        EXPECT_EQ(pair.main, voice::FrequencyFor(hz, kChipRate)) << hz;
      }
    }
  }
  // m = 1: the main alone, as FrequencyFor gives it.
  EXPECT_EQ(voice::LockedFrequencies(440.0, 1, kChipRate).main, voice::FrequencyFor(440.0, kChipRate));
}

TEST(VolumeSteps, ThreeDecibelsPerStepBelowTheReferenceAndSilentBeyondFifteen) {
  struct Case {
    int gain;
    int reference;
    int steps;
  };
  // The distance in dB is divided by 3 and rounded: 24 against 4096 is 14.9 steps and becomes 15,
  // while 19 is 15.6, becomes 16 and is past the last step. -1 stands for silence, also when the
  // reference itself is 0.
  const Case cases[] = {
      {4096, 4096, 0},  {7922, 4096, 0},   // louder than the reference: as loud as the chip goes
      {2896, 4096, 1},  {2048, 4096, 2},   // -3 dB, -6 dB
      {1024, 4096, 4},  {128, 4096, 10},   // -12 dB, -30 dB
      {24, 4096, 15},   {19, 4096, -1},    // -44.6 dB still step 15; -46.7 dB silent
      {0, 4096, -1},    {100, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(voice::VolumeStepsBelow(c.gain, c.reference), c.steps) << c.gain << "/" << c.reference;
  }
}

TEST(CopySteps, TheVariantAmplitudesAreWholeThreeDecibelSteps) {
  // Variant 0 has no copy. The others run in three groups of five, each going down from 0 to 4
  // steps, so the step is (v - 1) % 5: variant 8 gives 2.
  const int expected[16] = {-1, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4};
  for (int v = 0; v < 16; ++v) EXPECT_EQ(voice::CopyStepsBelow(v), expected[v]) << v;
}

// Stands in for a real tone set by spreading the tone's bits over the first three bytes, 0x123
// giving 3, 2, 1. Different tones give different bytes, so a test can tell which tone was loaded.
voice::InstrumentBytes Instrument(int tone) {
  return {static_cast<std::uint8_t>(tone & 0xF), static_cast<std::uint8_t>((tone >> 4) & 0xF),
          static_cast<std::uint8_t>(tone >> 8), 0, 0xF0, 0xF0, 0x0F, 0x0F};
}

// Register 0x20 + channel packs key-on in bit 4, the block in bits 1 to 3 and the F-number's ninth
// bit in bit 0. F-number 290 (0x122) in block 4 with the key on is 0x22 in register 0x10 and 0x19
// in 0x20.
int KeyOn(const voice::RegisterImage& r, int ch) { return (r[0x20 + ch] >> 4) & 1; }
int Block(const voice::RegisterImage& r, int ch) { return (r[0x20 + ch] >> 1) & 7; }
int Fnum(const voice::RegisterImage& r, int ch) { return r[0x10 + ch] | ((r[0x20 + ch] & 1) << 8); }
// The volume nibble is an attenuation in 3 dB steps, so a larger number is quieter and 0 is the
// loudest.
int Volume(const voice::RegisterImage& r, int ch) { return r[0x30 + ch] & 0xF; }
int InstrumentNumber(const voice::RegisterImage& r, int ch) { return r[0x30 + ch] >> 4; }

TEST(MapFrame, MainChannelAtPitchCopyAtMultiplierQuieterByTheVariantsAmplitude) {
  voice::MappingSettings s;
  s.referenceGain = 4096;
  // Variant 8: multiplier 3, amplitude 0.5 (2 steps); gain 2048: 2 steps.
  const voice::RegisterImage r = voice::MapFrame({}, {0x123, 110, 2048, 8}, Instrument(0x123), s);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r[i], Instrument(0x123)[i]) << i;
  EXPECT_EQ(KeyOn(r, 0), 1);
  EXPECT_EQ(KeyOn(r, 1), 1);
  // Instrument 0 is the chip's user-defined one, whose sound comes from registers 0 to 7; any
  // other number would play a built-in sound and ignore them.
  EXPECT_EQ(InstrumentNumber(r, 0), 0);
  EXPECT_EQ(InstrumentNumber(r, 1), 0);
  EXPECT_EQ(Volume(r, 0), 2);
  // The copy's steps add to the main's: 2 for the gain and 2 for the variant.
  EXPECT_EQ(Volume(r, 1), 4);
  const double main = voice::FrequencyOf({static_cast<std::uint16_t>(Fnum(r, 0)),
                                          static_cast<std::uint8_t>(Block(r, 0))},
                                         kChipRate);
  const double copy = voice::FrequencyOf({static_cast<std::uint16_t>(Fnum(r, 1)),
                                          static_cast<std::uint8_t>(Block(r, 1))},
                                         kChipRate);
  // 110 Hz falls almost exactly on F-number 290 in block 2. Being even, it need not move for the
  // copy, which gets 435 in block 3.
  EXPECT_NEAR(main, 110.0, 0.1);
  EXPECT_NEAR(copy, 330.0, 0.3);
  // No other channel is touched.
  for (int ch = 2; ch < 9; ++ch) {
    EXPECT_EQ(r[0x10 + ch] | r[0x20 + ch] | r[0x30 + ch], 0) << ch;
  }
}

TEST(MapFrame, BaseFrequencyFollowsThePitchRatioSetting) {
  voice::MappingSettings s;
  // The main channel should then sound at 150 * 2 = 300 Hz.
  s.baseHzPerPitchHz = 2.0;
  const voice::RegisterImage r = voice::MapFrame({}, {5, 150, 4096, 0}, Instrument(5), s);
  EXPECT_NEAR(voice::FrequencyOf({static_cast<std::uint16_t>(Fnum(r, 0)),
                                  static_cast<std::uint8_t>(Block(r, 0))},
                                 kChipRate),
              300.0, 0.38);  // half an F-number step at block 3
}

// A channel that is keyed off is still sounding its release, so a change of frequency there would
// be heard as a jump in the tail. That is why MapFrame gets the previous image and carries the old
// registers over.
TEST(MapFrame, SilenceAndVariantZeroKeyOffButKeepTheFrequency) {
  voice::MappingSettings s;
  const voice::RegisterImage on = voice::MapFrame({}, {7, 200, 4096, 1}, Instrument(7), s);
  ASSERT_EQ(KeyOn(on, 0) + KeyOn(on, 1), 2);
  struct Case {
    formats::FrameChoice frame;
    int mainOn;
    int copyOn;
  };
  // Variant 5 lies four steps below the main, so its copy is lost as soon as the main reaches step
  // 12, while the main itself plays on down to step 15.
  const Case cases[] = {
      {{7, 200, 0, 1}, 0, 0},     // gain 0
      {{7, 0, 4096, 1}, 0, 0},    // no pitch
      {{7, 200, 10, 1}, 0, 0},    // more than 45 dB down
      {{7, 200, 4096, 0}, 1, 0},  // variant 0: no copy
      {{7, 200, 30, 5}, 1, 0},    // copy would fall beyond step 15
  };
  for (const Case& c : cases) {
    const voice::RegisterImage r = voice::MapFrame(on, c.frame, Instrument(9), s);
    EXPECT_EQ(KeyOn(r, 0), c.mainOn) << c.frame.gain << " " << c.frame.pitch;
    EXPECT_EQ(KeyOn(r, 1), c.copyOn) << c.frame.gain << " " << c.frame.pitch;
    // Only a silenced channel must keep its old frequency; one that sounds is free to take the
    // frame's.
    if (!c.mainOn) {
      EXPECT_EQ(Fnum(r, 0), Fnum(on, 0));
      EXPECT_EQ(Block(r, 0), Block(on, 0));
    }
    if (!c.copyOn) {
      EXPECT_EQ(Fnum(r, 1), Fnum(on, 1));
      EXPECT_EQ(Block(r, 1), Block(on, 1));
    }
  }
}

TEST(WritesBetween, OnlyChangesInstrumentThenVolumesThenFrequenciesKeyRegisterLastPerChannel) {
  voice::MappingSettings s;
  const voice::RegisterImage a = voice::MapFrame({}, {0x234, 100, 4096, 12}, Instrument(0x234), s);
  EXPECT_TRUE(voice::WritesBetween(a, a).empty());

  // Starting from an all-zero image, only registers with a non-zero value need a write.
  const std::vector<ym2413::RegisterWrite> first = voice::WritesBetween({}, a);
  // Applying the writes to the old image gives the new one.
  voice::RegisterImage applied{};
  for (const ym2413::RegisterWrite& w : first) applied[w.address] = w.data;
  EXPECT_EQ(applied, a);
  // Instrument writes come before any channel write, every volume before
  // any frequency (the writes land 104 clocks apart: what changes the
  // waveform's shape comes nearest the instant it is timed for); per
  // channel the key/block register comes after its F-number.
  bool channelSeen = false, frequencySeen = false;
  // Holds 2 once a channel's key/block register has been written; from then on any further write
  // to that channel fails the test.
  int lastPerChannel[9] = {};
  for (std::size_t i = 0; i < first.size(); ++i) {
    const int address = first[i].address;
    if (address < 8) {
      EXPECT_FALSE(channelSeen);
    } else {
      channelSeen = true;
      // The low nibble is the channel and the high one the kind: 0x21 is key/block of channel 1.
      const int ch = address & 0xF;
      const int kind = address >> 4;  // 1 fnum, 2 key/block, 3 volume
      if (kind == 3) EXPECT_FALSE(frequencySeen) << "volume " << address << " after a frequency";
      else frequencySeen = true;
      // Written earlier, this register would key the note or shift its block while the low
      // F-number bits are still those of the old pitch.
      if (kind == 2) lastPerChannel[ch] = 2;
      else EXPECT_NE(lastPerChannel[ch], 2) << "write to " << address << " after key register";
    }
  }
  // One Hz is enough to change registers: in block 2, 100 Hz is F-number 264 and 101 Hz is 266.
  const voice::RegisterImage b = voice::MapFrame(a, {0x234, 101, 4096, 12}, Instrument(0x234), s);
  const std::vector<ym2413::RegisterWrite> next = voice::WritesBetween(a, b);
  for (const ym2413::RegisterWrite& w : next) EXPECT_NE(a[w.address], b[w.address]);
  EXPECT_FALSE(next.empty());
}

// A key-on restarts the attack, which would be heard as a new note, so changes inside a voiced
// stretch have to reach the chip with the key held down.
TEST(ChipProgram, KeysOnOnlyAfterSilenceSoAVoicedStretchNeverRestartsTheEnvelope) {
  std::vector<formats::FrameChoice> frames;
  // Voiced with changing tone, pitch, gain, variant; a silent gap; voiced again.
  for (int n = 0; n < 30; ++n) frames.push_back({n * 37 % 16384, 90 + n, 500 + 100 * n, n % 16});
  for (int n = 0; n < 5; ++n) frames.push_back({3, 0, 0, 0});
  for (int n = 0; n < 10; ++n) frames.push_back({n, 120, 3000, 1});
  voice::MappingSettings s;
  s.referenceGain = voice::LoudestGain(frames);
  // The quietest voiced gain, 500 against 3400, is 16.7 dB down or step 6, so no voiced frame
  // drops out for being too soft.
  EXPECT_EQ(s.referenceGain, 500 + 100 * 29);
  const voice::ChipProgram program = voice::BuildChipProgram(frames, Instrument, s);
  ASSERT_EQ(program.size(), frames.size());

  voice::RegisterImage regs{};
  int mainKeyOns = 0;
  for (std::size_t n = 0; n < program.size(); ++n) {
    // Counts the frames where the key bit goes from clear to set. The silent gap covers frames 30
    // to 34, so only 0 and 35 may do so.
    if ((program[n][0x20] & 0x10) && !(regs[0x20] & 0x10)) {
      ++mainKeyOns;
      EXPECT_TRUE(n == 0 || n == 35) << "key-on in frame " << n;
    }
    // Becomes the previous frame's image for the next round; the zeros before the loop make frame
    // 0 count as coming after silence.
    regs = program[n];
    const bool voiced = frames[n].gain > 0 && frames[n].pitch > 0;
    EXPECT_EQ(KeyOn(regs, 0), voiced ? 1 : 0) << n;
    if (voiced) {
      // The instrument is checked in voiced frames only; what a silent frame loads is left open.
      for (int i = 0; i < 8; ++i) EXPECT_EQ(regs[i], Instrument(frames[n].tone)[i]);
    }
  }
  EXPECT_EQ(mainKeyOns, 2);
}

}  // namespace

namespace {

TEST(PreviewEnvelope, OnlyAttackAndReleaseRatesChange) {
  const voice::InstrumentBytes in = {0x21, 0x31, 0x3F, 0x07, 0xF3, 0xF5, 0x4F, 0x6F};
  const voice::InstrumentBytes out = voice::WithPreviewEnvelope(in);
  // Attack is the high nibble of registers 4 and 5, going from F to A; release is the low nibble
  // of 6 and 7, going from F to 9. The decay and sustain nibbles beside them keep their values, so
  // 0xF3 becomes 0xA3 and 0x4F becomes 0x49.
  const voice::InstrumentBytes expected = {0x21, 0x31, 0x3F, 0x07, 0xA3, 0xA5, 0x49, 0x69};
  EXPECT_EQ(out, expected);
}

}  // namespace
