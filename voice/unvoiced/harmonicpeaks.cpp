#include "voice/unvoiced/harmonicpeaks.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "formats/pitchtrack.h"

namespace voice {
namespace {

constexpr std::size_t kFrame = formats::kFrameSamples;

// The frame's Hann window, made once for every frame (and every thread).
const std::vector<double>& Window() {
  static const std::vector<double> window = [] {
    std::vector<double> w(kFrame);
    for (std::size_t i = 0; i < kFrame; ++i) {
      w[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) /
                                  formats::kFrameSamples);
    }
    return w;
  }();
  return window;
}

double WindowSum() {
  static const double sum = [] {
    double s = 0;
    for (double w : Window()) s += w;
    return s;
  }();
  return sum;
}

}  // namespace

HarmonicBasis::HarmonicBasis(double pitchHz) {
  if (!(pitchHz > 0)) return;
  first_ = static_cast<int>(std::ceil(formats::kHarmonicLowHz / pitchHz));
  last_ = std::min(255, static_cast<int>(std::ceil(formats::kHarmonicHighHz / pitchHz)) - 1);
  if (last_ < first_) return;
  from_ = std::max(1, first_ - 1);
  const std::size_t count = static_cast<std::size_t>(last_ + 2 - from_);
  cos_.resize(count * kFrame);
  sin_.resize(count * kFrame);
  for (int h = from_; h <= last_ + 1; ++h) {
    const double w = 2.0 * std::numbers::pi * h * pitchHz / formats::kSampleRate;
    double* c = &cos_[static_cast<std::size_t>(h - from_) * kFrame];
    double* s = &sin_[static_cast<std::size_t>(h - from_) * kFrame];
    for (std::size_t i = 0; i < kFrame; ++i) {
      c[i] = std::cos(w * static_cast<double>(i));
      s[i] = std::sin(w * static_cast<double>(i));
    }
  }
}

std::array<formats::HarmonicPeak, formats::kHarmonicPeaks>
FindHarmonicPeaks(std::span<const float> frame, double pitchHz, double frameLevelDb) {
  return FindHarmonicPeaks(frame, HarmonicBasis(pitchHz), frameLevelDb);
}

std::array<formats::HarmonicPeak, formats::kHarmonicPeaks>
FindHarmonicPeaks(std::span<const float> frame, const HarmonicBasis& basis, double frameLevelDb) {
  std::array<formats::HarmonicPeak, formats::kHarmonicPeaks> out{};
  const int first = basis.first_, last = basis.last_, from = basis.from_;
  if (last < first) return out;
  const std::vector<double>& window = Window();
  const std::size_t length = std::min(frame.size(), kFrame);
  std::array<double, kFrame> x;
  for (std::size_t i = 0; i < length; ++i) x[i] = frame[i] * window[i];
  // A sine of amplitude a projects to a * windowSum / 2.
  // Levels of harmonics first - 1 .. last + 1: a peak must stand above its
  // neighbours outside the range too (the first formant's skirt falling
  // into the range is no peak).
  std::vector<double> levels;
  for (int h = from; h <= last + 1; ++h) {
    const double* c = &basis.cos_[static_cast<std::size_t>(h - from) * kFrame];
    const double* s = &basis.sin_[static_cast<std::size_t>(h - from) * kFrame];
    double re = 0, im = 0;
    for (std::size_t i = 0; i < length; ++i) {
      re += x[i] * c[i];
      im += x[i] * s[i];
    }
    const double amplitude = 2.0 * std::hypot(re, im) / WindowSum();
    levels.push_back(amplitude > 0 ? 20.0 * std::log10(amplitude) : formats::kNoiseFloorDb);
  }
  auto level = [&](int h) { return levels[static_cast<std::size_t>(h - from)]; };
  std::vector<formats::HarmonicPeak> peaks;
  for (int h = first; h <= last; ++h) {
    const double l = level(h);
    const bool peak = (h == from || l > level(h - 1)) && l >= level(h + 1);
    if (peak && l > formats::kNoiseFloorDb && l >= frameLevelDb - kHarmonicRangeDb) {
      // The formant's energy around the peak: the harmonic with its two
      // neighbours, power added. The channel plays one sine for it, and a
      // listener hears a formant band, not the single harmonic (the
      // harmonic's level alone left the upper formants 2-3 dB weak).
      double power = 0;
      for (int n = std::max(from, h - 1); n <= h + 1; ++n) power += std::pow(10.0, level(n) / 10.0);
      peaks.push_back({h, std::min(10.0 * std::log10(power), formats::kNoiseCeilingDb)});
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
