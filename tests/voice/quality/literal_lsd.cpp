/*
 * Gives, frame by frame, the root mean square difference in dB between two signals' magnitude
 * spectra, over the bins from kLowestHz to kHighestHz. One transform and one pair of buffers serve
 * every frame of both signals: each spectrum call overwrites them and returns its own dB values.
 */
#include "literal_lsd.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "formats/pitchtrack.h"
#include "voice/quality/spectraldistance.h"

namespace literal {

std::vector<double> LogSpectralDistance(std::span<const float> a, std::span<const float> b) {
  constexpr int kWindow = 2048;
  aubio_fft_t* fft = new_aubio_fft(kWindow);
  fvec_t* in = new_fvec(kWindow);
  cvec_t* out = new_cvec(kWindow);
  std::vector<double> window(kWindow);
  double sum = 0;
  for (int i = 0; i < kWindow; ++i) {
    window[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kWindow);
    sum += window[static_cast<std::size_t>(i)];
  }
  // A sine of amplitude A centred on a bin has magnitude A * sum / 2, so this scale gives A back.
  // The window sums to 1024, making the scale 1/512.
  const double scale = 2.0 / sum;
  const int first = static_cast<int>(std::ceil(voice::kLowestHz * kWindow / formats::kSampleRate));
  const int last = static_cast<int>(std::floor(voice::kHighestHz * kWindow / formats::kSampleRate));
  auto spectrum = [&](std::span<const float> x, std::size_t frame) {
    const auto centre =
        static_cast<std::int64_t>(frame) * formats::kFrameSamples + formats::kFrameSamples / 2;
    for (int i = 0; i < kWindow; ++i) {
      // Signed, because the window starts before the signal in the first frames; samples outside
      // either end count as zero.
      const std::int64_t at = centre - kWindow / 2 + i;
      const float s = at >= 0 && at < static_cast<std::int64_t>(x.size()) ? x[static_cast<std::size_t>(at)] : 0.0f;
      in->data[i] = static_cast<smpl_t>(s * window[static_cast<std::size_t>(i)]);
    }
    aubio_fft_do(fft, in, out);
    std::vector<double> db;
    for (int k = first; k <= last; ++k) {
      const double magnitude = out->norm[k] * scale;
      // The floor keeps log10 from zero, and bins below it in both signals add no distance.
      db.push_back(magnitude > 0 ? std::max(voice::kFloorDb, 20.0 * std::log10(magnitude)) : voice::kFloorDb);
    }
    return db;
  };
  // Only whole frames of the shorter signal count; with less than one the result is empty.
  std::vector<double> distance(std::min(a.size(), b.size()) / formats::kFrameSamples);
  for (std::size_t n = 0; n < distance.size(); ++n) {
    const std::vector<double> la = spectrum(a, n), lb = spectrum(b, n);
    double s = 0;
    for (std::size_t k = 0; k < la.size(); ++k) s += (la[k] - lb[k]) * (la[k] - lb[k]);
    distance[n] = std::sqrt(s / static_cast<double>(la.size()));
  }
  del_cvec(out);
  del_fvec(in);
  del_aubio_fft(fft);
  return distance;
}

}  // namespace literal
