#include "voice/unvoiced/harmonicpeaks.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "formats/pitchtrack.h"

namespace voice {

std::array<formats::HarmonicPeak, formats::kHarmonicPeaks>
FindHarmonicPeaks(std::span<const float> frame, double pitchHz,
                  double frameLevelDb) {
  std::array<formats::HarmonicPeak, formats::kHarmonicPeaks> out{};
  if (!(pitchHz > 0)) return out;
  const int first = static_cast<int>(std::ceil(formats::kHarmonicLowHz / pitchHz));
  const int last = std::min(
      255, static_cast<int>(std::ceil(formats::kHarmonicHighHz / pitchHz)) - 1);
  if (last < first) return out;
  // The frame's Hann window, made once for every frame (and every thread).
  static const std::vector<double> window = [] {
    std::vector<double> w(formats::kFrameSamples);
    for (int i = 0; i < formats::kFrameSamples; ++i) {
      w[static_cast<std::size_t>(i)] =
          0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) /
                               formats::kFrameSamples);
    }
    return w;
  }();
  static const double windowSum = [] {
    double sum = 0;
    for (double w : window)
      sum += w;
    return sum;
  }();
  // A sine of amplitude a projects to a * windowSum / 2.
  // Levels of harmonics first - 1 .. last + 1: a peak must stand above its
  // neighbours outside the range too (the first formant's skirt falling
  // into the range is no peak).
  const int from = std::max(1, first - 1);
  std::vector<double> levels;
  for (int h = from; h <= last + 1; ++h) {
    const double w = 2.0 * std::numbers::pi * h * pitchHz / formats::kSampleRate;
    double re = 0, im = 0;
    for (std::size_t i = 0; i < frame.size() && i < static_cast<std::size_t>(
                                                        formats::kFrameSamples);
         ++i) {
      const double x = frame[i] * window[i];
      re += x * std::cos(w * static_cast<double>(i));
      im += x * std::sin(w * static_cast<double>(i));
    }
    const double amplitude = 2.0 * std::hypot(re, im) / windowSum;
    levels.push_back(amplitude > 0 ? 20.0 * std::log10(amplitude) : formats::kNoiseFloorDb);
  }
  auto level = [&](int h) { return levels[static_cast<std::size_t>(h - from)]; };
  std::vector<formats::HarmonicPeak> peaks;
  for (int h = first; h <= last; ++h) {
    const double l = level(h);
    const bool peak = (h == from || l > level(h - 1)) && l >= level(h + 1);
    if (peak && l > formats::kNoiseFloorDb && l >= frameLevelDb - kHarmonicRangeDb) {
      peaks.push_back({h, std::min(l, formats::kNoiseCeilingDb)});
    }
  }
  std::stable_sort(
      peaks.begin(), peaks.end(),
      [](const formats::HarmonicPeak &a, const formats::HarmonicPeak &b) {
        return a.levelDb > b.levelDb;
      });
  for (std::size_t k = 0; k < peaks.size() && k < out.size(); ++k) out[k] = peaks[k];
  return out;
}

}  // namespace voice
