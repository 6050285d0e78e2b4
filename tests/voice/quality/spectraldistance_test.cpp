// The quality figure: log-spectral distance and the fixed-tone baseline.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "voice/quality/spectraldistance.h"

namespace {

std::vector<float> Noise(std::size_t n, float sigma, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> gauss(0.0f, sigma);
  std::vector<float> x(n);
  for (float& s : x) s = gauss(random);
  return x;
}

TEST(LogSpectralDistance, ZeroForEqualSignalsAndTheLevelRatioForScaledNoise) {
  const std::vector<float> x = Noise(735 * 20, 0.1f, 1);
  for (double d : voice::LogSpectralDistance(x, x)) EXPECT_EQ(d, 0.0);
  std::vector<float> half(x);
  for (float& s : half) s *= 0.5f;
  const std::vector<double> d = voice::LogSpectralDistance(x, half);
  ASSERT_EQ(d.size(), 20u);
  // Exact but for the odd bin in a deep null that the -90 dB floor clips.
  for (double v : d) EXPECT_NEAR(v, 20 * std::log10(2.0), 0.02);
}

TEST(LogSpectralDistance, SilenceSitsAtTheFloorAndFrameCountFollowsTheShorterSignal) {
  // White noise of RMS 0.1 has a flat spectrum; measured through the Hann
  // window each bin's level scatters around one value, so the distance to
  // silence is that value above the -90 dB floor, the same in every frame.
  const std::vector<float> x = Noise(735 * 10 + 100, 0.1f, 2);
  const std::vector<float> silence(735 * 8, 0.0f);
  const std::vector<double> d = voice::LogSpectralDistance(x, silence);
  ASSERT_EQ(d.size(), 8u);
  for (double v : d) {
    EXPECT_GT(v, 40.0);
    EXPECT_LT(v, 60.0);
    EXPECT_NEAR(v, d[0], 2.0);
  }
  for (double v : voice::LogSpectralDistance(silence, silence)) EXPECT_EQ(v, 0.0);
}

TEST(FixedToneBaseline, FollowsPitchAndLoudnessAndIsSilentWithoutPitch) {
  const std::vector<float> x = Noise(735 * 30, 0.05f, 3);
  std::vector<std::uint16_t> pitch(30, 200);
  for (int n = 20; n < 30; ++n) pitch[static_cast<std::size_t>(n)] = 0;
  const std::vector<float> tone = voice::FixedToneBaseline(x, pitch);
  ASSERT_EQ(tone.size(), x.size());
  const std::vector<double> in = voice::FrameLevelsDb(x);
  const std::vector<double> out = voice::FrameLevelsDb(tone);
  for (int n = 2; n < 18; ++n) EXPECT_NEAR(out[static_cast<std::size_t>(n)], in[static_cast<std::size_t>(n)], 0.5) << n;
  for (int n = 22; n < 30; ++n) EXPECT_EQ(out[static_cast<std::size_t>(n)], -200.0) << n;
  // 200 Hz: 200 / 60 cycles per frame; count upward zero crossings in frames 2..17.
  int crossings = 0;
  for (std::size_t i = 735 * 2 + 1; i < 735 * 18; ++i) crossings += tone[i - 1] < 0 && tone[i] >= 0;
  EXPECT_NEAR(crossings, 16 * 200 / 60, 1);
}

}  // namespace
