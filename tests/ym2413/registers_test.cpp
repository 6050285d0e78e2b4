// The register map: known encodings from the reference cases' register
// lists, and every field surviving the round trip through its bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "ym2413/registers.h"

namespace {

using ym2413::RegisterWrite;

// Register writes as the reference cases list them (cases.tsv), with the
// fields they stand for.
TEST(Ym2413Registers, KnownEncodings) {
  struct PitchCase {
    int channel, fnum, block;
    bool key, sustain;
    RegisterWrite low, high;
  };
  const PitchCase pitches[] = {
      {0, 290, 4, true, false, {0x10, 0x22}, {0x20, 0x19}},   // 440 Hz keyed
      {0, 290, 4, false, false, {0x10, 0x22}, {0x20, 0x09}},  // its key-off
      {0, 290, 4, true, true, {0x10, 0x22}, {0x20, 0x39}},    // with SUS
      {0, 448, 6, true, false, {0x10, 0xC0}, {0x20, 0x1D}},
      {0, 172, 3, true, false, {0x10, 0xAC}, {0x20, 0x16}},
      {8, 0x1C0, 0, false, false, {0x18, 0xC0}, {0x28, 0x01}},
      {6, 0x120, 2, false, false, {0x16, 0x20}, {0x26, 0x05}},
  };
  for (const PitchCase& c : pitches) {
    const auto writes = ym2413::FnumRegisters(c.channel, c.fnum, c.block, c.key, c.sustain);
    EXPECT_EQ(writes[0], c.low) << "F-number " << c.fnum;
    EXPECT_EQ(writes[1], c.high) << "F-number " << c.fnum;
    EXPECT_EQ(ym2413::DecodePitch(c.low.data, c.high.data),
              (ym2413::ChannelPitch{c.fnum, c.block, c.key, c.sustain}));
  }

  EXPECT_EQ(ym2413::InstrumentVolume(0, 1, 0), (RegisterWrite{0x30, 0x10}));
  EXPECT_EQ(ym2413::InstrumentVolume(0, 0, 15), (RegisterWrite{0x30, 0x0F}));
  EXPECT_EQ(ym2413::InstrumentVolume(5, 6, 6), (RegisterWrite{0x35, 0x66}));

  ym2413::RhythmControl bd;
  bd.rhythmMode = bd.bassDrum = true;
  EXPECT_EQ(ym2413::EncodeRhythm(bd), (RegisterWrite{0x0E, 0x30}));
  ym2413::RhythmControl all{true, true, true, true, true, true};
  EXPECT_EQ(ym2413::EncodeRhythm(all), (RegisterWrite{0x0E, 0x3F}));
  EXPECT_EQ(ym2413::DecodeRhythm(0x24), (ym2413::RhythmControl{true, false, false, true, false, false}));
  EXPECT_EQ(ym2413::DecodeRhythm(0x23), (ym2413::RhythmControl{true, false, false, false, true, true}));

  // 36=02 37=22 38=22: bass drum 2, every other sound 2.
  EXPECT_EQ(ym2413::DecodeRhythmVolumes(0x02, 0x22, 0x22), (ym2413::RhythmVolumes{2, 2, 2, 2, 2}));
  const auto volumes = ym2413::EncodeRhythmVolumes({1, 2, 3, 4, 5});
  EXPECT_EQ(volumes[0], (RegisterWrite{0x36, 0x01}));
  EXPECT_EQ(volumes[1], (RegisterWrite{0x37, 0x23}));  // hi-hat high, snare low
  EXPECT_EQ(volumes[2], (RegisterWrite{0x38, 0x45}));  // tom-tom high, cymbal low

  // fm_c14_m02_tl48: 00=22 01=2E 02=30 03=00 04=F0 05=F0 06=00 07=08.
  ym2413::Instrument fm;
  fm.modulator.sustained = fm.carrier.sustained = true;
  fm.modulator.mult = 2;
  fm.carrier.mult = 14;
  fm.totalLevel = 48;
  fm.modulator.attack = fm.carrier.attack = 15;
  fm.carrier.release = 8;
  EXPECT_EQ(ym2413::EncodeInstrument(fm),
            (ym2413::InstrumentBytes{0x22, 0x2E, 0x30, 0x00, 0xF0, 0xF0, 0x00, 0x08}));
  // ROM violin 71 61 1E 17 D0 78 00 17: every field in its place.
  const ym2413::InstrumentBytes violin = {0x71, 0x61, 0x1E, 0x17, 0xD0, 0x78, 0x00, 0x17};
  const ym2413::Instrument v = ym2413::DecodeInstrument(violin);
  EXPECT_TRUE(v.modulator.vibrato && v.modulator.sustained && v.modulator.ksr && !v.modulator.am);
  EXPECT_TRUE(v.carrier.vibrato && v.carrier.sustained && !v.carrier.ksr);
  EXPECT_EQ(v.modulator.mult, 1);
  EXPECT_EQ(v.totalLevel, 0x1E);
  EXPECT_EQ(v.feedback, 7);
  EXPECT_TRUE(v.carrier.halfSine);
  EXPECT_FALSE(v.modulator.halfSine);
  EXPECT_EQ(v.modulator.attack, 13);
  EXPECT_EQ(v.carrier.attack, 7);
  EXPECT_EQ(v.carrier.decay, 8);
  EXPECT_EQ(v.carrier.sustainLevel, 1);
  EXPECT_EQ(v.carrier.release, 7);
}

// Every value of every instrument byte decodes and encodes back to itself,
// except bit 5 of byte 3, which the chip does not use.
TEST(Ym2413Registers, InstrumentBytesRoundTrip) {
  for (int position = 0; position < 8; ++position) {
    for (int value = 0; value < 256; ++value) {
      ym2413::InstrumentBytes bytes = {0x5A, 0xA5, 0x3C, 0xC3, 0x96, 0x69, 0x0F, 0xF0};
      bytes[position] = static_cast<std::uint8_t>(value);
      ym2413::InstrumentBytes expected = bytes;
      expected[3] &= static_cast<std::uint8_t>(~0x20);
      EXPECT_EQ(ym2413::EncodeInstrument(ym2413::DecodeInstrument(bytes)), expected)
          << "byte " << position << " = " << value;
    }
  }
}

TEST(Ym2413Registers, ChannelRegistersRoundTrip) {
  for (int channel = 0; channel < ym2413::kRegisterChannels; ++channel) {
    for (int fnum = 0; fnum < 512; ++fnum) {
      for (int block = 0; block < 8; ++block) {
        for (int flags = 0; flags < 4; ++flags) {
          const bool key = (flags & 1) != 0, sustain = (flags & 2) != 0;
          const auto w = ym2413::FnumRegisters(channel, fnum, block, key, sustain);
          ASSERT_EQ(w[0].address, 0x10 + channel);
          ASSERT_EQ(w[1].address, 0x20 + channel);
          ASSERT_EQ(ym2413::DecodePitch(w[0].data, w[1].data),
                    (ym2413::ChannelPitch{fnum, block, key, sustain}));
        }
      }
    }
    for (int data = 0; data < 256; ++data) {
      const auto fields = ym2413::DecodeInstrumentVolume(static_cast<std::uint8_t>(data));
      EXPECT_EQ(ym2413::InstrumentVolume(channel, fields.instrument, fields.volume),
                (RegisterWrite{static_cast<std::uint8_t>(0x30 + channel), static_cast<std::uint8_t>(data)}));
    }
  }
  for (int data = 0; data < 64; ++data) {
    EXPECT_EQ(ym2413::EncodeRhythm(ym2413::DecodeRhythm(static_cast<std::uint8_t>(data))).data, data);
  }
  for (int hi = 0; hi < 16; ++hi) {
    for (int lo = 0; lo < 16; ++lo) {
      const auto a = static_cast<std::uint8_t>(hi << 4 | lo);
      const auto v = ym2413::DecodeRhythmVolumes(lo, a, a);
      const auto w = ym2413::EncodeRhythmVolumes(v);
      EXPECT_EQ(w[0].data, lo);
      EXPECT_EQ(w[1].data, a);
      EXPECT_EQ(w[2].data, a);
    }
  }
}

}  // namespace
