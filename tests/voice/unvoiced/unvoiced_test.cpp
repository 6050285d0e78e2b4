// The unvoiced-sound analysis on signals of known spectrum.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "voice/unvoiced/bandlevels.h"
#include "voice/unvoiced/burstonset.h"
#include "voice/unvoiced/harmonicpeaks.h"
#include "voice/unvoiced/unvoicedanalysis.h"

namespace {

constexpr double kRate = 44100;

std::vector<float> Sine(double hz, double amplitude, int n) {
  std::vector<float> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    x[static_cast<std::size_t>(i)] =
        static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / kRate + 0.3));
  }
  return x;
}

// Noise with a flat spectrum from `lowHz` to `highHz` and nothing outside:
// a sum of sines on a fine grid with random phases, scaled to RMS `rms`.
std::vector<float> BandNoise(double lowHz, double highHz, double rms, int n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
  std::vector<double> x(static_cast<std::size_t>(n), 0.0);
  for (double hz = lowHz + 5; hz < highHz - 5; hz += 10) {
    const double p = phase(random);
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] += std::sin(2 * std::numbers::pi * hz * i / kRate + p);
  }
  double e = 0;
  for (double v : x) e += v * v;
  const double scale = rms / std::sqrt(e / n);
  std::vector<float> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = static_cast<float>(x[i] * scale);
  return out;
}

int BandOf(double hz) {
  for (int b = 0; b < formats::kNoiseBands; ++b) {
    if (hz >= formats::kNoiseBandEdgesHz[b] && hz < formats::kNoiseBandEdgesHz[b + 1]) return b;
  }
  return -1;
}

TEST(BandLevels, ASineReadsItsLevelInItsOwnBandWhateverTheRate) {
  struct Case { double hz, amplitude, rate; int length; };
  for (const Case c : {Case{440, 1.0, kRate, 735}, Case{2500, 0.1, kRate, 735},
                       Case{7000, 0.5, 3579545.0 / 72, 829}, Case{12000, 0.01, 3579545.0 / 72, 829}}) {
    voice::BandAnalyzer a(c.length, c.rate);
    std::vector<float> x(static_cast<std::size_t>(c.length));
    for (int i = 0; i < c.length; ++i) x[static_cast<std::size_t>(i)] = static_cast<float>(c.amplitude * std::sin(2 * std::numbers::pi * c.hz * i / c.rate));
    const voice::BandLevels l = a.Levels(x);
    const double expected = 20 * std::log10(c.amplitude);
    EXPECT_NEAR(l.levelDb, expected, 0.2) << c.hz;
    EXPECT_NEAR(l.bandDb[BandOf(c.hz)], expected, 0.2) << c.hz;
  }
}

TEST(BandLevels, DigitalSilenceReadsTheFloor) {
  voice::BandAnalyzer a(735, kRate);
  const voice::BandLevels l = a.Levels(std::vector<float>(735, 0.0f));
  EXPECT_EQ(l.levelDb, formats::kNoiseFloorDb);
  for (double b : l.bandDb) EXPECT_EQ(b, formats::kNoiseFloorDb);
}

TEST(BandLevels, WhiteNoiseSpreadsItsPowerByBandwidth) {
  // Gaussian noise of RMS s: power s^2 = (s^2 / 0.5) times a full-scale
  // sine's, spread evenly up to 22050 Hz.
  std::mt19937 random(7);
  std::normal_distribution<double> gauss(0, 0.05);
  voice::BandAnalyzer a(735, kRate);
  std::vector<double> sum(formats::kNoiseBands, 0.0);
  constexpr int kFrames = 200;
  for (int f = 0; f < kFrames; ++f) {
    std::vector<float> x(735);
    for (float& v : x) v = static_cast<float>(gauss(random));
    const voice::BandPowers p = a.Powers(x);
    for (int b = 0; b < formats::kNoiseBands; ++b)
      sum[static_cast<std::size_t>(b)] += p.band[b] / kFrames;
  }
  for (int b = 0; b < formats::kNoiseBands; ++b) {
    const double width = formats::kNoiseBandEdgesHz[b + 1] - formats::kNoiseBandEdgesHz[b];
    const double expected = 10 * std::log10(0.05 * 0.05 / 0.5 * width / 22050.0);
    EXPECT_NEAR(10 * std::log10(sum[static_cast<std::size_t>(b)]), expected, 0.5) << b;
  }
}

TEST(UnvoicedAnalysis, BandNoiseShowsInItsBandsAndOnlyUnvoicedAudibleFramesAreNoise) {
  // Frames 0-3: a loud voiced sine; 4-7: noise in 4.5-8 kHz 12 dB down
  // (unvoiced); 8-9: the same noise 60 dB down (unvoiced, too quiet); 10-11:
  // noise, but the pitch track gives the frames a pitch.
  std::vector<float> x;
  auto append = [&](const std::vector<float>& part) { x.insert(x.end(), part.begin(), part.end()); };
  append(Sine(200, 0.5, 4 * 735));
  append(BandNoise(4500, 8000, 0.5 / std::sqrt(2.0) / 4, 4 * 735, 1));
  append(BandNoise(4500, 8000, 0.5 / std::sqrt(2.0) / 1000, 2 * 735, 2));
  append(BandNoise(4500, 8000, 0.1, 2 * 735, 3));
  const std::vector<std::uint16_t> pitch = {200, 200, 200, 200, 0, 0, 0, 0, 0, 0, 150, 150};
  const std::vector<formats::NoiseFrame> frames = voice::AnalyseUnvoiced(x, pitch);
  ASSERT_EQ(frames.size(), pitch.size());
  const bool noise[] = {false, false, false, false, true, true, true, true, false, false, false, false};
  for (std::size_t n = 0; n < frames.size(); ++n) EXPECT_EQ(frames[n].noise, noise[n]) << n;
  // The sine reads -6 dB; the noise 12 dB below it, nearly all of it in
  // bands 4 and 5 (4.5-6 and 6-8 kHz, widths 1500 and 2000 Hz). One frame's
  // share per band varies by a dB or two; four frames' mean is steadier.
  double band4 = 0, band5 = 0;
  for (int n = 4; n < 8; ++n) {
    const formats::NoiseFrame& f = frames[static_cast<std::size_t>(n)];
    EXPECT_NEAR(f.levelDb, -18.0, 2.0) << n;
    band4 += std::pow(10.0, f.bandDb[4] / 10) / 4;
    band5 += std::pow(10.0, f.bandDb[5] / 10) / 4;
    for (int b : {0, 1, 2, 7}) EXPECT_LT(f.bandDb[b], f.levelDb - 40) << n << " band " << b;
  }
  EXPECT_NEAR(10 * std::log10(band4), -18.0 + 10 * std::log10(1500.0 / 3500), 1.5);
  EXPECT_NEAR(10 * std::log10(band5), -18.0 + 10 * std::log10(2000.0 / 3500), 1.5);
  EXPECT_NEAR(frames[0].levelDb, -6.0, 0.3);
  EXPECT_NEAR(frames[0].bandDb[0], -6.0, 0.3);
}

TEST(UnvoicedAnalysis, ARoomsBackgroundIsNoNoiseButAFricativeOverItIs) {
  // A person's recording: 30 frames of the room's hiss 45 dB under the
  // voice (within 40 dB of it no longer, but well within the 60 dB the
  // level gate alone allows), a voiced stretch, a fricative 20 dB over
  // the hiss, a breath 3 dB over it, and the hiss again.
  std::vector<float> x;
  auto append = [&](const std::vector<float>& part) { x.insert(x.end(), part.begin(), part.end()); };
  const double hiss = 0.5 / std::sqrt(2.0) / std::pow(10.0, 38 / 20.0);
  append(BandNoise(100, 11000, hiss, 30 * 735, 4));
  append(Sine(200, 0.5, 10 * 735));
  append(BandNoise(4500, 8000, hiss * 10, 4 * 735, 5));
  append(BandNoise(100, 11000, hiss * std::pow(10.0, 3 / 20.0), 2 * 735, 6));
  append(BandNoise(100, 11000, hiss, 30 * 735, 7));
  std::vector<std::uint16_t> pitch(76, 0);
  for (int n = 30; n < 40; ++n) pitch[static_cast<std::size_t>(n)] = 200;
  const std::vector<formats::NoiseFrame> frames = voice::AnalyseUnvoiced(x, pitch);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    EXPECT_EQ(frames[n].noise, n >= 40 && n < 44) << n;
  }
  // Without a background (digital silence around), the same fricative and
  // breath are noise.
  std::vector<float> clean(30 * 735, 0.0f);
  clean.insert(clean.end(), x.begin() + 30 * 735, x.begin() + 46 * 735);
  const std::vector<formats::NoiseFrame> alone =
      voice::AnalyseUnvoiced(clean, std::vector<std::uint16_t>(pitch.begin(), pitch.begin() + 46));
  for (std::size_t n = 40; n < 46; ++n) EXPECT_TRUE(alone[n].noise) << n;
}

// Where within a frame a noise begins: the block of the burst's start (or
// the next, as the burst's first samples fill it), over silence or a hum,
// a multiple of the track's onset unit; a frame that sounds from its start
// or holds no burst gives 0.
TEST(BurstOnset, TheBurstsBlockWhateverLiesBeforeIt) {
  struct Case { const char* name; int burstAt; double humAmplitude; };
  for (const Case c : {Case{"silence, then a burst", 300, 0}, Case{"a hum, then a burst", 500, 0.05},
                       Case{"a burst late in the frame", 690, 0}, Case{"a burst from the start", 0, 0},
                       Case{"a burst within the first block", 20, 0}, Case{"a hum alone", -1, 0.05},
                       Case{"silence", -1, 0}}) {
    std::vector<float> frame = Sine(120, c.humAmplitude, 735);
    if (c.burstAt >= 0) {
      const std::vector<float> burst = BandNoise(1000, 11000, 0.1, 735 - c.burstAt, 3);
      for (std::size_t i = 0; i < burst.size(); ++i) frame[static_cast<std::size_t>(c.burstAt) + i] += burst[i];
    }
    const int onset = voice::BurstOnset(frame);
    EXPECT_EQ(onset % formats::kNoiseOnsetUnit, 0) << c.name;
    if (c.burstAt <= 0) {
      EXPECT_EQ(onset, 0) << c.name;
    } else {
      EXPECT_GT(onset, c.burstAt - voice::kBurstOnsetBlock) << c.name;
      EXPECT_LT(onset, c.burstAt + voice::kBurstOnsetBlock) << c.name;
    }
  }
}

// The track keeps an onset only for a burst out of a closure: a noise frame
// 10 dB or more over a frame before that is no noise. A fricative's later
// frames and a noise right after the vowel sound from their starts.
TEST(UnvoicedAnalysis, OnlyABurstOutOfItsClosureKeepsItsOnset) {
  std::vector<float> x(10 * 735, 0.0f);  // the closure: silence
  auto append = [&](const std::vector<float>& part) { x.insert(x.end(), part.begin(), part.end()); };
  // Frame 10: the burst from sample 400 of the frame, going on through frame 11.
  std::vector<float> burst = BandNoise(1000, 11000, 0.05, 735 + 335, 8);
  x.resize(x.size() + 400, 0.0f);
  append(burst);
  append(Sine(200, 0.5, 10 * 735));                          // frames 12-21: the vowel
  std::vector<float> tail = BandNoise(4500, 8000, 0.05, 4 * 735, 9);  // frames 22-25: a fricative
  for (std::size_t i = 0; i < 300; ++i) tail[i] = 0.5f * std::sin(2 * std::numbers::pi * 200 * static_cast<double>(i) / kRate);
  append(tail);
  std::vector<std::uint16_t> pitch(26, 0);
  for (std::size_t n = 12; n < 22; ++n) pitch[n] = 200;
  const std::vector<formats::NoiseFrame> frames = voice::AnalyseUnvoiced(x, pitch);
  ASSERT_EQ(frames.size(), 26u);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    EXPECT_EQ(frames[n].noise, (n >= 10 && n < 12) || n >= 22) << n;
    if (n == 10) {
      EXPECT_NEAR(frames[n].onset, 400, voice::kBurstOnsetBlock) << n;
    } else {
      EXPECT_EQ(frames[n].onset, 0) << n;
    }
  }
}

// The background a recording's frames must stand above is a room's: a
// sound throughout, whose quietest frames lie within 10 dB of its loudest
// (a long hiss), has none, and every frame of it is noise.
TEST(UnvoicedAnalysis, ALongHissAloneIsNoiseThroughout) {
  std::vector<float> x;
  for (int k = 0; k < 8; ++k) {
    const std::vector<float> part = BandNoise(3000, 9000, 0.05 * (1 + 0.25 * (k % 3)), 5 * 735, 10 + k);
    x.insert(x.end(), part.begin(), part.end());
  }
  const std::vector<formats::NoiseFrame> frames = voice::AnalyseUnvoiced(x, std::vector<std::uint16_t>(40, 0));
  for (std::size_t n = 0; n < frames.size(); ++n) EXPECT_TRUE(frames[n].noise) << n;
}

TEST(UnvoicedAnalysis, FramesBeyondTheSoundAreSilent) {
  const std::vector<std::uint16_t> pitch(5, 0);
  const std::vector<formats::NoiseFrame> frames =
      voice::AnalyseUnvoiced(Sine(300, 0.3, 735 * 2 + 100), pitch);
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_TRUE(frames[0].noise);
  EXPECT_GT(frames[2].levelDb, formats::kNoiseFloorDb);  // 100 samples of the sine
  EXPECT_FALSE(frames[3].noise);
  EXPECT_EQ(frames[4].levelDb, formats::kNoiseFloorDb);
}

// A voice-like frame: harmonics 1..N of `pitch` (up to 8 kHz) with the
// amplitudes `envelope` gives at their frequencies, phases spread.
std::vector<float> Harmonics(double pitch, const std::function<double(double)>& envelope) {
  std::vector<float> x(735);
  for (int h = 1; h * pitch < 8000; ++h) {
    for (int i = 0; i < 735; ++i) {
      x[static_cast<std::size_t>(i)] += static_cast<float>(
          envelope(h * pitch) * std::sin(2 * std::numbers::pi * h * pitch * i / kRate + 0.7 * h));
    }
  }
  return x;
}

double Bump(double hz, double centre, double amplitude) {
  return amplitude * std::exp(-std::pow((hz - centre) / 220.0, 2));
}

double LevelDb(std::span<const float> x) {
  double e = 0;
  for (float v : x) e += static_cast<double>(v) * v;
  return 10 * std::log10(2 * e / static_cast<double>(x.size()));
}

struct PeakCase {
  const char* name;
  double pitch;
  std::function<double(double)> envelope;
  std::vector<int> expected;  // harmonic numbers, strongest first
};

class HarmonicPeaks : public testing::TestWithParam<PeakCase> {};

TEST_P(HarmonicPeaks, AreTheStrongestLocalMaximaInTheRangeAtTheirLevels) {
  const PeakCase& c = GetParam();
  // (The frame of the unvoiced case holds a 150 Hz voice all the same.)
  const std::vector<float> x = Harmonics(c.pitch > 0 ? c.pitch : 150, c.envelope);
  const std::array<formats::HarmonicPeak, formats::kHarmonicPeaks> peaks =
      voice::FindHarmonicPeaks(x, c.pitch, LevelDb(x));
  for (std::size_t k = 0; k < peaks.size(); ++k) {
    if (k < c.expected.size()) {
      EXPECT_EQ(peaks[k].harmonic, c.expected[k]) << k;
      // The formant's level around the peak: the harmonic and its two
      // neighbours, powers added (and a little leakage through the window).
      double power = 0;
      for (int h = c.expected[k] - 1; h <= c.expected[k] + 1; ++h) {
        power += std::pow(c.envelope(h * c.pitch), 2);
      }
      EXPECT_NEAR(peaks[k].levelDb, 10 * std::log10(power), 0.5) << k;
    } else {
      EXPECT_EQ(peaks[k], formats::HarmonicPeak{}) << k;
    }
  }
}

const auto kFirstFormant = [](double hz) { return Bump(hz, 600, 0.3) + 0.001 * (1 - hz / 9000); };

INSTANTIATE_TEST_SUITE_P(
    Frames, HarmonicPeaks,
    testing::Values(
        PeakCase{"ThreeFormants", 150,
                 [](double hz) {
                   return kFirstFormant(hz) + Bump(hz, 1500, 0.06) + Bump(hz, 2550, 0.02) +
                          Bump(hz, 3600, 0.03);
                 },
                 {10, 24, 17}},
        // The first formant's skirt falls into the range: no peak there.
        PeakCase{"FirstFormantAlone", 150, kFirstFormant, {}},
        PeakCase{"TooQuietToKeep", 150,
                 [](double hz) { return Bump(hz, 600, 0.3) + Bump(hz, 2000, 0.3 * std::pow(10.0, -56 / 20.0)); },
                 {}},
        PeakCase{"HighVoiceFewHarmonics", 400,
                 [](double hz) { return kFirstFormant(hz) + Bump(hz, 2400, 0.05); }, {6}},
        // Unvoiced: no pitch, no harmonics.
        PeakCase{"NoPitch", 0, kFirstFormant, {}}),
    [](const testing::TestParamInfo<PeakCase>& info) { return std::string(info.param.name); });

TEST(UnvoicedAnalysis, OnlyVoicedFramesListHarmonics) {
  const std::vector<float> frame = Harmonics(150, [](double hz) { return kFirstFormant(hz) + Bump(hz, 1800, 0.05); });
  std::vector<float> x;
  for (int n = 0; n < 2; ++n) x.insert(x.end(), frame.begin(), frame.end());
  const std::vector<std::uint16_t> pitch = {150, 0};
  const std::vector<formats::NoiseFrame> frames = voice::AnalyseUnvoiced(x, pitch);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].peaks[0].harmonic, 12);
  EXPECT_EQ(frames[1].peaks, (std::array<formats::HarmonicPeak, formats::kHarmonicPeaks>{}));
}

}  // namespace
