/*
 * Measures audio frames in three independent ways: a pitch track with confidence and level through
 * aubio's yinfast, the power in frequency bands through one FFT, and the strongest harmonics of a
 * known pitch by direct projection. The first two functions create their aubio objects on each
 * call and delete them before returning, so no detector history passes from one call to the next.
 * The harmonic search takes pitch and frame level from its caller and keeps just a constant window
 * between calls.
 */
#include "literal_analysis.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "formats/pitchtrack.h"
#include "voice/unvoiced/harmonicpeaks.h"

namespace literal {

std::vector<voice::PitchEstimate>
EstimatePitch(std::span<const float> samples) {
  // A trailing partial frame gets no estimate, though its samples can still enter the windows of
  // the frames before it.
  const std::size_t frames = samples.size() / formats::kFrameSamples;
  std::vector<voice::PitchEstimate> estimates(frames);
  if (frames == 0)
    return estimates;
  constexpr int kWindow = 2048;
  aubio_pitch_t *yin = new_aubio_pitch("yinfast", kWindow, formats::kFrameSamples,
                                       formats::kSampleRate);
  aubio_pitch_set_unit(yin, "Hz");
  // A threshold this low keeps aubio's silence gate from zeroing the pitch of quiet frames.
  aubio_pitch_set_silence(yin, -200.0f);
  fvec_t *hop = new_fvec(formats::kFrameSamples);
  fvec_t *out = new_fvec(1);
  // The window that ends with hop h is centred on frame h's middle sample.
  const std::int64_t shift =
      kWindow / 2 + formats::kFrameSamples / 2 - formats::kFrameSamples;
  const std::int64_t n = static_cast<std::int64_t>(samples.size());
  // The three hops before frame 0 fill the detector's history. With 735-sample frames shift is
  // 1024 + 367 - 735 = 656, so hop 0 starts at sample 656 and samples 0 to 655 reach the window
  // only through hop -1.
  for (std::int64_t h = -3; h < static_cast<std::int64_t>(frames); ++h) {
    for (int i = 0; i < formats::kFrameSamples; ++i) {
      const std::int64_t at = h * formats::kFrameSamples + shift + i;
      hop->data[i] =
          at >= 0 && at < n ? samples[static_cast<std::size_t>(at)] : 0.0f;
    }
    aubio_pitch_do(yin, hop, out);
    if (h < 0)
      continue;
    voice::PitchEstimate &e = estimates[static_cast<std::size_t>(h)];
    e.hz = out->data[0];
    e.confidence = aubio_pitch_get_confidence(yin);
    // The level covers the frame's own samples, not the longer, shifted pitch window.
    double energy = 0;
    for (int i = 0; i < formats::kFrameSamples; ++i) {
      const double s =
          samples[static_cast<std::size_t>(h) * formats::kFrameSamples +
                  static_cast<std::size_t>(i)];
      energy += s * s;
    }
    const double rms = std::sqrt(energy / formats::kFrameSamples);
    e.levelDb = rms > 0 ? 20.0 * std::log10(rms) : -200.0;
  }
  del_fvec(out);
  del_fvec(hop);
  del_aubio_pitch(yin);
  return estimates;
}

// Zero-pads to the next power of two (735 becomes 1024), while the Hann window spans just length
// samples. If samples is shorter than length, the missing part counts as silence and the powers
// read lower.
voice::BandPowers BandPowers(std::span<const float> samples, int length,
                             double sampleRate) {
  int size = 1;
  while (size < length)
    size *= 2;
  aubio_fft_t *fft = new_aubio_fft(static_cast<uint_t>(size));
  fvec_t *in = new_fvec(static_cast<uint_t>(size));
  cvec_t *spectrum = new_cvec(static_cast<uint_t>(size));
  double sumSquares = 0;
  for (int i = 0; i < size; ++i) {
    const double w =
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / length);
    if (i < length)
      sumSquares += w * w;
    in->data[i] =
        i < length && static_cast<std::size_t>(i) < samples.size()
            ? static_cast<smpl_t>(samples[static_cast<std::size_t>(i)] * w)
            : 0.0f;
  }
  // Half the spectrum of a windowed sine of amplitude a sums to about a * a * size * sumSquares /
  // 4, so after this division a full-scale sine has power 1.
  const double reference = size * sumSquares / 4.0;
  aubio_fft_do(fft, in, spectrum);
  voice::BandPowers p;
  for (int k = 1; k <= size / 2; ++k) {
    const double hz = k * (sampleRate / size);
    const double power =
        static_cast<double>(spectrum->norm[k]) * spectrum->norm[k] / reference;
    if (hz >= 50.0)
      p.level += power;
    // Bands are half-open: a bin exactly on a shared edge counts in the upper band only.
    for (int b = 0; b < formats::kNoiseBands; ++b) {
      if (hz >= formats::kNoiseBandEdgesHz[b] &&
          hz < formats::kNoiseBandEdgesHz[b + 1])
        p.band[b] += power;
    }
  }
  del_cvec(spectrum);
  del_fvec(in);
  del_aubio_fft(fft);
  return p;
}

std::array<formats::HarmonicPeak, formats::kHarmonicPeaks>
FindHarmonicPeaks(std::span<const float> frame, double pitchHz,
                  double frameLevelDb) {
  std::array<formats::HarmonicPeak, formats::kHarmonicPeaks> out{};
  // Written as a negation so that a NaN pitch is refused along with zero and negative ones.
  if (!(pitchHz > 0)) return out;
  const int first = static_cast<int>(std::ceil(formats::kHarmonicLowHz / pitchHz));
  // The upper limit is exclusive: at 200 Hz, a limit of 3000 Hz would give 15 - 1 = 14.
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
    // Strict on the left and not on the right, so two equal neighbours yield one peak, the lower
    // harmonic. Harmonic 1 has no left neighbour to beat.
    const bool peak = (h == from || l > level(h - 1)) && l >= level(h + 1);
    if (peak && l > formats::kNoiseFloorDb && l >= frameLevelDb - voice::kHarmonicRangeDb) {
      // The formant's level: the harmonic and its two neighbours, powers added.
      double power = 0;
      // For example, -30 dB between two neighbours at -40 dB gives about -29.2 dB.
      for (int n = std::max(from, h - 1); n <= h + 1; ++n) power += std::pow(10.0, level(n) / 10.0);
      peaks.push_back({h, std::min(10.0 * std::log10(power), formats::kNoiseCeilingDb)});
    }
  }
  // Loudest first; the stable sort keeps equal levels in harmonic order, which decides which of
  // them survive the cut to the output's size.
  std::stable_sort(
      peaks.begin(), peaks.end(),
      [](const formats::HarmonicPeak &a, const formats::HarmonicPeak &b) {
        return a.levelDb > b.levelDb;
      });
  for (std::size_t k = 0; k < peaks.size() && k < out.size(); ++k) out[k] = peaks[k];
  return out;
}

} // namespace literal
