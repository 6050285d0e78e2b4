// The emulation against what was measured on renderings of a cycle-accurate
// emulation of the chip derived from its die (the reference cases): times of
// the envelope, the modulator's depth and delay, key-off, and the output's
// negative-half step. All at the standard clock (3579545 Hz).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "chipfixture.h"
#include "ym2413/registers.h"
#include "ym2413/ym2413.h"

namespace {

using namespace ym2413test;

constexpr double kRate = ym2413::kStandardClockHz / 72.0;

double Hz(int fnum, int block) { return fnum * kRate * std::ldexp(1.0, block - 1) / 262144.0; }

std::vector<double> Tail(const std::vector<double>& x, std::size_t skip) {
  return std::vector<double>(x.begin() + static_cast<std::ptrdiff_t>(skip), x.end());
}

// Samples after which the output stays exactly zero.
std::size_t SilentFrom(const std::vector<double>& x) {
  std::size_t last = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] != 0) last = i + 1;
  }
  return last;
}

// Time to -1 dB of full level after key-on, for attack rates at F-number 290
// block 4 without key scaling: the references give 133, 8.4, 2.21 and 0.60 ms.
// A fast carrier (MULT 15, a peak every 7.5 samples) shows the level closely.
TEST(Ym2413Measured, AttackTimesToMinus1dB) {
  struct Case {
    int ar;
    double ms, tolerance;
  };
  const Case cases[] = {{4, 133.0, 3.0}, {8, 8.4, 0.25}, {10, 2.21, 0.1}, {12, 0.60, 0.06}};
  for (const Case& c : cases) {
    Voice v;
    v.mod.mult = v.car.mult = 15;
    v.car.ar = c.ar;
    ym2413::Chip chip;
    SetVoice(chip, v);
    Note(chip, 0, 290, 4);
    const auto x = WithoutSignStep(Render(chip, static_cast<std::size_t>(0.3 * kRate)));
    const double full = Peak(x, x.size() - 2000, x.size());
    ASSERT_NEAR(full, 255.0, 1.0);
    const auto hit = std::find_if(x.begin(), x.end(),
                                  [&](double s) { return std::fabs(s) >= full * std::pow(10.0, -0.05); });
    ASSERT_NE(hit, x.end());
    EXPECT_NEAR(static_cast<double>(hit - x.begin()) / kRate * 1e3, c.ms, c.tolerance) << "AR " << c.ar;
  }
}

// From key-off at full level to exact silence: RR 4 1693 ms and RR 8 106 ms
// in the references (the operator is switched off at 124 of the 127 steps).
TEST(Ym2413Measured, ReleaseToExactSilence) {
  struct Case {
    int rr;
    double ms;
  };
  for (const Case& c : {Case{4, 1693.0}, Case{8, 106.0}}) {
    Voice v;
    v.car.rr = c.rr;
    ym2413::Chip chip;
    SetVoice(chip, v);
    Note(chip, 0, 290, 4);
    Render(chip, 4000);
    Note(chip, 0, 290, 4, false);
    const auto x = Render(chip, static_cast<std::size_t>(2.2 * kRate));
    EXPECT_NEAR(static_cast<double>(SilentFrom(x)) / kRate * 1e3, c.ms, c.ms * 0.015) << "RR " << c.rr;
  }
}

// A percussive tone (EG type 0) held down falls at its release rate all the
// way to silence, as fast as a sustained tone released at the same rate, and
// stays silent.
TEST(Ym2413Measured, PercussiveToneHeldGoesSilent) {
  for (int rr : {5, 6, 7}) {
    Voice held;
    held.car.egType = 0;
    held.car.rr = rr;
    ym2413::Chip a;
    SetVoice(a, held);
    Note(a, 0, 290, 4);
    const auto x = Render(a, static_cast<std::size_t>(1.5 * kRate));

    Voice released;
    released.car.rr = rr;
    ym2413::Chip b;
    SetVoice(b, released);
    Note(b, 0, 290, 4);
    Render(b, 4);  // full level (AR 15)
    Note(b, 0, 290, 4, false);
    const auto y = Render(b, static_cast<std::size_t>(1.5 * kRate));

    const double heldMs = static_cast<double>(SilentFrom(x)) / kRate * 1e3;
    const double releasedMs = static_cast<double>(SilentFrom(y)) / kRate * 1e3;
    EXPECT_GT(heldMs, 100.0) << "RR " << rr;
    EXPECT_LT(heldMs, 1000.0) << "RR " << rr;
    EXPECT_NEAR(heldMs, releasedMs, releasedMs * 0.03) << "RR " << rr;
  }
}

// Instantaneous frequency from the spacing of successive zero crossings.
std::vector<double> CrossingHz(const std::vector<double>& x) {
  std::vector<double> at;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if ((x[i - 1] < 0) != (x[i] < 0)) at.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
  }
  std::vector<double> hz;
  for (std::size_t i = 1; i < at.size(); ++i) hz.push_back(kRate / (2 * (at[i] - at[i - 1])));
  return hz;
}

// A full modulator (TL 0) swings the carrier's phase by 25.07 rad at its
// peak: a slow modulator (MULT 0, half the base frequency) against a fast
// carrier (MULT 15) moves the carrier's frequency by 25.07 x the modulator's
// frequency either way. Each 8 TL steps (6 dB) halve the depth.
TEST(Ym2413Measured, ModulatorDepth) {
  const int fnum = 256, block = 2;
  const double fc = 15 * Hz(fnum, block), fm = 0.5 * Hz(fnum, block);
  for (int tl : {0, 8}) {
    Voice v;
    v.car.mult = 15;
    v.mod.mult = 0;
    v.totalLevel = tl;
    ym2413::Chip chip;
    SetVoice(chip, v);
    Note(chip, 0, fnum, block);
    const auto hz = CrossingHz(WithoutSignStep(Tail(Render(chip, 16384), 256)));
    const double high = *std::max_element(hz.begin(), hz.end());
    const double low = *std::min_element(hz.begin(), hz.end());
    const double expected = 25.07 * std::pow(0.5, tl / 8.0);
    EXPECT_NEAR((high - fc) / fm, expected, 0.06 * expected) << "TL " << tl;
    EXPECT_NEAR((fc - low) / fm, expected, 0.06 * expected) << "TL " << tl;
  }
}

// The carrier reads the modulator's output of the previous sample. With a
// modulator at twice the carrier's frequency, the lower sidebands fold onto
// the upper ones and the one-sample delay changes how they add: the chip
// must match phase modulation with that delay, and the test checks that
// without it the components would differ clearly.
TEST(Ym2413Measured, CarrierReadsThePreviousModulatorSample) {
  struct Case {
    int carrierMult, modulatorMult, totalLevel;
  };
  const int fnum = 256, block = 3;
  const double f1 = Hz(fnum, block);
  for (const Case& c : {Case{4, 8, 16}, Case{6, 12, 16}}) {
    Voice v;
    v.car.mult = c.carrierMult;
    v.mod.mult = c.modulatorMult;
    v.totalLevel = c.totalLevel;
    ym2413::Chip chip;
    SetVoice(chip, v);
    Note(chip, 0, fnum, block);
    const std::size_t n = 16384;
    const auto x = WithoutSignStep(Tail(Render(chip, n + 64), 64));
    // Plain phase modulation with the chip's depth, both phases from zero.
    const double depth = 25.07 * std::pow(10.0, -0.75 * c.totalLevel / 20);
    auto ideal = [&](int delay) {
      std::vector<double> y(n);
      for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i + 64);
        const double mod = depth * std::sin(2 * std::numbers::pi * c.modulatorMult * f1 * (t - delay) / kRate);
        y[i] = 255 * std::sin(2 * std::numbers::pi * c.carrierMult * f1 * t / kRate + mod);
      }
      return y;
    };
    const auto delayed = ideal(1), direct = ideal(0);
    double largestDirectGap = 0;
    for (int k = c.carrierMult; k <= c.carrierMult + 3 * c.modulatorMult; k += c.modulatorMult) {
      const double chipDb = Db(Amplitude(x, k * f1, kRate));
      const double delayedDb = Db(Amplitude(delayed, k * f1, kRate));
      const double directDb = Db(Amplitude(direct, k * f1, kRate));
      EXPECT_NEAR(chipDb, delayedDb, 1.5) << c.carrierMult << "/" << c.modulatorMult << " at " << k;
      largestDirectGap = std::max(largestDirectGap, std::fabs(chipDb - directDb));
    }
    EXPECT_GT(largestDirectGap, 6.0) << c.carrierMult << "/" << c.modulatorMult;
  }
}

// Key-off releases the carrier only: the modulator keeps its level, so a
// released note keeps its timbre (here a modulator with release rate 15,
// which would fall silent in a few milliseconds if it were released).
TEST(Ym2413Measured, ModulatorKeepsItsEnvelopeAfterKeyOff) {
  Voice v;
  v.totalLevel = 8;
  v.mod.rr = 15;
  v.car.rr = 5;
  ym2413::Chip chip;
  SetVoice(chip, v);
  Note(chip, 0, 290, 4);
  const auto on = WithoutSignStep(Tail(Render(chip, 8192 + 2048), 2048));
  Note(chip, 0, 290, 4, false);
  const auto off = WithoutSignStep(Tail(Render(chip, 8192 + 2048), 2048));
  const double f = Hz(290, 4);
  auto brightness = [&](const std::vector<double>& x) {
    double upper = 0;
    for (int k = 2; k <= 8; ++k) upper += std::pow(Amplitude(x, k * f, kRate), 2);
    return 10 * std::log10(upper / std::pow(Amplitude(x, f, kRate), 2));
  };
  EXPECT_GT(Db(Peak(on, 0, on.size()) / Peak(off, 0, off.size())), 1.0);  // the carrier falls
  EXPECT_NEAR(brightness(off), brightness(on), 1.0);
  EXPECT_GT(brightness(on), -10.0);  // a bright tone: harmonics within 10 dB
}

// A sounding operator's negative half reads four units below its value, so
// even a tone too quiet for its value to pass 1 (volume 15) swings between
// 0..1 and -4..-5; once the operator is off the output is exactly zero. The
// rhythm sounds count twice, their step too.
TEST(Ym2413Measured, NegativeHalfStep) {
  Voice v;
  v.car.rr = 15;
  ym2413::Chip chip;
  SetVoice(chip, v);
  Note(chip, 0, 290, 4, true, 15);
  const auto quiet = Tail(Render(chip, 4096), 64);
  for (double s : quiet) {
    EXPECT_TRUE(s == 0 || s == 1 || s == -4 || s == -5) << s;
  }
  EXPECT_GT(std::count(quiet.begin(), quiet.end(), -4.0), 800);
  // The step's fundamental dominates the quiet tone: about 2.5 units.
  EXPECT_NEAR(Amplitude(quiet, Hz(290, 4), kRate), 2.5 + 0.9, 0.6);
  Note(chip, 0, 290, 4, false, 15);
  const auto released = Tail(Render(chip, 4096), 1024);
  EXPECT_EQ(Peak(released, 0, released.size()), 0.0);

  // Rhythm: the tom-tom (channel 8's modulator), doubled.
  ym2413::Chip rhythm;
  for (const auto& w : ym2413::FnumRegisters(8, 0x1C0, 2, false)) rhythm.write(w.address, w.data);
  for (const auto& w : ym2413::EncodeRhythmVolumes({})) rhythm.write(w.address, w.data);
  ym2413::RhythmControl control;
  control.rhythmMode = true;
  control.tomTom = true;
  const auto on = ym2413::EncodeRhythm(control);
  rhythm.write(on.address, on.data);
  const auto tom = Render(rhythm, 2048);
  EXPECT_GT(Peak(tom, 0, tom.size()), 300.0);
  // Near each zero crossing the negative half's value is 0: -8 after the step.
  EXPECT_GT(std::count(tom.begin(), tom.end(), -8.0), 0);
  for (double s : tom) EXPECT_FALSE(s < 0 && s > -8) << s;
}

// The rhythm section of the references' hi-hat and top-cymbal case
// (channel 7 at F-number 0x0C0 block 3, channel 8 at 0x100 block 2), with
// the given sounds keyed after `idle` samples in rhythm mode.
std::vector<double> RhythmHit(ym2413::Chip& chip, bool hiHat, bool snare, std::size_t idle,
                              std::size_t samples) {
  for (const auto& w : ym2413::FnumRegisters(7, 0x0C0, 3, false)) chip.write(w.address, w.data);
  for (const auto& w : ym2413::FnumRegisters(8, 0x100, 2, false)) chip.write(w.address, w.data);
  for (const auto& w : ym2413::EncodeRhythmVolumes({})) chip.write(w.address, w.data);
  ym2413::RhythmControl control;
  control.rhythmMode = true;
  const auto mode = ym2413::EncodeRhythm(control);
  chip.write(mode.address, mode.data);
  Render(chip, idle);
  control.hiHat = hiHat;
  control.snareDrum = snare;
  const auto keys = ym2413::EncodeRhythm(control);
  chip.write(keys.address, keys.data);
  return Render(chip, samples);
}

// The noise generator runs from a fixed state at reset, one step per slot
// cycle: a hit keyed at the same sample after reset sounds the same, sample
// for sample (the references' noisy hits match from their first sample);
// keyed one sample later its noise is 18 steps on and it sounds different.
TEST(Ym2413Measured, RhythmNoiseRunsFromReset) {
  struct Case {
    const char* name;
    bool hiHat, snare;
  };
  const Case cases[] = {{"hi-hat", true, false}, {"snare", false, true}};
  for (const Case& c : cases) {
    ym2413::Chip fresh;
    const auto first = RhythmHit(fresh, c.hiHat, c.snare, 100, 2048);
    ym2413::Chip used;
    RhythmHit(used, true, true, 37, 5000);
    used.reset();
    EXPECT_EQ(RhythmHit(used, c.hiHat, c.snare, 100, 2048), first) << c.name;
    ym2413::Chip later;
    const auto shifted = RhythmHit(later, c.hiHat, c.snare, 101, 2048);
    std::size_t differing = 0;
    for (std::size_t i = 0; i + 1 < first.size(); ++i) differing += first[i] != shifted[i + 1];
    EXPECT_GT(differing, 200u) << c.name;
  }
}

// The output stage reads the rhythm sounds twice a sample and the hi-hat
// changes in between, so the mix holds the sum of two successive hi-hat
// values: its noise is dull near the chip's Nyquist frequency (the
// references' hi-hat is about 20 dB down there against its middle band),
// while the snare, read twice at one value, is not.
TEST(Ym2413Measured, HiHatSumsTwoSuccessiveValues) {
  auto bandDb = [](const std::vector<double>& x, double lo, double hi) {
    double sum = 0;
    int n = 0;
    for (double f = lo; f <= hi; f += 97.0, ++n) sum += std::pow(Amplitude(x, f, kRate), 2);
    return 10 * std::log10(sum / n);
  };
  ym2413::Chip hh;
  const auto hiHat = RhythmHit(hh, true, false, 100, 4096);
  const double hhDrop = bandDb(hiHat, 4000, 9000) - bandDb(hiHat, 23500, 24800);
  ym2413::Chip sd;
  const auto snare = RhythmHit(sd, false, true, 100, 4096);
  const double sdDrop = bandDb(snare, 4000, 9000) - bandDb(snare, 23500, 24800);
  EXPECT_GT(hhDrop, 15.0);
  EXPECT_LT(sdDrop, 6.0);
}

}  // namespace
