// The emulation against facts of the chip from its application manual and
// published measurements, all at the standard clock (3579545 Hz).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "chipfixture.h"
#include "ym2413/ym2413.h"

namespace {

using namespace ym2413test;

constexpr double kRate = ym2413::kStandardClockHz / 72.0;

// The manual's frequency formula: F-number x fsam x 2^(block-1) / 2^18, times
// the multiple (MULT 0 is one half; 11, 13 and 15 repeat 10, 12 and 15).
double ManualHz(int fnum, int block, int mult) {
  static constexpr double kMultiple[16] = {0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15};
  return fnum * kRate * std::ldexp(1.0, block - 1) / 262144.0 * kMultiple[mult];
}

// A steady sine: carrier and modulator at the same multiple, modulator at
// total level 63 (modulation of a few hundredths of a radian).
Voice PlainVoice(int mult) {
  Voice v;
  v.mod.mult = v.car.mult = mult;
  return v;
}

std::vector<double> Play(const Voice& voice, int fnum, int block, std::size_t samples,
                         int volume = 0) {
  ym2413::Chip chip;
  SetVoice(chip, voice);
  Note(chip, 0, fnum, block, true, volume);
  return Render(chip, samples);
}

// The channel's value: the output without the step of the negative half.
std::vector<double> PlayValues(const Voice& voice, int fnum, int block, std::size_t samples,
                               int volume = 0) {
  return WithoutSignStep(Play(voice, fnum, block, samples, volume));
}

std::vector<double> Tail(const std::vector<double>& x, std::size_t skip) {
  return std::vector<double>(x.begin() + static_cast<std::ptrdiff_t>(skip), x.end());
}

TEST(Ym2413Pitch, FNumber290Block4Is440Hz) {
  const auto x = Play(PlainVoice(1), 290, 4, 2 * 49716);
  EXPECT_NEAR(ZeroCrossingHz(Tail(x, 100), kRate), 440.0, 0.44);
}

TEST(Ym2413Pitch, FollowsTheFrequencyFormulaAndMultipleTable) {
  struct Case {
    int fnum, block, mult;
  };
  const Case cases[] = {{290, 4, 0},  {290, 4, 2},  {145, 5, 1},  {290, 3, 1},  {400, 0, 1},
                        {511, 7, 1},  {200, 2, 10}, {200, 2, 11}, {100, 3, 12}, {100, 3, 13},
                        {100, 3, 14}, {100, 3, 15}, {172, 4, 3},  {300, 1, 7}};
  for (const Case& c : cases) {
    const auto x = PlayValues(PlainVoice(c.mult), c.fnum, c.block, 49716);
    const double expected = ManualHz(c.fnum, c.block, c.mult);
    EXPECT_NEAR(ZeroCrossingHz(Tail(x, 100), kRate), expected, expected * 0.001)
        << "F-number " << c.fnum << " block " << c.block << " MULT " << c.mult;
  }
}

// Phase modulation puts components at |carrier + k * modulator| only. The
// chip's sine is not perfect (log-sine and exponential tables, 9-bit output,
// the modulator's negative half one unit low): its own harmonics add
// components some 55 dB down, which the limit for an absent component allows.
TEST(Ym2413Spectrum, ComponentsSitAtCarrierPlusMultiplesOfModulator) {
  struct Case {
    int carrierMult, modulatorMult;
    std::vector<double> present, absent;  // in multiples of the MULT 1 frequency
  };
  const Case cases[] = {
      {1, 2, {1, 3, 5}, {2, 4, 6}},
      {2, 4, {2, 6}, {1, 3, 4, 8}},
      {5, 3, {1, 2, 4, 5, 8}, {3, 6, 9}},
      {3, 1, {1, 2, 3, 4, 5}, {0.5, 1.5, 2.5}},
      {1, 0, {0.5, 1, 1.5, 2}, {0.25, 0.75, 1.25}},
      {0, 1, {0.5, 1.5}, {1, 2, 3}},
  };
  const int fnum = 256, block = 3;
  const double f1 = ManualHz(fnum, block, 1);
  for (const Case& c : cases) {
    Voice v;
    v.car.mult = c.carrierMult;
    v.mod.mult = c.modulatorMult;
    v.totalLevel = 20;
    const auto x = Tail(PlayValues(v, fnum, block, 16384 + 64), 64);
    double strongest = 0;
    for (double k : c.present) strongest = std::max(strongest, Amplitude(x, k * f1, kRate));
    for (double k : c.present) {
      EXPECT_GT(Amplitude(x, k * f1, kRate), strongest * 0.01)
          << "carrier " << c.carrierMult << " modulator " << c.modulatorMult << " at " << k;
    }
    for (double k : c.absent) {
      EXPECT_LT(Amplitude(x, k * f1, kRate), strongest * 2e-3)
          << "carrier " << c.carrierMult << " modulator " << c.modulatorMult << " at " << k;
    }
  }
}

TEST(Ym2413Levels, OneVolumeStepIs3dB) {
  const double f = ManualHz(256, 4, 1);
  std::vector<double> level;
  for (int volume = 0; volume <= 8; ++volume) {
    level.push_back(
        Amplitude(Tail(PlayValues(PlainVoice(1), 256, 4, 16384 + 64, volume), 64), f, kRate));
  }
  EXPECT_NEAR(level[0], 255.0, 2.0);
  for (int volume = 0; volume < 6; ++volume) {
    EXPECT_NEAR(Db(level[volume] / level[volume + 1]), 3.0, 0.2) << "volume " << volume;
  }
  EXPECT_NEAR(Db(level[0] / level[8]), 24.0, 0.5);
}

// The modulator is heard only through the carrier: at a small modulation
// index the first sideband's amplitude is proportional to the modulator's.
TEST(Ym2413Levels, OneTotalLevelStepIs0_75dB) {
  const int fnum = 256, block = 3;
  const double sideband = 4 * ManualHz(fnum, block, 1);  // carrier 1 + modulator 3
  auto sidebandAt = [&](int totalLevel) {
    Voice v;
    v.car.mult = 1;
    v.mod.mult = 3;
    v.totalLevel = totalLevel;
    return Amplitude(Tail(Play(v, fnum, block, 16384 + 64), 64), sideband, kRate);
  };
  const double at44 = sidebandAt(44), at45 = sidebandAt(45), at52 = sidebandAt(52);
  EXPECT_NEAR(Db(at44 / at45), 0.75, 0.15);
  EXPECT_NEAR(Db(at44 / at52), 6.0, 0.3);
}

TEST(Ym2413Levels, KeyScaleLevelAttenuatesPerOctave) {
  // F-number 256 at blocks 3 and 4: both octaves are scaled, neither so much
  // that the 9-bit output blurs the level.
  const double perOctave[4] = {0.0, 1.5, 3.0, 6.0};
  const int fnum = 0x100;
  for (int ksl = 0; ksl < 4; ++ksl) {
    Voice v = PlainVoice(1);
    v.car.ksl = ksl;
    const double low = Amplitude(Tail(Play(v, fnum, 3, 16384 + 64), 64), ManualHz(fnum, 3, 1), kRate);
    const double high = Amplitude(Tail(Play(v, fnum, 4, 16384 + 64), 64), ManualHz(fnum, 4, 1), kRate);
    EXPECT_NEAR(Db(low / high), perOctave[ksl], 0.3) << "KSL " << ksl;
  }
}

// The manual's attack times (0 to 100 %) for attack rates 1..12 without key
// scaling. Full level shows at the tone's peaks, one every 34 samples here.
TEST(Ym2413Envelope, AttackTakesTheManualsTime) {
  const double manualMs[13] = {0, 1730.15, 865.08, 432.54, 216.27, 108.13, 54.07,
                               27.03, 13.52, 6.76, 3.38, 1.69, 0.84};
  const double period = kRate / ManualHz(511, 1, 15);
  for (int ar = 1; ar <= 12; ++ar) {
    Voice v = PlainVoice(15);
    v.car.ar = ar;
    const auto x = Play(v, 511, 1, static_cast<std::size_t>(manualMs[ar] * 1.2e-3 * kRate) + 2000);
    const auto full = std::find_if(x.begin(), x.end(), [](double s) { return std::fabs(s) >= 255; });
    ASSERT_NE(full, x.end()) << "AR " << ar;
    const double samples = static_cast<double>(full - x.begin());
    const double expected = manualMs[ar] * 1e-3 * kRate;
    EXPECT_NEAR(samples, expected, std::max(expected * 0.02, period)) << "AR " << ar;
  }
}

// A new key-on first damps the sounding note, 48 dB in about 10 ms
// according to the manual, then attacks afresh.
TEST(Ym2413Envelope, KeyOnDampsTheSoundingNoteFirst) {
  Voice v = PlainVoice(15);
  v.car.rr = 0;  // key-off alone changes nothing
  ym2413::Chip chip;
  SetVoice(chip, v);
  Note(chip, 0, 511, 1);
  Render(chip, 2048);
  Note(chip, 0, 511, 1, false);
  Render(chip, 1);
  Note(chip, 0, 511, 1);
  const auto x = Render(chip, 2048);
  // The level falls from the first sample on, and full level returns only
  // once the damp is over.
  EXPECT_LT(Peak(x, 200, 300), 255.0 / 2);
  const auto back = std::find_if(x.begin() + 100, x.end(), [](double s) { return std::fabs(s) >= 255; });
  ASSERT_NE(back, x.end());
  EXPECT_NEAR(static_cast<double>(back - x.begin()) / kRate, 0.010, 0.0015);
}

TEST(Ym2413Envelope, KeyOffReleasesAtTheReleaseRate) {
  // Samples from key-off until the amplitude is 24 dB down.
  auto releaseTime = [](int rr) {
    Voice v = PlainVoice(1);
    v.car.rr = rr;
    ym2413::Chip chip;
    SetVoice(chip, v);
    Note(chip, 0, 256, 5);
    const auto on = Render(chip, 4096);
    const double level = Peak(on, 2048, 4096);
    Note(chip, 0, 256, 5, false);
    const auto off = Render(chip, 4 * 49716);
    for (std::size_t i = 0; i + 256 <= off.size(); i += 64) {
      if (Peak(off, i, i + 256) < level / 15.85) return static_cast<double>(i);
    }
    return -1.0;
  };
  // Each release rate step doubles the speed.
  const double t6 = releaseTime(6), t7 = releaseTime(7), t8 = releaseTime(8);
  ASSERT_GT(t6, 0);
  EXPECT_NEAR(t6 / t7, 2.0, 0.25);
  EXPECT_NEAR(t7 / t8, 2.0, 0.25);
  // The fastest rate silences the note within a few milliseconds.
  EXPECT_LT(releaseTime(15), 0.005 * kRate);

  // Release rate 0 holds the level after key-off.
  Voice hold = PlainVoice(1);
  hold.car.rr = 0;
  ym2413::Chip chip;
  SetVoice(chip, hold);
  Note(chip, 0, 256, 5);
  const auto on = Render(chip, 4096);
  Note(chip, 0, 256, 5, false);
  const auto off = Render(chip, 49716);
  EXPECT_EQ(Peak(off, 40000, 49716), Peak(on, 2048, 4096));

  // Released completely, the channel is switched off: silent.
  Voice quick = PlainVoice(1);
  quick.car.rr = 12;
  ym2413::Chip chip2;
  SetVoice(chip2, quick);
  Note(chip2, 0, 256, 5);
  Render(chip2, 2048);
  Note(chip2, 0, 256, 5, false);
  const auto released = Render(chip2, 49716);
  EXPECT_EQ(Peak(released, 20000, 49716), 0.0);
}

TEST(Ym2413Envelope, PercussiveToneFallsWhileKeyedSustainedToneHolds) {
  for (int egType : {0, 1}) {
    Voice v = PlainVoice(1);
    v.car.egType = egType;
    v.car.rr = 7;
    const auto x = Play(v, 256, 5, 49716);
    const double early = Peak(x, 1000, 3000), late = Peak(x, 45000, 49716);
    if (egType == 1) {
      EXPECT_EQ(late, early);
    } else {
      EXPECT_GT(Db(early / late), 6.0);
    }
  }
}

TEST(Ym2413Envelope, SustainLevelStopsTheDecayIn3dBSteps) {
  for (int sl : {0, 2, 5}) {
    Voice v = PlainVoice(1);
    v.car.dr = 10;
    v.car.sl = sl;
    const auto x = PlayValues(v, 256, 5, 49716);
    EXPECT_NEAR(Db(255.0 / Peak(x, 40000, 49716)), 3.0 * sl, 0.3) << "SL " << sl;
  }
}

TEST(Ym2413Waveform, RectifiedCarrierKeepsOnlyThePositiveHalf) {
  const double f = ManualHz(256, 4, 1);
  for (int rectified : {0, 1}) {
    Voice v = PlainVoice(1);
    v.car.rectified = rectified;
    const auto x = Tail(PlayValues(v, 256, 4, 16384 + 64), 64);
    const double lowest = *std::min_element(x.begin(), x.end());
    const double highest = *std::max_element(x.begin(), x.end());
    EXPECT_NEAR(highest, 255.0, 1.0);
    if (rectified) {
      EXPECT_EQ(lowest, 0.0);
      const auto zeros = std::count(x.begin(), x.end(), 0.0);
      EXPECT_NEAR(static_cast<double>(zeros) / static_cast<double>(x.size()), 0.5, 0.03);
      // A half-wave rectified sine: second harmonic 2/(3 pi) against 1/2.
      EXPECT_NEAR(Db(Amplitude(x, f, kRate) / Amplitude(x, 2 * f, kRate)), Db(0.5 / (2 / (3 * M_PI))), 0.5);
    } else {
      // (The modulator at total level 63, 0.11 rad, still adds a sideband at
      // 2 f, 26 dB down.)
      EXPECT_NEAR(lowest, -255.0, 1.0);
      EXPECT_LT(Amplitude(x, 2 * f, kRate), Amplitude(x, f, kRate) * 0.06);
    }
  }
}

// Feedback turns the modulator from a sine towards a sawtooth, so the
// carrier it modulates (here at a moderate depth, TL 28) grows brighter: its
// spectral centroid, in harmonics, rises with each feedback step. (With a
// louder modulator the carrier's spectrum is already wide and the sawtooth's
// smaller swing narrows it again, as the references show; that is left to the
// reference comparison.)
TEST(Ym2413Feedback, RaisesTheHarmonicContent) {
  const int fnum = 256, block = 3;
  const double f1 = ManualHz(fnum, block, 1);
  auto centroid = [&](int feedback) {
    Voice v;
    v.car.mult = 1;
    v.mod.mult = 1;
    v.totalLevel = 28;
    v.feedback = feedback;
    const auto x = Tail(PlayValues(v, fnum, block, 16384 + 64), 64);
    double weighted = 0, total = 0;
    for (int k = 1; k <= 40; ++k) {
      const double power = std::pow(Amplitude(x, k * f1, kRate), 2);
      weighted += k * power;
      total += power;
    }
    return weighted / total;
  };
  double previous = centroid(0);
  for (int feedback = 1; feedback < 8; ++feedback) {
    const double now = centroid(feedback);
    EXPECT_GT(now, previous) << "FB " << feedback;
    previous = now;
  }
  EXPECT_GT(centroid(7), 2 * centroid(0));
}

TEST(Ym2413Lfo, TremoloIs4_8dBAt3_7Hz) {
  Voice v = PlainVoice(1);
  v.car.am = 1;
  const auto x = Play(v, 256, 5, 2 * 49716);
  // Peak level per 256 samples (several periods of the tone).
  std::vector<double> level;
  for (std::size_t i = 0; i + 256 <= x.size(); i += 256) level.push_back(Peak(x, i, i + 256));
  const double loudest = *std::max_element(level.begin(), level.end());
  const double softest = *std::min_element(level.begin(), level.end());
  EXPECT_NEAR(Db(loudest / softest), 4.8, 0.4);
  // Rate: the times the level returns to its loudest.
  std::vector<double> peaks;
  for (std::size_t i = 0; i < level.size(); ++i) {
    if (level[i] == loudest && (peaks.empty() || i * 256.0 - peaks.back() > 4000)) {
      peaks.push_back(i * 256.0);
    }
  }
  ASSERT_GE(peaks.size(), 3u);
  const double hz = kRate * static_cast<double>(peaks.size() - 1) / (peaks.back() - peaks.front());
  EXPECT_NEAR(hz, 3.7, 0.3);
}

TEST(Ym2413Lfo, VibratoIs14CentsAtAbout6Hz) {
  Voice v = PlainVoice(1);
  v.car.vib = 1;
  v.mod.vib = 1;
  const int fnum = 0x1C0, block = 4;
  const auto x = Play(v, fnum, block, 2 * 49716);
  const double nominal = ManualHz(fnum, block, 1);
  // Pitch per 1024 samples, in cents against the nominal pitch.
  std::vector<double> cents;
  for (std::size_t i = 0; i + 1024 <= x.size(); i += 1024) {
    const std::vector<double> part(x.begin() + static_cast<std::ptrdiff_t>(i),
                                   x.begin() + static_cast<std::ptrdiff_t>(i + 1024));
    cents.push_back(1200 * std::log2(ZeroCrossingHz(part, kRate) / nominal));
  }
  const double high = *std::max_element(cents.begin(), cents.end());
  const double low = *std::min_element(cents.begin(), cents.end());
  EXPECT_NEAR(high, 14, 4);
  EXPECT_NEAR(low, -14, 4);
  // Rate: upward crossings of the nominal pitch.
  int cycles = 0;
  for (std::size_t i = 1; i < cents.size(); ++i) cycles += cents[i - 1] <= 0 && cents[i] > 0;
  const double seconds = static_cast<double>(x.size()) / kRate;
  EXPECT_GE(cycles / seconds, 5.5);
  EXPECT_LE(cycles / seconds, 7.0);
}

TEST(Ym2413Chip, NineChannelsAreMixed) {
  ym2413::Chip chip;
  SetVoice(chip, PlainVoice(1));
  const int fnums[3] = {200, 300, 450};
  for (int c = 0; c < 3; ++c) Note(chip, 2 * c + 1, fnums[c], 4);
  const auto x = Tail(Render(chip, 16384 + 64), 64);
  for (int fnum : fnums) EXPECT_NEAR(Amplitude(x, ManualHz(fnum, 4, 1), kRate), 255.0, 3.0);
  EXPECT_LE(Peak(x, 0, x.size()), 3 * 255.0);
}

TEST(Ym2413Chip, BuiltInInstrumentsAndRhythmSoundDistinct) {
  std::set<std::vector<double>> sounds;
  for (int instrument = 1; instrument < 16; ++instrument) {
    ym2413::Chip chip;
    chip.write(0x30, static_cast<std::uint8_t>(instrument << 4));
    chip.write(0x10, 0x20);
    chip.write(0x20, 0x10 | 4 << 1 | 1);
    const auto x = Render(chip, 8192);
    EXPECT_GT(Peak(x, 0, x.size()), 20.0) << "instrument " << instrument;
    sounds.insert(x);
  }
  EXPECT_EQ(sounds.size(), 15u);

  // Rhythm mode: each of the five sounds on its own key bit.
  for (int bit = 0; bit < 5; ++bit) {
    ym2413::Chip chip;
    for (int c = 6; c < 9; ++c) {
      chip.write(static_cast<std::uint8_t>(0x16 + c - 6), 0x50);
      chip.write(static_cast<std::uint8_t>(0x26 + c - 6), 0x05);
      chip.write(static_cast<std::uint8_t>(0x36 + c - 6), 0x00);
    }
    chip.write(0x0E, 0x20);
    EXPECT_EQ(Peak(Render(chip, 4096), 0, 4096), 0.0) << "no rhythm key";
    chip.write(0x0E, static_cast<std::uint8_t>(0x20 | 1 << bit));
    const auto x = Render(chip, 8192);
    EXPECT_GT(Peak(x, 0, x.size()), 20.0) << "rhythm bit " << bit;
    sounds.insert(x);
  }
  EXPECT_EQ(sounds.size(), 20u);
}

TEST(Ym2413Chip, ResetRestoresThePowerOnState) {
  Voice v = PlainVoice(3);
  v.totalLevel = 10;
  v.feedback = 5;
  ym2413::Chip fresh;
  SetVoice(fresh, v);
  Note(fresh, 4, 300, 4);
  const auto expected = Render(fresh, 3000);

  ym2413::Chip used;
  SetVoice(used, PlainVoice(7));
  Note(used, 4, 100, 6);
  used.write(0x0E, 0x3F);
  Render(used, 5000);
  used.reset();
  SetVoice(used, v);
  Note(used, 4, 300, 4);
  EXPECT_EQ(Render(used, 3000), expected);
}

}  // namespace
