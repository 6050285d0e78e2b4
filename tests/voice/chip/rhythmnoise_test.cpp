// Unvoiced frames on the rhythm sounds: the fit, the choice among measured
// settings and the level the preview reaches. (That the preview with noise
// is the exported VGM played: tests/voice/chip/soundpath_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "formats/pitchtrack.h"
#include "voice/chip/previewrender.h"
#include "voice/chip/resultprogram.h"
#include "voice/chip/noisefit.h"
#include "voice/chip/rhythmlevel.h"
#include "voice/chip/rhythmnoise.h"
#include "voice/unvoiced/bandlevels.h"
#include "ym2413/ym2413.h"

namespace {

using Bands = std::array<double, formats::kNoiseBands>;

constexpr int kPlainTone = 63 * 256 + 1 * 16 + 1;

Bands Plus(Bands b, double db) {
  for (double& v : b) v += db;
  return b;
}

TEST(NoiseFit, TheGainIsTheWeightedMeanDifferenceAndAShiftedShapeFitsExactly) {
  const Bands shape = {-60, -50, -45, -40, -38, -41, -47, -80};
  const voice::NoiseFit same = voice::FitLevels(shape, Plus(shape, 12.5));
  EXPECT_NEAR(same.gainDb, 12.5, 1e-9);
  EXPECT_NEAR(same.rmsErrorDb, 0.0, 1e-9);
  // One band 6 dB off: the weighted mean moves by 6 w / sum(w).
  Bands bent = Plus(shape, -3);
  bent[3] += 6;
  double total = 0;
  for (double w : voice::kNoiseFitWeights) total += w;
  const voice::NoiseFit fit = voice::FitLevels(shape, bent);
  EXPECT_NEAR(fit.gainDb, -3 + 6 * voice::kNoiseFitWeights[3] / total, 1e-9);
  EXPECT_GT(fit.rmsErrorDb, 1.0);
  // Bands far below the target's loudest count at the fit's floor: a candidate
  // that is silent where the target is nearly silent fits as well as one
  // that matches that band's exact level.
  Bands target = shape;
  target[0] = -140;
  Bands silentBand = shape;
  silentBand[0] = -150;
  EXPECT_NEAR(voice::FitLevels(silentBand, target).rmsErrorDb, 0.0, 1e-9);
}

TEST(NoiseFit, ChoosesTheCandidateOfTheNearestShape) {
  voice::RhythmTable table(3);
  table[0].bandDb = {-40, -42, -44, -46, -48, -50, -52, -54};  // falling
  table[1].bandDb = {-54, -52, -50, -48, -46, -44, -42, -40};  // rising
  table[2].bandDb = {-47, -47, -47, -47, -47, -47, -47, -47};  // flat
  struct Case { Bands target; int expected; double gain; };
  const Case cases[] = {
      {{-20, -23, -24, -25, -28, -31, -32, -34}, 0, 20.5},  // falling, a little rough
      {{-74, -72, -69, -68, -66, -64, -63, -60}, 1, -20.0},
      {{-30, -31, -30, -29, -30, -31, -30, -30}, 2, 17.0},
      // Rising above 3 kHz, where most of the weight is: the rising one wins.
      {{-50, -50, -50, -48, -46, -44, -42, -40}, 1, 0.3},
  };
  for (const Case& c : cases) {
    const voice::NoiseFit fit = voice::ChooseRhythm(c.target, table);
    EXPECT_EQ(fit.candidate, c.expected);
    EXPECT_NEAR(fit.gainDb, c.gain, 1.0) << c.expected;
  }
}

TEST(RhythmTable, EverySetOfSoundsIsMeasuredAndItsOwnLevelsChooseAnEqualFit) {
  const voice::RhythmTable& table = voice::DefaultRhythmTable();
  unsigned seen = 0;
  for (const voice::RhythmCandidate& c : table) {
    ASSERT_GE(c.setting.sounds, 1u);
    ASSERT_LE(c.setting.sounds, 7u);
    seen |= 1u << c.setting.sounds;
    // Every candidate sounds: its loudest band within the chip's range.
    const double loudest = *std::max_element(c.bandDb.begin(), c.bandDb.end());
    EXPECT_GT(loudest, -70.0);
    EXPECT_LT(loudest, 0.0);
  }
  EXPECT_EQ(seen, 0xFEu);
  for (std::size_t i = 0; i < table.size(); i += 7) {
    const voice::NoiseFit fit = voice::ChooseRhythm(Plus(table[i].bandDb, -9.0), table);
    EXPECT_LT(fit.rmsErrorDb, 1e-9) << i;
    EXPECT_NEAR(fit.gainDb, -9.0, 1e-9) << i;
  }
}

// Fricatives as a synthesizer speaking at 16 kHz makes them (nothing above
// 8 kHz), the input's 8-16 kHz bands at the floor: the measured candidate
// chosen for each plays at the input's level in 3-8 kHz and does not put
// the noise's weight below 3 kHz. Fitted on 8-11 kHz too, an s came out
// 10 dB weak in 3-8 kHz and 3 dB loud below 3 kHz.
TEST(NoiseFit, AFricativeWithNothingAbove8kHzPlaysItsUpperBandsAtTheirLevel) {
  const voice::RhythmTable& table = voice::DefaultRhythmTable();
  auto powerDb = [](const Bands& db, int from, int to) {
    double p = 0;
    for (int b = from; b < to; ++b) p += std::pow(10.0, db[static_cast<std::size_t>(b)] / 10.0);
    return 10.0 * std::log10(p);
  };
  const Bands fricatives[] = {
      {-45, -47, -46, -33, -33, -38, -100, -98},  // s (the tuning set's mean shape)
      {-52, -50, -36, -38, -45, -50, -110, -110},  // sh: 2-3 kHz
      {-40, -44, -45, -43, -42, -44, -100, -100},  // f: flat and weak
  };
  for (const Bands& target : fricatives) {
    const voice::NoiseFit fit = voice::ChooseRhythm(target, table);
    const Bands played = Plus(table[static_cast<std::size_t>(fit.candidate)].bandDb, fit.gainDb);
    EXPECT_NEAR(powerDb(played, 3, 6), powerDb(target, 3, 6), 3.0) << target[3];
    EXPECT_LT(powerDb(played, 0, 3), powerDb(target, 0, 3) + 3.0) << target[3];
  }
}

// A voiced stretch, an unvoiced one, a voiced one.
std::vector<formats::FrameChoice> VoicedUnvoicedVoiced() {
  std::vector<formats::FrameChoice> frames;
  for (int n = 0; n < 70; ++n) {
    const bool voiced = n < 30 || n >= 60;
    frames.push_back({kPlainTone, voiced ? 200 : 0, voiced ? 3000 : 0, 0});
  }
  return frames;
}

std::vector<voice::BandLevels> FrameBands(const std::vector<float>& y) {
  voice::BandAnalyzer analyzer(735, 44100);
  std::vector<voice::BandLevels> out;
  for (std::size_t n = 0; (n + 1) * 735 <= y.size(); ++n) {
    out.push_back(analyzer.Levels(std::span<const float>(y).subspan(n * 735, 735)));
  }
  return out;
}

// The track of a sound that is `inputOverChip` dB louder than the chip's
// melodic output, with frames 30-59 unvoiced noise of the table's candidate
// `candidate`, `volumeSteps` steps below its volume-0 levels.
std::vector<formats::NoiseFrame> TrackFor(const std::vector<formats::FrameChoice>& frames,
                                          double inputOverChip, std::size_t candidate,
                                          int volumeSteps) {
  const std::vector<voice::BandLevels> chip =
      FrameBands(voice::RenderPreview(voice::ProgramForResult(frames), 44100));
  std::vector<formats::NoiseFrame> track(frames.size());
  for (std::size_t n = 0; n < frames.size(); ++n) {
    if (frames[n].pitch > 0) {
      track[n].levelDb = chip[n].levelDb + inputOverChip;
      track[n].bandDb = Plus(chip[n].bandDb, inputOverChip);
    } else {
      track[n].noise = true;
      track[n].bandDb =
          Plus(voice::DefaultRhythmTable()[candidate].bandDb, inputOverChip - 3.0 * volumeSteps);
      track[n].levelDb = *std::max_element(track[n].bandDb.begin(), track[n].bandDb.end());
    }
  }
  return track;
}

TEST(RhythmNoise, NoiseFramesPlayAtTheInputsLevelRelativeToTheVoice) {
  const std::vector<formats::FrameChoice> frames = VoicedUnvoicedVoiced();
  const voice::RhythmTable& table = voice::DefaultRhythmTable();
  struct Case { std::size_t candidate; int steps; };
  for (const Case c : {Case{0, 2}, Case{table.size() / 2, 5}, Case{table.size() - 1, 0}}) {
    const double inputOverChip = 17.0;
    const std::vector<formats::NoiseFrame> track =
        TrackFor(frames, inputOverChip, c.candidate, c.steps);
    const std::vector<float> y = voice::RenderPreview(
        voice::ProgramForResult(frames, voice::WriteTiming::kPeriodStarts, track), 44100);
    const std::vector<voice::BandLevels> got = FrameBands(y);
    // Over the noise frames (leaving out the first five: the noise keys on
    // and decays, and the voice's release sounds beside it),
    // the mean level per band lies near the target where the fit looks.
    for (int b = 0; b < formats::kNoiseBands; ++b) {
      if (voice::kNoiseFitWeights[b] == 0) continue;
      double power = 0;
      for (int n = 35; n < 60; ++n) power += std::pow(10.0, got[static_cast<std::size_t>(n)].bandDb[b] / 10) / 25;
      const double target = track[40].bandDb[b] - inputOverChip;
      if (target < *std::max_element(track[40].bandDb.begin(), track[40].bandDb.end()) - inputOverChip - 30) continue;
      // Volume steps are 3 dB: within 1.5 dB of the target, plus the
      // envelope's course within a frame.
      EXPECT_NEAR(10 * std::log10(power), target, 3.0) << "candidate " << c.candidate << " band " << b;
    }
    // Once the voice is back, the noise has stopped: what the preview holds
    // beyond the voice alone, but for a constant (a quieted sound sits a few
    // units off zero until its release ends), lies more than 40 dB below the
    // noise, or at most at the level of a few units of the chip's output.
    const std::vector<float> voiceOnly = voice::RenderPreview(voice::ProgramForResult(frames), 44100);
    auto power = [&](const std::vector<float>& a, const std::vector<float>* b, std::size_t first,
                     std::size_t last) {
      double sum = 0, e = 0;
      const auto n = static_cast<double>((last - first) * 735);
      for (std::size_t i = first * 735; i < last * 735; ++i) {
        const double v = a[i] - (b ? (*b)[i] : 0.0f);
        sum += v;
        e += v * v;
      }
      return e / n - (sum / n) * (sum / n);
    };
    const double noise = power(y, nullptr, 31, 60);
    for (std::size_t n = 61; n < 70; ++n) {
      const double fewUnitsDb = 20 * std::log10(4.0 / 32768);
      EXPECT_LT(10 * std::log10(power(y, &voiceOnly, n, n + 1)),
                std::max(10 * std::log10(noise) - 40.0, fewUnitsDb))
          << "candidate " << c.candidate << " frame " << n;
    }
  }
}

// The preview measures the voice's level once and hands it on: the writes
// are those the noise would get measuring it itself.
TEST(RhythmNoise, AMeasuredVoiceLevelGivesTheSameWrites) {
  const std::vector<formats::FrameChoice> frames = VoicedUnvoicedVoiced();
  const std::vector<formats::NoiseFrame> track = TrackFor(frames, 17.0, 3, 2);
  const ym2413::WriteSequence melodic = voice::ProgramForResult(frames);
  const std::optional<double> measured =
      voice::VoiceInputOverChipDb(frames, track, melodic, ym2413::kStandardClockHz);
  ASSERT_TRUE(measured.has_value());
  ym2413::WriteSequence itself = melodic, given = melodic;
  voice::AddRhythmNoise(itself, frames, track, voice::DefaultRhythmTable(), ym2413::kStandardClockHz);
  voice::AddRhythmNoise(given, frames, track, voice::DefaultRhythmTable(), ym2413::kStandardClockHz,
                        measured);
  EXPECT_EQ(given, itself);
  EXPECT_NE(given, melodic);
}

// Where the input falls silent after a noise, the chip must too: digital
// silence within a few frames, not a quieted sound's few units for the
// quarter second its release would last. With a voice before the noise
// (its custom instrument releases the silenced channels) and without.
TEST(RhythmNoise, SilenceAfterANoiseIsDigitalSilence) {
  const voice::RhythmTable& table = voice::DefaultRhythmTable();
  for (const bool voiceFirst : {true, false}) {
    for (const std::size_t candidate : {std::size_t{0}, table.size() / 2, table.size() - 1}) {
      const int voiced = voiceFirst ? 20 : 0;
      std::vector<formats::FrameChoice> frames(static_cast<std::size_t>(voiced) + 50,
                                               {kPlainTone, 0, 0, 0});
      for (int n = 0; n < voiced; ++n) frames[static_cast<std::size_t>(n)] = {kPlainTone, 200, 3000, 0};
      std::vector<formats::NoiseFrame> track(frames.size());
      for (std::size_t n = static_cast<std::size_t>(voiced); n < static_cast<std::size_t>(voiced) + 20; ++n) {
        track[n].noise = true;
        track[n].bandDb = table[candidate].bandDb;
        track[n].levelDb = *std::max_element(track[n].bandDb.begin(), track[n].bandDb.end());
      }
      for (std::size_t n = 0; n < static_cast<std::size_t>(voiced); ++n) {
        track[n].levelDb = -20;
        track[n].bandDb.fill(-30);
      }
      const std::vector<float> y = voice::RenderPreview(
          voice::ProgramForResult(frames, voice::WriteTiming::kPeriodStarts, track), 44100);
      // (Four frames after the noise's last, and the resampler's ringing of
      // the release's end, under a unit of 16-bit output, one more.)
      const std::size_t quiet = (static_cast<std::size_t>(voiced) + 20 + 5) * 735;
      double noisy = 0;
      for (std::size_t i = static_cast<std::size_t>(voiced + 5) * 735; i < quiet - 4 * 735; ++i)
        noisy = std::max(noisy, std::abs(static_cast<double>(y[i])));
      ASSERT_GT(noisy, 0.001) << "the noise did not play";
      for (std::size_t i = quiet; i < y.size(); ++i)
        ASSERT_EQ(y[i], 0.0f) << (voiceFirst ? "after a voice, " : "") << "candidate " << candidate
                              << ", sample " << i;
    }
  }
}

// A stop's burst out of its closure starts where it starts within its
// frame, not at the frame's start: silent up to the onset, the noise after
// it at the frame's level; the same frame without an onset sounds from its
// start. The frames after it go on from their starts.
TEST(RhythmNoise, ABurstStartsAtItsOnsetWithinTheFrame) {
  const voice::RhythmTable& table = voice::DefaultRhythmTable();
  const std::size_t candidate = table.size() / 2;
  constexpr std::size_t kBurst = 20;
  constexpr int kOnset = 400;
  std::vector<formats::FrameChoice> frames(50, {kPlainTone, 0, 0, 0});
  std::vector<formats::NoiseFrame> track(frames.size());
  for (std::size_t n = kBurst; n < kBurst + 10; ++n) {
    track[n].noise = true;
    // The burst's frame reads 9 dB under those after it: its noise fills
    // only the frame's end.
    track[n].bandDb = Plus(table[candidate].bandDb, n == kBurst ? -9.0 : 0.0);
    track[n].levelDb = *std::max_element(track[n].bandDb.begin(), track[n].bandDb.end());
  }
  const double inputOverChip = voice::InputOverChipDb(std::nullopt, track, table);
  for (const int onset : {kOnset, 0}) {
    track[kBurst].onset = onset;
    const ym2413::WriteSequence program =
        voice::ProgramForResult(frames, voice::WriteTiming::kPeriodStarts, track);
    // The first key-on of a rhythm sound.
    const auto first = std::find_if(program.writes.begin(), program.writes.end(), [](const ym2413::TimedWrite& w) {
      return w.write.address == 0x0E && (w.write.data & 0x1F) != 0;
    });
    ASSERT_NE(first, program.writes.end());
    EXPECT_EQ(first->sample, kBurst * 735 + static_cast<std::size_t>(onset));
    const std::vector<float> y = voice::RenderPreview(program, 44100);
    auto peak = [&](std::size_t from, std::size_t to) {
      double m = 0;
      for (std::size_t i = from; i < to; ++i) m = std::max(m, std::abs(static_cast<double>(y[i])));
      return m;
    };
    // (Short of the onset by the resampler's reach.)
    const std::size_t frameStart = kBurst * 735, onsetAt = frameStart + static_cast<std::size_t>(onset);
    if (onset > 0) {
      EXPECT_LT(peak(frameStart, onsetAt - 32), 1e-4) << "noise before the onset";
    }
    EXPECT_GT(peak(onsetAt, onsetAt + 200), 0.001) << "onset " << onset;
    // The burst's frame at its level where the fit looks (the 3 dB volume
    // steps, and the sounds' attack within so short a stretch).
    const voice::BandLevels got = FrameBands(y)[kBurst];
    for (int b = 2; b < 6; ++b) {
      EXPECT_NEAR(got.bandDb[b], track[kBurst].bandDb[b] - inputOverChip, 3.5)
          << "onset " << onset << " band " << b;
    }
  }
}

TEST(RhythmNoise, WithoutNoiseFramesTheRhythmSectionIsNotTouched) {
  const std::vector<formats::FrameChoice> frames = VoicedUnvoicedVoiced();
  std::vector<formats::NoiseFrame> track(frames.size());  // levels, no noise frame
  EXPECT_EQ(voice::ProgramForResult(frames, voice::WriteTiming::kPeriodStarts, track),
            voice::ProgramForResult(frames));
}

TEST(RhythmNoise, ATrackThatCannotBelongToTheResultIsRefused) {
  const std::vector<formats::FrameChoice> frames = VoicedUnvoicedVoiced();
  std::vector<formats::NoiseFrame> longer(frames.size() + 1);
  longer[40].noise = true;
  std::vector<formats::NoiseFrame> voicedNoise(frames.size());
  voicedNoise[40].noise = true;
  voicedNoise[10].noise = true;  // the result has a pitch there
  for (const auto* track : {&longer, &voicedNoise}) {
    EXPECT_THROW(voice::ProgramForResult(frames, voice::WriteTiming::kPeriodStarts, *track),
                 std::runtime_error);
  }
}

TEST(VoicedNoise, AVoicedFrameWithAStrongUpperBandPlaysNoise) {
  // Which frames: the 4.5-8 kHz level (bands 4 and 5 together) within 20 dB
  // of the frame's level; never a noise frame or a silent one.
  struct Case { const char* name; bool noise; double level, band4, band5; bool expected; };
  for (const Case c :
       {Case{"vowel", false, -10, -45, -50, false}, Case{"z", false, -15, -25, -24, true},
        Case{"justWithin", false, -10, -33.01, -33.01, true},
        Case{"justOutside", false, -10, -33.03, -33.03, false},
        Case{"unvoicedNoiseFrame", true, -15, -25, -24, false},
        Case{"silent", false, formats::kNoiseFloorDb, formats::kNoiseFloorDb,
             formats::kNoiseFloorDb, false}}) {
    formats::NoiseFrame f;
    f.noise = c.noise;
    f.levelDb = c.level;
    f.bandDb.fill(-90);
    f.bandDb[4] = c.band4;
    f.bandDb[5] = c.band5;
    EXPECT_EQ(voice::IsVoicedNoise(f), c.expected) << c.name;
  }
  // Played: in the voiced frames whose track says so, the preview's 4.5-8
  // kHz level comes near the input's (relative to the voice), far above the
  // voice's own; the next voiced frames get no noise.
  const std::vector<formats::FrameChoice> frames = VoicedUnvoicedVoiced();
  const double inputOverChip = 17.0;
  std::vector<formats::NoiseFrame> track = TrackFor(frames, inputOverChip, 0, 0);
  for (std::size_t n = 0; n < frames.size(); ++n) track[n].noise = false;
  // A z: its 4.5-8 kHz band 18 dB under its level (within the rhythm
  // sounds' reach beside a voice at volume 0), more of it in 6-8 kHz, and
  // noise on to 11 kHz.
  for (std::size_t n = 10; n < 20; ++n) {
    track[n].bandDb[4] = track[n].levelDb - 23;
    track[n].bandDb[5] = track[n].levelDb - 20;
    track[n].bandDb[6] = track[n].levelDb - 22;
  }
  ASSERT_TRUE(voice::IsVoicedNoise(track[12]));
  ASSERT_FALSE(voice::IsVoicedNoise(track[25]));
  const std::vector<voice::BandLevels> voiceOnly =
      FrameBands(voice::RenderPreview(voice::ProgramForResult(frames), 44100));
  const std::vector<voice::BandLevels> got = FrameBands(voice::RenderPreview(
      voice::ProgramForResult(frames, voice::WriteTiming::kPeriodStarts, track), 44100));
  auto upperDb = [](const voice::BandLevels& l) {
    return 10 * std::log10(std::pow(10.0, l.bandDb[4] / 10) + std::pow(10.0, l.bandDb[5] / 10));
  };
  const double target = 10 * std::log10(std::pow(10.0, track[12].bandDb[4] / 10) +
                                         std::pow(10.0, track[12].bandDb[5] / 10)) - inputOverChip;
  double power = 0;
  for (std::size_t n = 12; n < 20; ++n) power += std::pow(10.0, upperDb(got[n]) / 10) / 8;
  EXPECT_NEAR(10 * std::log10(power), target, 3.0);
  for (std::size_t n = 12; n < 20; ++n) EXPECT_LT(upperDb(voiceOnly[n]), target - 15) << n;
  // (Once quieted, a rhythm sound sits a few units off zero until its
  // release ends: as in the unvoiced case, 40 dB under the noise or the
  // level of a few units of the chip's output counts as silence.)
  const double fewUnitsDb = 20 * std::log10(4.0 / 32768);
  for (std::size_t n = 23; n < 30; ++n) {
    EXPECT_LT(upperDb(got[n]), std::max({upperDb(voiceOnly[n]) + 0.5, target - 40, fewUnitsDb})) << n;
  }
}

}  // namespace
